// module_test.cpp -- the module loader: the marker, tags and channel counts, panning, the
// patterns that are read, sample lengths and loops, sample blocks and the echo bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "music/channel.h"
#include "music/echo.h"
#include "music/module.h"
#include "music/player.h"
#include "tests/music/module_fixture.h"

namespace {

using ModuleTest = ModuleFileTest;

TEST_F(ModuleTest, MarkerIsFoundOnlyAtEvenOffsets) {
    struct Case {
        std::vector<uint8_t> prefix;
        int result;
    };
    const Case cases[] = {
        {{}, MODULE_LOADED},
        {{'x', 'y'}, MODULE_LOADED},
        {{'x'}, MODULE_NOT_LOADED},               // "END" at offset 1
        {{'x', 'y', 'z'}, MODULE_NOT_LOADED},     // offset 3
        {{'E', 'N', 'x', 'y'}, MODULE_LOADED},    // a pair "EN" without "D" goes on
        {{'E', 'N', 'E', 'N'}, MODULE_LOADED},    // "ENEN" then "END\0" in the next pairs
    };
    for (const Case& c : cases) {
        ModuleWriter w;
        w.prefix = c.prefix;
        w.title = "marker";
        EXPECT_EQ(load(w), c.result) << "prefix of " << c.prefix.size();
        if (c.result == MODULE_LOADED) {
            EXPECT_EQ(std::memcmp(player.module.header, "marker", 6), 0);
        }
    }
}

TEST_F(ModuleTest, MissingFileOrMarkerKeepsTheModule) {
    ModuleWriter w;
    w.title = "first";
    ASSERT_EQ(load(w), MODULE_LOADED);
    EXPECT_EQ(player_load_file(&player, dir.file("absent.mdsq").c_str()), MODULE_NOT_LOADED);
    ModuleWriter none;
    none.marker = false;
    none.title = "second";
    EXPECT_EQ(load(none), MODULE_NOT_LOADED);
    EXPECT_EQ(std::memcmp(player.module.header, "first", 5), 0);
}

TEST_F(ModuleTest, MarkerCountsWithoutItsFourthByteAndHeaderFollowsIt) {
    // "END" then one filler byte puts the header at offset 4.
    std::string path = dir.file("m.mdsq");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("END!hello", f);
    std::fclose(f);
    EXPECT_EQ(player_load_file(&player, path.c_str()), MODULE_LOADED);
    EXPECT_EQ(std::memcmp(player.module.header, "hello", 5), 0);

    f = std::fopen(path.c_str(), "wb");
    std::fputs("xyEND", f);  // the file ends before the byte after the marker
    std::fclose(f);
    EXPECT_EQ(player_load_file(&player, path.c_str()), MODULE_LOADED);
}

TEST_F(ModuleTest, TagSelectsChannelCountAndPanning) {
    struct Case {
        char tag0;
        int channels;
    };
    const Case cases[] = {{'M', 4}, {'8', 8}, {'O', 8}, {'C', 12}, {'6', 6}, {'X', 16}, {0, 4}, {'4', 4}};
    for (const Case& c : cases) {
        ModuleWriter w;
        w.tag[0] = c.tag0;
        if (c.tag0 == 0) std::memset(w.tag, 0, 4);
        w.channels = c.channels;
        w.pattern(0);
        ASSERT_EQ(load(w), MODULE_LOADED);
        EXPECT_EQ(player.module.channel_count, c.channels) << "tag " << c.tag0;
        EXPECT_EQ(player.channel_count, c.channels);
    }

    const int pans4[4][2] = {{64, 32}, {64, 48}, {64, 64}, {48, 64}};
    const int pans8[8][2] = {{64, 32}, {64, 40}, {64, 48}, {64, 56}, {64, 64}, {56, 64}, {48, 64}, {40, 64}};
    ModuleWriter w4;
    ASSERT_EQ(load(w4), MODULE_LOADED);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(player.channels[k].pan_left, pans4[k][0]) << k;
        EXPECT_EQ(player.channels[k].pan_right, pans4[k][1]) << k;
    }
    ModuleWriter w8;
    w8.tag[0] = '8';
    w8.channels = 8;
    ASSERT_EQ(load(w8), MODULE_LOADED);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(player.channels[k].pan_left, pans8[k][0]) << k;
        EXPECT_EQ(player.channels[k].pan_right, pans8[k][1]) << k;
    }
}

TEST_F(ModuleTest, PatternsUpToTheHighestOrderEntryCappedAt63) {
    ModuleWriter w;
    w.tag[0] = 'X';  // 16 channels: 4096-byte patterns
    w.channels = 16;
    w.order[5] = 70;
    for (int n = 0; n <= 63; ++n) w.cell(size_t(n), 63, 15, 0, n + 1, 0, 0);
    w.samples[0] = writer_raw_sample(4, [](size_t k) { return 10 + k; });
    ASSERT_EQ(load(w), MODULE_LOADED);
    EXPECT_EQ(player.module.pattern_count, 63);
    EXPECT_EQ(player.module.patterns[63][4095 - 2], 64);  // low byte of period 64, last cell of pattern 63
    // The sample block follows pattern 63, so it was read from the right place.
    EXPECT_EQ(player.module.samples[0][0], 10);
    EXPECT_EQ(player.module.samples[0][7], 17);
}

TEST_F(ModuleTest, SampleLengthsBecomeByteCountsAndLoopsStayInside) {
    struct Case {
        uint16_t length, loop_start, loop_length;       // words, as in the file
        uint16_t want_length, want_start, want_loop;    // bytes after loading
    };
    const Case cases[] = {
        {1000, 400, 700, 2000, 800, 1200},  // loop cut at the end of the sample
        {1000, 100, 50, 2000, 200, 100},
        {32768, 0, 0, 0, 0, 0},             // 65536 bytes does not fit 16 bits
        {40000, 0, 0, 14464, 0, 0},         // 80000 bytes kept modulo 65536
        {100, 100, 10, 200, 0, 0},          // loop start at the end: no loop
        {100, 300, 10, 200, 0, 0},          // loop start beyond the end: no loop
        {0, 5, 5, 0, 0, 0},                 // length 0: the loop check applies too
    };
    ModuleWriter w;
    for (size_t i = 0; i < std::size(cases); ++i) {
        WriterSample& s = w.samples[i];
        s.length_words = cases[i].length;
        s.loop_start_words = cases[i].loop_start;
        s.loop_length_words = cases[i].loop_length;
        s.data.assign(size_t(uint16_t(cases[i].length * 2u)), uint8_t(i + 1));
    }
    ASSERT_EQ(load(w), MODULE_LOADED);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint8_t* h = module_sample_header(player.module.header, int(i));
        EXPECT_EQ(module_sample_length(h), cases[i].want_length) << i;
        EXPECT_EQ(module_sample_loop_start(h), cases[i].want_start) << i;
        EXPECT_EQ(module_sample_loop_length(h), cases[i].want_loop) << i;
    }
    // Blocks were read in order with the byte lengths: each sample holds its own bytes.
    EXPECT_EQ(player.module.samples[0][1999], 1);
    EXPECT_EQ(player.module.samples[1][0], 2);
    EXPECT_EQ(player.module.samples[3][14463], 4);
    EXPECT_EQ(player.module.samples[4][199], 5);
}

TEST_F(ModuleTest, SampleWithoutLengthHasNoBlockAndUnknownTypeReadsNothing) {
    ModuleWriter w;
    w.samples[0] = writer_raw_sample(2, [](size_t k) { return 1; });
    w.samples[1].loop_start_words = 3;  // length 0: no block whatever the loop says
    w.samples[1].loop_length_words = 4;
    w.samples[2] = writer_raw_sample(2, [](size_t k) { return 7; });
    w.samples[2].type = 9;  // the type byte alone
    w.samples[3] = writer_raw_sample(2, [](size_t k) { return 3; });
    ASSERT_EQ(load(w), MODULE_LOADED);
    EXPECT_EQ(player.module.samples[0][3], 1);
    EXPECT_EQ(player.module.samples[2][0], 0);  // not written
    EXPECT_EQ(player.module.samples[3][0], 3);
    EXPECT_EQ(player.module.blocks[1].type, -1);
    EXPECT_EQ(player.module.blocks[2].type, -1);
    EXPECT_EQ(player.module.blocks[3].type, 0);
}

TEST_F(ModuleTest, ShortFileKeepsWhatItCouldRead) {
    ModuleWriter w;
    w.samples[0] = writer_raw_sample(100, [](size_t k) { return 9; });
    std::vector<uint8_t> b = w.bytes();
    b.resize(b.size() - 150);  // 50 of the 200 sample bytes remain
    std::string path = dir.file("short.mdsq");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    ASSERT_EQ(player_load_file(&player, path.c_str()), MODULE_LOADED);
    EXPECT_EQ(player.module.samples[0][49], 9);
    EXPECT_EQ(player.module.samples[0][50], 0);
}

TEST_F(ModuleTest, EchoBytes) {
    struct Case {
        uint8_t delay, level, want_delay, want_level;
    };
    const Case cases[] = {{0, 0, 24, 100}, {30, 7, 24, 7}, {24, 255, 24, 255}, {1, 1, 1, 1}, {25, 0, 24, 100}};
    for (const Case& c : cases) {
        ModuleWriter w;
        w.echo_delay = c.delay;
        w.echo_level = c.level;
        player.echo.values[100] = 5;
        player.echo_pos = 77;
        ASSERT_EQ(load(w), MODULE_LOADED);
        EXPECT_EQ(player.echo_delay, c.want_delay) << int(c.delay);
        EXPECT_EQ(player.echo_level, c.want_level) << int(c.level);
        EXPECT_EQ(player.echo_pos, 0u);
        EXPECT_EQ(player.echo.values[100], 0);
    }
}

TEST_F(ModuleTest, LoadResetsChannelsAndLeavesThePlayerStopped) {
    player.channels[0].volume = 40;
    player.channels[0].slide_memory = 9;  // not reset
    player.state.store(2);
    ModuleWriter w;
    ASSERT_EQ(load(w), MODULE_LOADED);
    EXPECT_EQ(player.channels[0].volume, 0);
    EXPECT_EQ(player.channels[0].period, 1);
    EXPECT_EQ(player.channels[0].cutoff, 255);
    EXPECT_EQ(player.channels[0].lfo_speed, 0x7F8000u);
    EXPECT_EQ(player.channels[0].sweep, 0x1000000);
    EXPECT_EQ(player.channels[0].sweep_delta, -1500);
    EXPECT_EQ(player.channels[0].data, nullptr);
    EXPECT_EQ(player.channels[0].slide_memory, 9);
    EXPECT_EQ(player.state.load(), 0);
    EXPECT_EQ(player.sample_rate, 44100);
}

}  // namespace

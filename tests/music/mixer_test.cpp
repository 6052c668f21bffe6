// mixer_test.cpp -- the mixer and tick engine: tick timing, sample ends and loops, the fade,
// saturation, the scope, block-size invariance and a comparison with a literal reference mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "music/channel.h"
#include "music/echo.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "tests/music/module_writer.h"
#include "tests/music/reference_mixer.h"

namespace {

using Frames = std::vector<int16_t>;

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        player_init(&player);
        player.master_volume = 50;
    }
    void TearDown() override { player_shutdown(&player); }

    // Channels as at program start: a load keeps some fields (drive, smoothing, glide) from the
    // module played before, so that runs to be compared must start from the same records.
    void load(const ModuleWriter& w) {
        for (Channel& ch : player.channels) ch = Channel{};
        std::string path = dir.file("m.mdsq");
        w.write(path);
        ASSERT_EQ(player_load_file(&player, path.c_str()), MODULE_LOADED);
    }

    // Renders `total` frames in calls of `block` frames, each block zeroed first.
    Frames render(uint32_t total, uint32_t block) {
        Frames out(size_t(total) * 2, 0);
        for (uint32_t done = 0; done < total; done += block) {
            uint32_t n = total - done < block ? total - done : block;
            mixer_render(&player, out.data() + 2 * done, n);
        }
        return out;
    }

    // A playing player with one channel set up by hand and no tick within `frames`.
    void play_without_ticks() {
        player.channel_count = 4;
        player.master_volume = 256;
        player.echo_delay = 24;
        player.echo_level = 100;
        player.echo_pos = 0;
        player.tick_len = 0x7FFF0000;
        player.tick_pos = 0;
        player.state.store(2);
        std::memset(player.echo.values, 0, sizeof player.echo.values);
        for (int k = 0; k < 4; ++k) player.channels[k] = Channel{};
    }

    WriterTempDir dir;
    std::unique_ptr<Player> owned = std::make_unique<Player>();
    Player& player = *owned;
};

// A module whose row 0 starts a loud looping note on channel 0 and whose row 1 silences it.
ModuleWriter note_then_silence() {
    ModuleWriter w;
    w.samples[0] = writer_raw_sample(50, [](size_t) { return 100; });
    w.samples[0].loop_start_words = 0;
    w.samples[0].loop_length_words = 50;
    w.cell(0, 0, 0, 1, 428, 0, 0);
    w.cell(0, 1, 0, 0, 0, 12, 0);
    return w;
}

TEST_F(MixerTest, TicksFallOnTheSameFramesWhateverTheBlockSize) {
    load(note_then_silence());
    for (uint32_t block : {1u, 7u, 881u, 882u, 883u, 5292u, 8192u}) {
        load(note_then_silence());
        player_start(&player);
        Frames out = render(7000, block);
        // Row 0 is read at frame 882; its first frame is silent under the declick ramp.
        for (uint32_t j = 0; j <= 882; ++j) ASSERT_EQ(out[2 * j], 0) << "block " << block << " frame " << j;
        EXPECT_NE(out[2 * 883], 0) << "block " << block;
        // Row 1, 5292 frames later, sets the volume to 0.
        EXPECT_NE(out[2 * 6173], 0) << "block " << block;
        for (uint32_t j = 6174; j < 7000; ++j) ASSERT_EQ(out[2 * j], 0) << "block " << block << " frame " << j;
    }
}

TEST_F(MixerTest, BlockOf8192FramesSpansNineOrTenTicks) {
    load(note_then_silence());
    player_start(&player);
    // Ticks fall after frame 1 and then every 882 frames: 10 in the first block, 9 in the next.
    Frames out = render(8192, 8192);
    EXPECT_EQ(player.row_pos, 2 * 4);      // rows 0 and 1 read (ticks 2 and 8)
    EXPECT_EQ(player.tick_count, 4);       // ticks 9 and 10 counted down from 6
    render(8192, 8192);
    EXPECT_EQ(player.row_pos, 3 * 4);      // row 2 at tick 14
    EXPECT_EQ(player.tick_count, 1);       // ticks 15 to 19
}

TEST_F(MixerTest, NonLoopingSampleEndsAndIsSilentAfterwards) {
    play_without_ticks();
    static int8_t data[70000];
    for (int k = 0; k < 100; ++k) data[k] = int8_t(k);
    Channel& ch = player.channels[0];
    ch.data = data;
    ch.length = 100;
    ch.end = 100;
    ch.step = 65536;
    ch.volume = 1;
    ch.pan_left = 64;
    int16_t out[2];
    for (int j = 1; j <= 99; ++j) {
        std::memset(out, 0, sizeof out);
        mixer_render(&player, out, 1);
        ASSERT_EQ(ch.last_out, (j * 65535) >> 16) << "frame " << j;  // byte j
        ASSERT_NE(ch.data, nullptr);
    }
    mixer_render(&player, out, 1);
    EXPECT_EQ(ch.data, nullptr);
    EXPECT_EQ(ch.last_out, 0);
    EXPECT_EQ(ch.pos, 100u << 16);
}

TEST_F(MixerTest, InterpolationAtTheLastByteAndAcrossTheLoop) {
    static int8_t data[70000];
    for (int k = 0; k < 100; ++k) data[k] = int8_t(100 - k);  // byte 0 is 100, byte 99 is 1
    struct Case {
        uint16_t loop_length;
        int32_t at_last_byte;   // half way between byte 99 and the next value
        int32_t after_wrap;     // one step later
    };
    const Case cases[] = {
        {0, (1 * 32767) >> 16, -1},                                       // next is 0, then it stops
        {100, ((1 * 32767) >> 16) + ((100 * 32768) >> 16), (100 * 65535) >> 16},  // next is byte 0
    };
    for (const Case& c : cases) {
        play_without_ticks();
        Channel& ch = player.channels[0];
        ch.data = data;
        ch.length = 100;
        ch.loop_start = 0;
        ch.loop_length = c.loop_length;
        ch.end = 100;
        ch.step = 32768;
        ch.volume = 1;
        ch.pos = 99u << 16;  // the next frame lands half way after byte 99
        int16_t out[2] = {0, 0};
        mixer_render(&player, out, 1);
        EXPECT_EQ(ch.pos, (99u << 16) + 32768);
        EXPECT_EQ(ch.last_out, c.at_last_byte) << c.loop_length;
        mixer_render(&player, out, 1);
        if (c.after_wrap < 0) {
            EXPECT_EQ(ch.data, nullptr);
        } else {
            EXPECT_EQ(ch.pos, 0u);  // wrapped from byte 99 to byte 0
            EXPECT_EQ(ch.last_out, c.after_wrap);
        }
    }
}

TEST_F(MixerTest, FadeLasts26214Frames) {
    load(note_then_silence());
    player_start(&player);
    render(2000, 2000);
    player.fade.store(PLAYER_FADE_START);
    Frames a = render(26213, 26213);
    EXPECT_EQ(player.state.load(), 2);
    EXPECT_EQ(player.fade.load(), 20);
    EXPECT_NE(a[0], 0);
    EXPECT_LT(std::abs(a[2 * 20000]), std::abs(a[0]));
    Frames b = render(100, 100);
    EXPECT_EQ(player.state.load(), 0);
    EXPECT_EQ(player.fade.load(), 0);
    for (int16_t v : b) ASSERT_EQ(v, 0);
}

TEST_F(MixerTest, FadeEndsInTheMiddleOfABlockAndStopsAfterIt) {
    load(note_then_silence());
    player_start(&player);
    render(2000, 2000);
    player.fade.store(PLAYER_FADE_START);
    Frames out = render(30000, 30000);
    EXPECT_EQ(player.state.load(), 0);
    EXPECT_NE(out[0], 0);
    for (size_t j = 26214; j < 30000; ++j) ASSERT_EQ(out[2 * j], 0) << j;
    Frames next = render(1000, 1000);  // stopped: silence
    for (int16_t v : next) ASSERT_EQ(v, 0);
}

TEST_F(MixerTest, Saturation) {
    const int32_t cases[][2] = {{40000, 32765}, {-40000, -32765}, {32765, 32765}, {32766, 32765},
                                {-32766, -32765}, {0, 0}, {-5, -5}};
    for (const auto& c : cases) EXPECT_EQ(echo_saturate(c[0]), c[1]) << c[0];

    play_without_ticks();
    static int8_t data[70000];
    std::memset(data, 127, 1000);
    std::memset(data + 1000, -128, 1000);
    Channel& ch = player.channels[0];
    ch.data = data;
    ch.length = 2000;
    ch.end = 2000;
    ch.step = 65536;
    ch.volume = 64;
    ch.pan_left = 64;
    ch.pan_right = 64;
    player.master_volume = 512;
    Frames out = render(1500, 1500);
    EXPECT_EQ(out[2 * 10], 32765);
    EXPECT_EQ(out[2 * 1200 + 1], -32765);
}

TEST_F(MixerTest, StoppedPlayerIsSilentAndScopeCoversTheBlock) {
    for (uint32_t n : {1u, 5u, 2048u, 3000u}) {
        player.state.store(0);
        for (int m = 0; m < PLAYER_SCOPE_SIZE; ++m) {
            player.scope[m].store(7);
            player.scope_prev[m].store(3);
        }
        Frames out = render(n, n);
        for (int16_t v : out) ASSERT_EQ(v, 0);
        for (uint32_t m = 0; m < PLAYER_SCOPE_SIZE; ++m) {
            bool covered = m <= (n - 1) / 4;
            EXPECT_EQ(player.scope[m].load(), covered ? 0 : 7) << n << " " << m;
            EXPECT_EQ(player.scope_prev[m].load(), covered ? 7 : 3) << n << " " << m;
        }
    }
}

TEST_F(MixerTest, ScopeIsTheMonoHighByteOfEveryFourthFrame) {
    load(note_then_silence());
    player_start(&player);
    render(1000, 1000);
    Frames out = render(2048, 2048);
    for (int m = 0; m < PLAYER_SCOPE_SIZE; ++m) {
        int32_t mono = (out[8 * m] + out[8 * m + 1]) / 2;
        ASSERT_EQ(player.scope[m].load(), int8_t(mono >> 8)) << m;
    }
}

TEST_F(MixerTest, SilentChannelsAndEmptyEchoGiveZeros) {
    ModuleWriter w;
    w.song_length = 2;
    load(w);
    player_start(&player);
    Frames out = render(20000, 4096);
    for (int16_t v : out) ASSERT_EQ(v, 0);
}

TEST_F(MixerTest, SongEndStopsThePlayerAfterItsBlock) {
    ModuleWriter w = note_then_silence();
    w.cell(0, 0, 1, 0, 0, 15, 1);  // speed 1: the pattern lasts 64 ticks
    w.cell(0, 63, 0, 1, 428, 0, 0); // a note on the last row
    load(w);
    player_start(&player);
    // Row 63 is read at tick 65, the end of the song at the same tick.
    uint32_t end = 1 + 882 * 64;
    render(end - 10, end - 10);
    EXPECT_EQ(player.state.load(), 2);
    Frames tail = render(1000, 1000);  // the end falls inside this block
    EXPECT_EQ(player.state.load(), 0);
    EXPECT_EQ(player.order_pos, 0);
    EXPECT_NE(tail[2 * 500], 0);  // the rest of the block is still mixed
    Frames after = render(100, 100);
    for (int16_t v : after) ASSERT_EQ(v, 0);
}

// Eight channels of notes on looping and one-shot samples with the flag letters, echo sends,
// slides, portamento, second positions and pattern breaks, but no echo-level or tempo effect.
ModuleWriter busy_module(uint32_t seed, bool tempo_and_echo, int channels = 8) {
    std::mt19937 rng(seed);
    ModuleWriter w;
    w.tag[0] = channels == 4 ? 'M' : channels == 16 ? 'X' : '8';
    w.channels = channels;
    w.song_length = 3;
    w.order[0] = 0;
    w.order[1] = 1;
    w.order[2] = 0;
    w.echo_delay = 3;
    w.echo_level = 90;
    const char* names[] = {"plain", "@A", "@S", "@D", "@C", "@CR", "@CW", "@CWRASD@", "@SD"};
    for (int i = 0; i < 9; ++i) {
        WriterSample& s = w.samples[i];
        s = writer_raw_sample(uint16_t(200 + 150 * i), [&](size_t) { return rng() & 0xFF; });
        s.name = names[i];
        s.echo_send_byte = int(rng() % 40);
        s.finetune = uint8_t(rng() % 16);
        s.volume = uint8_t(20 + rng() % 45);
        if (i % 2 == 0) {
            s.loop_start_words = uint16_t(rng() % 100);
            s.loop_length_words = uint16_t(10 + rng() % 100);
        }
    }
    const int effects[] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 12, 14, 0, 0, 8};
    for (size_t n = 0; n < 2; ++n) {
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < channels; ++c) {
                if (rng() % 3 == 0) continue;
                int sample = rng() % 4 == 0 ? 0 : int(1 + rng() % 9);
                int period = rng() % 3 == 0 ? 0 : g_period_table[rng() % 60];
                int effect = effects[rng() % std::size(effects)];
                int param = int(rng() & 0xFF);
                if (effect == 8 && rng() % 4 == 0) param = 255;
                if (effect == 14) param = int((rng() % 2 ? 0xA0 : 0x10) + (rng() % 16));
                w.cell(n, r, c, sample, period, effect, param);
            }
        }
    }
    w.cell(1, 40, 3, 0, 0, 13, 5);  // break to row 5 of the next entry
    w.cell(0, 0, 2, 0, 0, 15, 3);   // speed 3
    if (tempo_and_echo) {
        w.cell(0, 10, 4, 0, 0, 15, 140);
        w.cell(0, 20, 5, 0, 0, 4, 200);
        w.cell(1, 30, 6, 0, 0, 15, 90);
    }
    return w;
}

TEST_F(MixerTest, OutputDoesNotDependOnTheBlockSize) {
    load(busy_module(1, false));
    player_start(&player);
    Frames reference = render(2000000, 1);  // stops at the block, here the frame, of the song end
    size_t end = 0;
    {
        load(busy_module(1, false));
        player_start(&player);
        for (end = 0; player.state.load() == 2; ++end) {
            int16_t frame[2] = {0, 0};
            mixer_render(&player, frame, 1);
        }
    }
    ASSERT_GT(end, 100000u);
    ASSERT_LT(end, 2000000u);
    for (uint32_t block : {11u, 117u, 701u, 8192u, 65535u, 100000u}) {
        load(busy_module(1, false));
        player_start(&player);
        Frames out = render(uint32_t(end), block);
        ASSERT_EQ(std::memcmp(out.data(), reference.data(), end * 4), 0) << "block " << block;
    }
}

// Renders `total` frames of a module with the mixer or the reference, in calls of `block`.
Frames render_module_with(Player& player, bool reference, uint32_t total, uint32_t block) {
    Frames out(size_t(total) * 2, 0);
    for (uint32_t done = 0; done < total; done += block) {
        uint32_t n = total - done < block ? total - done : block;
        if (reference) reference_render(&player, out.data() + 2 * done, n);
        else mixer_render(&player, out.data() + 2 * done, n);
    }
    return out;
}

// Both ways of mixing the channels with flags (eight at a time in vector lanes, where the
// processor has them, and one by one) against the reference; sixteen channels fill two groups of
// lanes, four channels leave half of them empty.
TEST_F(MixerTest, MatchesTheLiteralReferenceMixer) {
    struct Case {
        uint32_t seed;
        int channels;
        uint32_t block;
    };
    const Case cases[] = {{2, 8, 8192}, {2, 8, 1000}, {3, 8, 8192}, {3, 8, 1000},
                          {4, 8, 8192}, {4, 8, 1000}, {5, 16, 8192}, {6, 16, 701}, {7, 4, 8192}};
    const uint32_t total = 44100 * 6;
    for (bool lanes : {true, false}) {
        mixer_use_lanes(&player, lanes);
        for (const Case& c : cases) {
            load(busy_module(c.seed, true, c.channels));
            player_start(&player);
            Frames fast = render_module_with(player, false, total, c.block);
            load(busy_module(c.seed, true, c.channels));
            player_start(&player);
            Frames slow = render_module_with(player, true, total, c.block);

            size_t loud = 0;
            for (int16_t v : fast) loud += std::abs(v) > 256;
            ASSERT_GT(loud, fast.size() / 2) << "the module must be heard";
            size_t first_difference = 0;
            while (first_difference < fast.size() && fast[first_difference] == slow[first_difference])
                ++first_difference;
            EXPECT_EQ(first_difference, fast.size()) << "seed " << c.seed << " channels " << c.channels
                                                     << " block " << c.block << " lanes " << lanes
                                                     << " frame " << first_difference / 2;
        }
    }
}

// A glide moves the step by its rate every frame, toward the target or, with a negative rate,
// away from it without end (signed comparisons). Every way of mixing must meet the loop's wrap
// and the sample's end on the frame the reference meets them, whatever the signs and sizes.
TEST_F(MixerTest, GlidesOfEverySignEqualTheReference) {
    static int8_t data[70000];
    for (int k = 0; k < 4000; ++k) data[k] = int8_t((k * 37) ^ (k >> 3));
    struct Case {
        uint32_t step, target;
        int32_t rate;
        bool looping;
        uint32_t flags;
    };
    const Case cases[] = {
        {30000, 20000, -7, true, FLAG_GLIDE},               // above the target, moving up: away
        {30000, 20000, -7, false, FLAG_GLIDE | FLAG_FILTER},
        {30000, 60000, -9, false, FLAG_GLIDE},              // below, moving down through 0: backwards
        {3000, 60000, -900, true, FLAG_GLIDE | FLAG_SMOOTH},
        {30000, 60000, 7, true, FLAG_GLIDE},                // toward the target
        {90000, 20000, 11, false, FLAG_GLIDE | FLAG_DRIVE},
        {0x7FFFFF00u, 0x7FFFFFF0u, 300, true, FLAG_GLIDE},  // the sum passes the largest signed word
        {0x90000000u, 20000, 5, true, FLAG_GLIDE},          // a step that is negative as a signed word
        {20000, 0x90000000u, -5, false, FLAG_GLIDE | FLAG_FILTER},
    };
    auto start = [&](const Case& c) {
        play_without_ticks();
        player.echo_delay = 1;
        player.tick_len = 100000 << 8;  // no tick in the frames rendered; an echo line of 100000
        Channel& ch = player.channels[1];
        ch.data = data;
        ch.length = 4000;
        ch.loop_start = c.looping ? 1000 : 0;
        ch.loop_length = c.looping ? 3000 : 0;
        ch.end = 4000;
        ch.step = c.step;
        ch.glide_target = c.target;
        ch.glide_rate = c.rate;
        ch.flags = c.flags;
        ch.cutoff = 200;
        ch.lfo_shift = 1;
        ch.volume = 40;
        ch.pan_left = 64;
        ch.pan_right = 32;
        ch.echo_send = 20;
    };
    for (const Case& c : cases) {
        for (bool lanes : {true, false}) {
            mixer_use_lanes(&player, lanes);
            start(c);
            Frames fast = render(40000, 701);
            start(c);
            Frames slow = render_module_with(player, true, 40000, 701);
            size_t first = 0;
            while (first < fast.size() && fast[first] == slow[first]) ++first;
            EXPECT_EQ(first, fast.size()) << "step " << c.step << " target " << c.target << " rate " << c.rate
                                          << " lanes " << lanes << " frame " << first / 2;
        }
    }
}

// A tempo rise shortens the echo line within a block; the next block reads the write position as
// it stands, at or past the new length, and the frames bring it back by one length each.
TEST_F(MixerTest, EchoPositionPastAShortenedLineEqualsTheReference) {
    auto start = [&] {
        play_without_ticks();
        player.echo_delay = 2;
        player.tick_len = 1000 << 8;  // X = 2000 frames; the ticks read no row
        player.tick_count = 0;
        player.echo_pos = 3901;       // left by a line of 4000 frames
        player.echo_level = 150;
        for (int k = 0; k < ECHO_VALUES; ++k) player.echo.values[k] = int16_t((k * 97) % 3001 - 1500);
        player.echo.zero = false;
    };
    for (uint32_t block : {1u, 2u, 117u, 8192u}) {
        start();
        Frames fast = render(6000, block);
        start();
        Frames slow = render_module_with(player, true, 6000, block);
        EXPECT_NE(fast[0], fast[2]);
        EXPECT_EQ(std::memcmp(fast.data(), slow.data(), fast.size() * 2), 0) << "block " << block;
    }
}

TEST_F(MixerTest, DivergingFilterWrapsAsThirtyTwoBitWords) {
    // Sweep rate 0 leaves the swept coefficient at -1, where the filter grows every frame until
    // its state wraps around; the mixer must follow 32-bit words there, like the reference.
    ModuleWriter w;
    w.samples[0] = writer_raw_sample(500, [](size_t k) { return (k * 13) & 0x7F; });
    w.samples[0].name = "@CW";
    w.samples[0].echo_send_byte = 30;
    w.samples[0].loop_length_words = 500;
    w.samples[1] = writer_raw_sample(500, [](size_t k) { return (k * 5) & 0x3F; });
    w.cell(0, 0, 0, 1, 428, 6, 0);
    w.cell(0, 0, 1, 2, 214, 0, 0);
    w.cell(0, 9, 0, 2, 214, 0, 0);  // a plain note after the wrapped values: its declick
    const uint32_t total = 60000;
    for (bool lanes : {true, false}) {
        mixer_use_lanes(&player, lanes);
        load(w);
        player_start(&player);
        Frames fast(size_t(total) * 2, 0);
        int64_t largest = 0;
        for (uint32_t done = 0; done < total; done += 4096) {
            uint32_t n = total - done < 4096 ? total - done : 4096;
            mixer_render(&player, fast.data() + 2 * done, n);
            largest = std::max<int64_t>(largest, std::abs(int64_t(player.channels[0].filter_state)));
        }
        EXPECT_GT(largest, int64_t(1) << 28);  // the filter did run away

        load(w);
        player_start(&player);
        Frames slow = render_module_with(player, true, total, 4096);
        EXPECT_EQ(std::memcmp(fast.data(), slow.data(), fast.size() * 2), 0) << "lanes " << lanes;
    }
}

}  // namespace

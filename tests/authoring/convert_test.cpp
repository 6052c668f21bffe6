// convert_test.cpp -- `tarvik convert`: every member of the classic family and the formats it
// refuses (packed ones under a classic tag too), classic playback by default and the album's own
// effects with --classic=no, the samples and options as the album loads them, the effect report,
// the endings, and the timing of converted modules against libxmp playing the originals (modules
// written here, and the classic modules of Debian's games where they are installed).
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "authoring/classic_module.h"
#include "authoring/module_convert.h"
#include "music/channel.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "tests/support/run_tarvik.h"
#include "tests/music/module_writer.h"

namespace {

void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A classic module of `channels` channels: a sample, notes in every channel, and whatever the
// caller adds.
ModuleWriter classic_song(int channels) {
    ModuleWriter w;
    w.title = "classic song";
    w.channels = channels;
    w.song_length = 2;
    w.order[1] = 1;
    w.samples[0] = writer_raw_sample(400, [](size_t k) { return int(40 * std::sin(double(k) * 0.2)); });
    w.samples[0].name = "lead";
    w.samples[0].loop_start_words = 100;
    w.samples[0].loop_length_words = 300;
    for (int c = 0; c < channels; ++c) w.cell(0, 0, c, 1, 428, 0, 0);
    w.pattern(1);
    return w;
}

// The conversion into the album's own effect meanings (--classic=no).
ConvertOptions album_effects() {
    ConvertOptions o;
    o.classic = false;
    return o;
}

// Loads album module bytes into the player (its buffers taken by the fixture).
int album_load(Player& player, const WriterTempDir& dir, const std::vector<uint8_t>& bytes) {
    write_bytes(dir.file("album.mdsq"), bytes);
    return player_load_file(&player, dir.file("album.mdsq").c_str());
}

class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override { player_init(&player); }
    void TearDown() override { player_shutdown(&player); }

    std::unique_ptr<Player> owned = std::make_unique<Player>();
    Player& player = *owned;

    // classic bytes -> album bytes through the library, with the report.
    std::vector<uint8_t> convert(const std::vector<uint8_t>& classic, const ConvertOptions& options = album_effects()) {
        ClassicModule m;
        std::string what, error;
        EXPECT_EQ(classic_read(classic, &m, &what), CLASSIC_OK) << what;
        ModuleWriter w;
        EXPECT_TRUE(module_convert(m, options, &w, &report, &error)) << error;
        return w.bytes();
    }
    ConvertReport report;
    WriterTempDir dir;
};

TEST_F(ConvertTest, TagsGiveTheirChannelsWidenedToWhatTheAlbumPlays) {
    struct Case {
        const char* tag;  // nullptr: 15 samples, no tag
        int channels, album;
    };
    const Case cases[] = {{"M.K.", 4, 4},  {"M!K!", 4, 4},  {"FLT4", 4, 4},  {"4CHN", 4, 4},  {"6CHN", 6, 6},
                          {"8CHN", 8, 8},  {"OCTA", 8, 8},  {"CD81", 8, 8},  {"2CHN", 2, 4},  {"5CHN", 5, 6},
                          {"10CH", 10, 12}, {"12CH", 12, 12}, {"13CH", 13, 16}, {"16CH", 16, 16}, {nullptr, 4, 4},
                          {"M&K!", 4, 4},  {"N.T.", 4, 4},  {"CD61", 6, 6},  {"OKTA", 8, 8},  {"TDZ3", 3, 4},
                          {"14CN", 14, 16}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tag ? k.tag : "15 samples");
        ModuleWriter w = classic_song(k.channels);
        // A marker in the last channel of row 5: it stays in that channel.
        w.cell(0, 5, k.channels - 1, 1, 214, 0xC, 33);
        std::vector<uint8_t> classic = module_writer_classic_bytes(w, k.tag ? k.tag : "", k.tag ? 31 : 15);
        ASSERT_EQ(album_load(player, dir, convert(classic)), MODULE_LOADED);
        EXPECT_EQ(player.module.channel_count, k.album);
        EXPECT_EQ(report.channels_in, k.channels);
        const uint8_t* cell = player.module.patterns[0] + (5 * k.album + k.channels - 1) * 4;
        EXPECT_EQ(cell[1], 214);
        EXPECT_EQ(cell[3], 33);
        if (k.album > k.channels) {  // the added channels are empty
            const uint8_t* added = player.module.patterns[0] + (0 * k.album + k.channels) * 4;
            EXPECT_EQ(added[0] | added[1] | added[2] | added[3], 0);
        }
    }
}

TEST_F(ConvertTest, Flt8PatternsAreJoinedFromTheirTwoHalves) {
    // The file holds each 8-channel pattern as two 4-channel patterns, numbered in steps of two.
    ModuleWriter halves = classic_song(4);
    halves.order[0] = 0;
    halves.order[1] = 2;
    halves.cell(0, 3, 2, 1, 320, 0xC, 11);  // channel 3 of pattern 0
    halves.cell(1, 3, 2, 1, 320, 0xC, 22);  // channel 7 of pattern 0
    halves.cell(3, 7, 0, 1, 320, 0xC, 44);  // channel 5 of pattern 1
    std::vector<uint8_t> classic = module_writer_classic_bytes(halves, "FLT8");
    ASSERT_EQ(album_load(player, dir, convert(classic)), MODULE_LOADED);
    ASSERT_EQ(player.module.channel_count, 8);
    EXPECT_EQ(player.module.header[MODULE_ORDER_TABLE + 1], 1);
    EXPECT_EQ(player.module.patterns[0][(3 * 8 + 2) * 4 + 3], 11);
    EXPECT_EQ(player.module.patterns[0][(3 * 8 + 6) * 4 + 3], 22);
    EXPECT_EQ(player.module.patterns[1][(7 * 8 + 4) * 4 + 3], 44);
}

TEST_F(ConvertTest, OtherFormatsAndTooManyChannelsAreRefusedWithNothingWritten) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<uint8_t> xm(2000, 0);
    std::memcpy(xm.data(), "Extended Module: song", 21);
    std::vector<uint8_t> s3m(2000, 0);
    std::memcpy(s3m.data() + 44, "SCRM", 4);
    std::vector<uint8_t> it(2000, 0);
    std::memcpy(it.data(), "IMPM", 4);
    ModuleWriter wide = classic_song(4);
    std::vector<uint8_t> ch32 = module_writer_classic_bytes(wide, "32CH");
    std::vector<uint8_t> junk(3000, 0xEE);
    ModuleWriter album = classic_song(4);
    const Case cases[] = {
        {"song.mod", xm, "XM"},
        {"tune.mod", s3m, "S3M"},
        {"it.mod", it, "(IT)"},
        {"wide.mod", ch32, "32 channels"},
        {"junk.mod", junk, "not a classic module"},
        {"album.mod", album.bytes(), "album module"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        write_bytes(dir.file(k.name), k.bytes);
        ToolRun r = run_tarvik(dir, "convert '" + dir.file(k.name) + "' -o '" + dir.file("out.mdsq") + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.mdsq")));
    }
    ToolRun missing = run_tarvik(dir, "convert '" + dir.file("none.mod") + "' -o '" + dir.file("out.mdsq") + "'");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 8);  // inputs and the two logs
}

TEST_F(ConvertTest, SampleLengthsAndLoopsBecomeTheAlbumsByteCounts) {
    ModuleWriter w = classic_song(4);
    // 1000 words looping from 400 for 700 (past the end), a one-word loop (none), and a sample
    // longer than the album holds.
    w.samples[1] = writer_raw_sample(1000, [](size_t k) { return int(k & 0x3F); });
    w.samples[1].loop_start_words = 400;
    w.samples[1].loop_length_words = 700;
    w.samples[2] = writer_raw_sample(500, [](size_t k) { return int(k & 0x1F); });
    w.samples[2].loop_length_words = 1;
    w.samples[3] = writer_raw_sample(40000, [](size_t k) { return int((k >> 4) & 0x3F); });
    w.samples[3].loop_start_words = 30000;
    w.samples[3].loop_length_words = 9000;
    w.samples[4].name = "@ not flags";  // an at sign that the album would take for flags
    w.samples[4].echo_send_byte = ' ';  // a space at byte 21: a full echo send to the album
    ASSERT_EQ(album_load(player, dir, convert(module_writer_classic_bytes(w, "M.K."))), MODULE_LOADED);
    const uint8_t* h1 = module_sample_header(player.module.header, 1);
    EXPECT_EQ(module_sample_length(h1), 2000);
    EXPECT_EQ(module_sample_loop_start(h1), 800);
    EXPECT_EQ(module_sample_loop_length(h1), 1200);
    EXPECT_EQ(player.module.samples[1][1999], int8_t(1999 & 0x3F));
    EXPECT_LE(module_sample_loop_length(module_sample_header(player.module.header, 2)), 2);
    const uint8_t* h3 = module_sample_header(player.module.header, 3);
    EXPECT_EQ(module_sample_length(h3), 65534);
    EXPECT_EQ(module_sample_loop_start(h3), 60000);
    EXPECT_EQ(module_sample_loop_length(h3), 5534);
    EXPECT_EQ(player.module.samples[3][65533], int8_t((65533 >> 4) & 0x3F));
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_NE(report.warnings[0].find("sample 4 is 80000 bytes long; cut to 65534"), std::string::npos);
    EXPECT_EQ(channel_name_flags(module_sample_header(player.module.header, 4)), 0u);
    EXPECT_EQ(module_sample_header(player.module.header, 4)[SAMPLE_ECHO_SEND], 0);
}

TEST_F(ConvertTest, OptionsSetTheEchoFlagsSendsAndVorbisBlocks) {
    ModuleWriter w = classic_song(4);
    // A smooth long sample (smaller as Vorbis) and a short one (smaller raw).
    w.samples[1] = writer_raw_sample(20000, [](size_t k) { return int(50 * std::sin(double(k) * 0.01)); });
    w.samples[2] = writer_raw_sample(8, [](size_t k) { return int(k); });
    write_bytes(dir.file("in.mod"), module_writer_classic_bytes(w, "M.K."));
    ToolRun r = run_tarvik(dir, "convert '" + dir.file("in.mod") + "' -o '" + dir.file("out.mdsq") +
                                    "' --echo 12,80 --flags 2=CW --send 2=20 --send 3=32 --vorbis 0.2 --json --classic=no");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"vorbis_samples\": 1"), std::string::npos) << r.out;
    ASSERT_EQ(player_load_file(&player, dir.file("out.mdsq").c_str()), MODULE_LOADED);
    EXPECT_EQ(player.echo_delay, 12u);
    EXPECT_EQ(player.echo_level, 80u);
    EXPECT_EQ(channel_name_flags(module_sample_header(player.module.header, 1)), FLAG_FILTER | FLAG_SWEEP);
    EXPECT_EQ(module_sample_header(player.module.header, 1)[SAMPLE_ECHO_SEND], 20);
    EXPECT_EQ(module_sample_header(player.module.header, 2)[SAMPLE_ECHO_SEND], 32);
    EXPECT_EQ(module_sample_header(player.module.header, 0)[SAMPLE_ECHO_SEND], 0);
    EXPECT_EQ(player.module.blocks[1].type, 1);
    EXPECT_LT(player.module.blocks[1].bytes, 40000u);
    EXPECT_EQ(player.module.blocks[2].type, 0);
    // The decoded sample follows the original within the coder's loss.
    int worst = 0;
    for (int k = 0; k < 40000; ++k)
        worst = std::max(worst, std::abs(player.module.samples[1][k] - int(50 * std::sin(double(k) * 0.01))));
    EXPECT_LE(worst, 8);

    ToolRun unwritable = run_tarvik(dir, "convert '" + dir.file("in.mod") + "' -o '" + dir.file("no/such/out.mdsq") + "'");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos);

    const char* bad[] = {"--echo 30,5", "--echo 5", "--flags 2=XY", "--flags 40=C", "--send 2=33", "--vorbis 2"};
    for (const char* option : bad) {
        SCOPED_TRACE(option);
        ToolRun b = run_tarvik(dir, "convert '" + dir.file("in.mod") + "' -o '" + dir.file("bad.mdsq") + "' " + option);
        EXPECT_EQ(b.status, 2);
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.mdsq")));
    }
}

TEST_F(ConvertTest, ReportNamesEveryEffectPlayedOtherwiseWithItsCountAndFirstUse) {
    ModuleWriter w = classic_song(4);
    w.song_length = 3;
    w.order[1] = 1;
    w.order[2] = 1;
    w.cell(1, 2, 3, 0, 0, 4, 0x34);     // vibrato: removed
    w.cell(1, 9, 0, 0, 0, 4, 0x11);
    w.cell(0, 1, 1, 0, 0, 0, 0x37);     // arpeggio
    w.cell(0, 4, 2, 0, 0, 0xE, 0x62);   // pattern loop: timing
    w.cell(0, 6, 0, 0, 0, 0xD, 0x12);   // break to row 12, written in decimal
    w.cell(1, 3, 1, 0, 0, 0x1, 0x00);   // a slide of 0: nothing, in either player
    write_bytes(dir.file("in.mod"), module_writer_classic_bytes(w, "M.K."));
    ToolRun r = run_tarvik(dir, "convert '" + dir.file("in.mod") + "' -o '" + dir.file("out.mdsq") + "' --json --classic=no");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("{\"effect\": \"4xy vibrato\", \"how\": \"not played (removed: 4 sets the echo level "
                         "here)\", \"timing\": false, \"count\": 2, \"first\": {\"order\": 1, \"pattern\": 1, "
                         "\"row\": 2, \"channel\": 4}}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"effect\": \"0xy arpeggio\", \"how\": \"not played\", \"timing\": false, \"count\": 1, "
                         "\"first\": {\"order\": 0, \"pattern\": 0, \"row\": 1, \"channel\": 2}"),
              std::string::npos);
    EXPECT_NE(r.out.find("\"effect\": \"E6x pattern loop\", \"how\": \"not played: the rows are not repeated\", "
                         "\"timing\": true, \"count\": 1"),
              std::string::npos);
    EXPECT_EQ(r.out.find("1xx/2xx"), std::string::npos);
    EXPECT_NE(r.err.find("4xy vibrato"), std::string::npos);
    EXPECT_NE(r.err.find("channels: 4"), std::string::npos);
    ASSERT_EQ(player_load_file(&player, dir.file("out.mdsq").c_str()), MODULE_LOADED);
    EXPECT_EQ(player.module.patterns[1][(2 * 4 + 3) * 4 + 2] & 15, 0);  // the vibrato is gone
    EXPECT_EQ(player.module.patterns[0][(6 * 4 + 0) * 4 + 3], 12);      // D12 reads as row 12
    EXPECT_EQ(player.module.patterns[1][(3 * 4 + 1) * 4 + 2] & 15, 0);
}

// Row start times (ms from the first row) and the song's length, as the album's player plays the
// converted bytes and as libxmp plays the classic original.
struct Timing {
    std::vector<double> rows;
    double length_ms = 0;
    bool ended = false;
};

Timing album_timing(Player& player, const WriterTempDir& dir, const std::vector<uint8_t>& album) {
    Timing t;
    if (album_load(player, dir, album) != MODULE_LOADED) return t;
    player_start(&player);
    const uint32_t block = 32;
    std::vector<int16_t> out(block * 2);
    uint64_t frames = 0;
    int order = 0, row = 0;
    double first = -1;
    while (player.state.load() != 0 && frames < 44100ull * 1200) {
        mixer_render(&player, out.data(), block);
        frames += block;
        if (player.order_pos != order || player.row_pos != row) {
            double ms = double(frames) * 1000.0 / 44100.0;
            if (first < 0) first = ms;
            t.rows.push_back(ms - first);
            order = player.order_pos, row = player.row_pos;
        }
    }
    t.ended = player.state.load() == 0;
    // The last row is read, then the song ends: its length adds that row's ticks.
    t.length_ms = t.rows.empty() ? 0 : t.rows.back() + player.speed * (player.tick_len / 256.0) * 1000 / 44100;
    return t;
}

Timing xmp_timing(const std::vector<uint8_t>& classic) {
    Timing t;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, const_cast<uint8_t*>(classic.data()), long(classic.size())) != 0) {
        xmp_free_context(ctx);
        return t;
    }
    xmp_start_player(ctx, 44100, 0);
    xmp_frame_info fi;
    int pos = -1, row = -1;
    while (xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &fi);
        if (fi.loop_count > 0) break;
        if (fi.pos != pos || fi.row != row) {
            // The time is that of the end of the tick just played.
            t.rows.push_back(fi.time - fi.frame_time / 1000.0), pos = fi.pos, row = fi.row;
        }
    }
    t.length_ms = fi.total_time;
    t.ended = true;
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return t;
}

// Empty when every row starts at the same time and the lengths agree to one tick (20 ms at tempo
// 125); else what differs. Rows may differ by the album's 32-frame blocks, libxmp's whole
// milliseconds and its whole frames per tick: 5 ms, a quarter of a tick.
// With ending_rows, the album's song was ended with --no-loop where libxmp stops at the loop:
// the album plays that many rows of its silent ending more, and only the rows before count.
std::string timing_difference(const Timing& album, const Timing& xmp, size_t ending_rows = 0) {
    if (!album.ended) return "the album does not end";
    if (album.rows.size() != xmp.rows.size() + ending_rows || xmp.rows.empty())
        return std::to_string(album.rows.size()) + " rows against " + std::to_string(xmp.rows.size());
    double worst = 0;
    for (size_t k = 0; k < xmp.rows.size(); ++k)
        worst = std::max(worst, std::fabs(album.rows[k] - (xmp.rows[k] - xmp.rows[0])));
    if (worst > 5) return "rows differ by up to " + std::to_string(worst) + " ms";
    if (ending_rows == 0 && std::fabs(album.length_ms - xmp.length_ms) > 20)
        return "lengths " + std::to_string(album.length_ms) + " and " + std::to_string(xmp.length_ms) + " ms";
    return "";
}

// Rows as the walk of a converted module reads them, in ms from the first, against libxmp's.
// With ending_rows, as in timing_difference.
std::string walk_difference(const SongWalk& walk, const Timing& xmp, size_t ending_rows = 0) {
    if (!walk.ends) return "the walk does not end";
    if (walk.rows.size() != xmp.rows.size() + ending_rows || xmp.rows.empty())
        return std::to_string(walk.rows.size()) + " rows against " + std::to_string(xmp.rows.size());
    double worst = 0;
    for (size_t k = 0; k < xmp.rows.size(); ++k) {
        double ours = double(walk.rows[k].frame - walk.rows[0].frame) * 1000.0 / 44100.0;
        worst = std::max(worst, std::fabs(ours - (xmp.rows[k] - xmp.rows[0])));
    }
    return worst > 5 ? "rows differ by up to " + std::to_string(worst) + " ms" : "";
}

// Rows as classic playback reads them, against libxmp's: as many rows, each read within 150 ms of
// libxmp's time for it. Classic playback counts a tick in whole frames (2.5 s / tempo, as
// openmpt123 does) and libxmp in whole milliseconds: at tempos other than 125 the two drift apart
// by a few milliseconds a minute. (libxmp's length falls short by a pattern delay on the song's
// last row, which classic playback counts as openmpt123 does: tests/authoring/song_length_test.cpp.)
std::string classic_difference(const SongWalk& walk, const Timing& xmp) {
    if (!walk.ends) return "the walk does not end";
    if (walk.rows.size() != xmp.rows.size() || xmp.rows.empty())
        return std::to_string(walk.rows.size()) + " rows against " + std::to_string(xmp.rows.size());
    double worst = 0;
    for (size_t k = 0; k < xmp.rows.size(); ++k) {
        double ours = double(walk.rows[k].frame - walk.rows[0].frame) * 1000.0 / 44100.0;
        worst = std::max(worst, std::fabs(ours - (xmp.rows[k] - xmp.rows[0])));
    }
    return worst > 150 ? "rows differ by up to " + std::to_string(worst) + " ms" : "";
}

TEST_F(ConvertTest, RowTimesAndLengthAgreeWithLibxmpOnWrittenModules) {
    struct Case {
        const char* name;
        int channels;
        void (*edit)(ModuleWriter&);
    };
    const Case cases[] = {
        {"speed and tempo", 4,
         [](ModuleWriter& w) {
             w.cell(0, 0, 1, 0, 0, 0xF, 3);
             w.cell(0, 10, 2, 0, 0, 0xF, 150);
             w.cell(1, 20, 0, 0, 0, 0xF, 9);
             w.cell(1, 21, 3, 0, 0, 0xF, 97);
         }},
        {"jump forward and decimal break", 6,
         [](ModuleWriter& w) {
             w.song_length = 4;
             w.order[2] = 2, w.order[3] = 1;
             w.pattern(2);
             w.cell(0, 30, 5, 0, 0, 0xB, 2);     // over entry 1
             w.cell(2, 40, 0, 0, 0, 0xD, 0x25);  // to row 25 of entry 3
             w.cell(1, 5, 2, 0, 0, 0xF, 4);
         }},
        {"jump and break on one row", 8,
         [](ModuleWriter& w) {
             w.song_length = 4;
             w.order[2] = 2, w.order[3] = 3;
             w.pattern(3);
             w.cell(0, 12, 6, 0, 0, 0xD, 0x08);  // the break read before the jump: entry 2, row 0
             w.cell(0, 12, 7, 0, 0, 0xB, 2);
             w.cell(2, 20, 1, 0, 0, 0xB, 3);     // the jump read first: entry 3, row 60
             w.cell(2, 20, 4, 0, 0, 0xD, 0x60);
             w.cell(2, 9, 0, 0, 0, 0xF, 200);
         }},
        {"slow and fast", 12,
         [](ModuleWriter& w) {
             w.cell(0, 0, 11, 0, 0, 0xF, 32);
             w.cell(0, 1, 0, 0, 0, 0xF, 31);
             w.cell(1, 0, 3, 0, 0, 0xF, 255);
             w.cell(1, 0, 4, 0, 0, 0xF, 1);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ModuleWriter w = classic_song(k.channels);
        k.edit(w);
        char tag[16];
        std::snprintf(tag, sizeof tag, k.channels < 10 ? "%dCHN" : "%dCH", k.channels);
        std::vector<uint8_t> classic = module_writer_classic_bytes(w, k.channels == 4 ? "M.K." : tag);
        std::vector<uint8_t> album = convert(classic);
        EXPECT_TRUE(report.effects.empty());
        Timing a = album_timing(player, dir, album), x = xmp_timing(classic);
        EXPECT_EQ(timing_difference(a, x), "");
        ASSERT_FALSE(a.rows.empty());
        EXPECT_NEAR(report.seconds * 1000, a.rows.back() + 882 * 1000.0 / 44100, 1.5)
            << "the report's length is when the last row is read";
    }
}

TEST_F(ConvertTest, Flt8RowTimesAgreeWithLibxmp) {
    // Speed, tempo and a break in the second half of each pattern (channels 5 to 8).
    ModuleWriter halves = classic_song(4);
    halves.song_length = 3;
    halves.order[1] = 2;
    halves.order[2] = 4;
    halves.pattern(5);
    halves.cell(1, 0, 1, 0, 0, 0xF, 4);     // channel 6 of pattern 0
    halves.cell(1, 20, 3, 0, 0, 0xD, 0x10);  // channel 8 of pattern 0: to row 10 of entry 1
    halves.cell(3, 30, 2, 0, 0, 0xF, 170);   // channel 7 of pattern 1
    halves.cell(5, 40, 0, 0, 0, 0xD, 0);     // channel 5 of pattern 2, the last entry: the end
    std::vector<uint8_t> classic = module_writer_classic_bytes(halves, "FLT8");
    std::vector<uint8_t> album = convert(classic);
    EXPECT_NE(std::find(report.changes.begin(), report.changes.end(),
                        "the break at the last order entry (order 2, row 40) ends the song, as in a classic player"),
              report.changes.end());
    // The album plays the silent ending after the break: 64 rows more.
    EXPECT_EQ(timing_difference(album_timing(player, dir, album), xmp_timing(classic), 64), "");
}

TEST_F(ConvertTest, SongsThatLoopOrStopEndWhereTheyShould) {
    ModuleWriter w = classic_song(4);
    w.cell(1, 40, 2, 0, 0, 0xB, 0);  // back to the start: for ever
    std::vector<uint8_t> classic = module_writer_classic_bytes(w, "M.K.");
    convert(classic);
    EXPECT_TRUE(report.loops_forever);

    ConvertOptions no_loop = album_effects();
    no_loop.no_loop = true;
    Timing a = album_timing(player, dir, convert(classic, no_loop));
    EXPECT_FALSE(report.loops_forever);
    ASSERT_TRUE(a.ended);
    // 64 + 41 rows of 120 ms, then the silent ending of 64 short ticks.
    EXPECT_EQ(a.rows.size(), 64u + 41u + 64u);
    EXPECT_NEAR(a.rows[104], 104 * 120.0, 1.5);
    EXPECT_LT(a.rows.back() - a.rows[104], 800.0);

    ModuleWriter stop = classic_song(4);
    stop.cell(0, 20, 1, 0, 0, 0xF, 0);  // F00: a classic player stops here
    Timing s = album_timing(player, dir, convert(module_writer_classic_bytes(stop, "M.K.")));
    ASSERT_TRUE(s.ended);
    EXPECT_NEAR(s.rows[20], 20 * 120.0, 1.5);
    EXPECT_EQ(s.rows.size(), 21u + 64u);
    ASSERT_EQ(report.effects.size(), 1u);
    EXPECT_EQ(report.effects[0].effect, "F00 stop");
}

// The classic modules that Debian's games ship (tecnoballz-data, circuslinux-data,
// freedroid-data): each converts or is refused by name. Converted for classic playback, each
// reads its rows when libxmp does (classic_difference) and ends where libxmp stops, with or
// without --no-loop; with --classic=no, those that use no effect that changes the timing play to
// the same row times as in libxmp, to their end, or, for songs that loop, converted with
// --no-loop, up to the jump back where libxmp stops.
TEST_F(ConvertTest, RealModulesFromDebianGames) {
    std::vector<std::string> files;
    for (const char* folder : {"/usr/share/games/tecnoballz/musics", "/usr/share/games/circuslinux/data/music",
                               "/usr/share/games/freedroid/sound"}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.path().extension() == ".mod") files.push_back(e.path().string());
    }
    if (files.empty()) GTEST_SKIP() << "no classic modules installed (tecnoballz-data, circuslinux-data, freedroid-data)";
    std::sort(files.begin(), files.end());
    int converted = 0, compared = 0, alike = 0, classic_alike = 0;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        std::vector<uint8_t> bytes;
        std::string s = read_file(f);
        bytes.assign(s.begin(), s.end());
        ClassicModule m;
        std::string what, error;
        ClassicStatus status = classic_read(bytes, &m, &what);
        if (status != CLASSIC_OK) {
            EXPECT_EQ(status, CLASSIC_OTHER_FORMAT) << what;  // the XM among them
            continue;
        }
        ModuleWriter w;
        ASSERT_TRUE(module_convert(m, album_effects(), &w, &report, &error)) << error;
        ++converted;
        // A song that the conversion ends with the silent ending plays its 64 rows more.
        auto ending_rows_of = [](const ConvertReport& r) {
            for (const std::string& c : r.changes)
                if (c.find("ends the song") != std::string::npos) return size_t(64);
            return size_t(0);
        };
        {
            ConvertOptions classic;
            ModuleWriter cw;
            ConvertReport cr;
            ASSERT_TRUE(module_convert(m, classic, &cw, &cr, &error)) << error;
            const SongWalk walk = module_song_walk(cw);
            std::string difference = classic_difference(walk, xmp_timing(bytes));
            EXPECT_EQ(difference, "") << "classic";
            classic_alike += difference.empty();
            EXPECT_FALSE(cr.loops_forever);
            EXPECT_EQ(cr.seconds, double(walk.end_frame) / 44100.0) << "the report's length is the walk's";
            // --no-loop changes nothing for classic playback, which ends the song where it repeats.
            classic.no_loop = true;
            ModuleWriter no_loop;
            ASSERT_TRUE(module_convert(m, classic, &no_loop, &cr, &error)) << error;
            EXPECT_TRUE(no_loop.bytes() == cw.bytes());
        }
        bool timing = false;
        for (const EffectNote& e : report.effects) timing = timing || e.timing;
        if (timing) continue;
        size_t ending_rows = ending_rows_of(report);
        if (report.loops_forever) {
            ConvertOptions no_loop = album_effects();
            no_loop.no_loop = true;
            ASSERT_TRUE(module_convert(m, no_loop, &w, &report, &error)) << error;
            ASSERT_FALSE(report.loops_forever);
            ending_rows = ending_rows_of(report);
        }
        ++compared;
        std::string difference = timing_difference(album_timing(player, dir, w.bytes()), xmp_timing(bytes), ending_rows);
        EXPECT_EQ(difference, "");
        alike += difference.empty();
    }
    std::printf("real modules: %zu found, %d converted, %d read their rows when libxmp does for classic playback; "
                "%d without effects that change the timing, %d of them play to the same row times in the album's\n",
                files.size(), converted, classic_alike, compared, alike);
    EXPECT_GT(compared, 0);
}


// The four bytes of a cell of a classic file's pattern, or of a loaded album pattern.
std::vector<uint8_t> cell_bytes(const uint8_t* pattern, int channels, int row, int channel) {
    const uint8_t* p = pattern + (size_t(row) * channels + channel) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST_F(ConvertTest, ByDefaultTheModuleIsMarkedForClassicPlaybackAndKeepsItsCells) {
    struct Case {
        const char* tag;
        int channels, album;
        char letter;  // tag byte 0: the channel count
    };
    const Case cases[] = {{"M.K.", 4, 4, 'M'}, {"2CHN", 2, 4, 'M'}, {"6CHN", 6, 6, '6'},
                          {"8CHN", 8, 8, '8'}, {"10CH", 10, 12, 'C'}, {"16CH", 16, 16, 'X'}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tag);
        ModuleWriter w = classic_song(k.channels);
        // Cells that the album's own meanings rewrite, remove or clamp.
        const int last = k.channels - 1;
        w.cell(0, 1, 0, 1, 428, 4, 0x34);    // vibrato
        w.cell(0, 2, last, 0, 0, 8, 0x80);   // panning
        w.cell(0, 3, 0, 1, 430, 0, 0x37);    // arpeggio on a period between two notes
        w.cell(0, 4, last, 0, 0, 1, 0);      // a slide of 0
        w.cell(0, 5, 0, 0, 0, 0xC, 80);      // a volume above 64
        w.cell(0, 6, last, 0, 0, 0xE, 0x93); // retrigger
        w.cell(0, 7, 0, 0, 0, 0xE, 0x01);    // the LED filter
        w.cell(0, 8, 0, 0, 0, 0xD, 0x12);    // a break to row 12 in decimal digits
        ConvertOptions classic;
        ASSERT_TRUE(classic.classic) << "classic playback is the default";
        ASSERT_EQ(album_load(player, dir, convert(module_writer_classic_bytes(w, k.tag), classic)), MODULE_LOADED);
        EXPECT_EQ(player.module.channel_count, k.album);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(player.module.header) + MODULE_TAG, 4),
                  std::string(1, k.letter) + "cls");
        for (int row = 0; row < 64; ++row)
            for (int c = 0; c < k.channels; ++c)
                ASSERT_EQ(cell_bytes(player.module.patterns[0], k.album, row, c), cell_bytes(w.patterns[0].data(), k.channels, row, c))
                    << "row " << row << " channel " << c;
        // Only the filter is reported: everything else plays as in a classic tracker.
        ASSERT_EQ(report.effects.size(), 1u);
        EXPECT_EQ(report.effects[0].effect, "E0x filter");
        EXPECT_EQ(report.effects[0].row, 7);
        EXPECT_TRUE(report.classic);
        for (const std::string& c : report.changes) EXPECT_EQ(c.find("decimal"), std::string::npos) << c;
    }
}

// One small module per member of the classic family, read as its tracker wrote it.
TEST_F(ConvertTest, EveryMemberOfTheClassicFamilyIsReadAsItsTrackerWroteIt) {
    struct Cell {
        int pattern, row, channel;
        int effect, param;  // as the converted module holds them
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int channels_in, samples_in;
        const char* change;   // a line of the report's changes, or nullptr for none of the reader's
        const char* warning;  // a warning, or nullptr for none
        std::vector<Cell> cells;
    };
    std::vector<Case> cases;
    {
        // The earliest trackers: 1xy arpeggio, 2xy bends down by x or up by y.
        ModuleWriter w = classic_song(4);
        w.cell(0, 1, 0, 0, 0, 1, 0x37);
        w.cell(0, 2, 1, 0, 0, 2, 0x03);
        w.cell(1, 3, 2, 0, 0, 2, 0x50);
        cases.push_back({"15 samples, earliest effects", module_writer_classic_bytes(w, "", 15), 4, 15,
                         "read as an early 15-sample module (1xy arpeggio, 2xy pitch bend): 3 cells given the later "
                         "numbers 0xy, 1xx and 2xx",
                         nullptr, {{0, 1, 0, 0, 0x37}, {0, 2, 1, 1, 0x03}, {1, 3, 2, 2, 0x05}}});
    }
    {
        // A later 15-sample module: an arpeggio as 0xy says that 1 and 2 are slides.
        ModuleWriter w = classic_song(4);
        w.cell(0, 1, 0, 0, 0, 0, 0x37);
        w.cell(0, 2, 1, 0, 0, 2, 0x03);
        w.cell(0, 3, 2, 0, 0, 1, 0x50);
        cases.push_back({"15 samples, later effects", module_writer_classic_bytes(w, "", 15), 4, 15, nullptr, nullptr,
                         {{0, 1, 0, 0, 0x37}, {0, 2, 1, 2, 0x03}, {0, 3, 2, 1, 0x50}}});
    }
    {
        // An 8-channel module under M.K.: only its size tells.
        ModuleWriter w = classic_song(8);
        w.cell(1, 9, 7, 1, 214, 0xC, 21);
        w.cell(0, 9, 4, 1, 214, 0xA, 0x02);
        cases.push_back({"8 channels under M.K.", module_writer_classic_bytes(w, "M.K."), 8, 31,
                         "read as 8 channels under the tag M.K.: the file's size says so", nullptr,
                         {{1, 9, 7, 0xC, 21}, {0, 9, 4, 0xA, 0x02}}});
    }
    {
        // The same with bytes after its samples, as some trackers leave them.
        ModuleWriter w = classic_song(8);
        w.cell(1, 9, 7, 1, 214, 0xC, 21);
        std::vector<uint8_t> b = module_writer_classic_bytes(w, "M.K.");
        b.resize(b.size() + 100, 0);
        cases.push_back({"8 channels under M.K. with bytes after it", b, 8, 31,
                         "read as 8 channels under the tag M.K.: the file's size says so", nullptr, {{1, 9, 7, 0xC, 21}}});
    }
    {
        // A 4-channel M.K. module with a few bytes after its samples stays 4 channels.
        ModuleWriter w = classic_song(4);
        w.cell(1, 9, 3, 1, 214, 0xC, 21);
        std::vector<uint8_t> b = module_writer_classic_bytes(w, "M.K.");
        b.resize(b.size() + 200, 0x55);
        cases.push_back({"4 channels under M.K. with bytes after it", b, 4, 31, nullptr, nullptr, {{1, 9, 3, 0xC, 21}}});
    }
    {
        // FLT8: each pattern is two 4-channel halves numbered in steps of two.
        ModuleWriter halves = classic_song(4);
        halves.order[1] = 2;
        halves.pattern(3);
        halves.cell(0, 3, 2, 1, 320, 0xC, 11);  // channel 3 of pattern 0
        halves.cell(1, 3, 2, 1, 320, 0xC, 22);  // channel 7 of pattern 0
        halves.cell(3, 7, 3, 1, 320, 0xC, 44);  // channel 8 of pattern 1
        cases.push_back({"FLT8 paired patterns", module_writer_classic_bytes(halves, "FLT8"), 8, 31, nullptr, nullptr,
                         {{0, 3, 2, 0xC, 11}, {0, 3, 6, 0xC, 22}, {1, 7, 7, 0xC, 44}}});
    }
    {
        // CD81: eight channels in one plain pattern.
        ModuleWriter w = classic_song(8);
        w.cell(1, 63, 6, 1, 214, 0xC, 17);
        cases.push_back({"CD81", module_writer_classic_bytes(w, "CD81"), 8, 31, nullptr, nullptr, {{1, 63, 6, 0xC, 17}}});
    }
    {
        // Cut inside the second pattern: its rest and the samples are silence.
        ModuleWriter w = classic_song(4);
        w.cell(1, 1, 0, 1, 214, 0xC, 9);
        w.cell(1, 40, 0, 1, 214, 0xC, 10);
        std::vector<uint8_t> b = module_writer_classic_bytes(w, "M.K.");
        const size_t keep = 1084 + 1024 + 20 * 16;
        const size_t missing = b.size() - keep;
        b.resize(keep);
        static std::string warning;
        warning = "the file ends " + std::to_string(missing) + " bytes early; the missing pattern and sample bytes are 0";
        cases.push_back({"cut in a pattern", b, 4, 31, nullptr, warning.c_str(), {{1, 1, 0, 0xC, 9}, {1, 40, 0, 0, 0}}});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ClassicModule m;
        std::string what, error;
        ASSERT_EQ(classic_read(k.bytes, &m, &what), CLASSIC_OK) << what;
        ModuleWriter out;
        ASSERT_TRUE(module_convert(m, ConvertOptions{}, &out, &report, &error)) << error;
        EXPECT_EQ(report.channels_in, k.channels_in);
        EXPECT_EQ(report.samples_in, k.samples_in);
        int reader_changes = 0;
        for (const std::string& c : report.changes) reader_changes += c.find("read ") == 0;
        if (k.change) {
            EXPECT_NE(std::find(report.changes.begin(), report.changes.end(), k.change), report.changes.end())
                << (report.changes.empty() ? "no changes" : report.changes[0]);
        } else {
            EXPECT_EQ(reader_changes, 0);
        }
        if (k.warning) {
            ASSERT_EQ(report.warnings.size(), 1u);
            EXPECT_EQ(report.warnings[0], k.warning);
        } else {
            EXPECT_TRUE(report.warnings.empty()) << report.warnings[0];
        }
        ASSERT_EQ(album_load(player, dir, out.bytes()), MODULE_LOADED);
        for (const Cell& c : k.cells) {
            SCOPED_TRACE("pattern " + std::to_string(c.pattern) + " row " + std::to_string(c.row));
            std::vector<uint8_t> got = cell_bytes(player.module.patterns[c.pattern], player.module.channel_count, c.row, c.channel);
            EXPECT_EQ(got[2] & 15, c.effect);
            EXPECT_EQ(got[3], c.param);
        }
    }
}

TEST_F(ConvertTest, EarlyLoopStartsInBytesAndShortSamplesAreReadAsWritten) {
    ModuleWriter w = classic_song(4);
    // A loop start in bytes (1200 = word 600) that in words would run past the sample's end; and
    // one in words that fits.
    w.samples[1] = writer_raw_sample(1000, [](size_t k) { return int(k & 0x3F); });
    w.samples[1].loop_start_words = 1200;
    w.samples[1].loop_length_words = 400;
    w.samples[2] = writer_raw_sample(1000, [](size_t k) { return int(k & 0x1F); });
    w.samples[2].loop_start_words = 500;
    w.samples[2].loop_length_words = 400;
    std::vector<uint8_t> b = module_writer_classic_bytes(w, "", 15);
    // Cut 300 bytes into the last sample: those are silence.
    b.resize(b.size() - 300);
    ASSERT_EQ(album_load(player, dir, convert(b, ConvertOptions{})), MODULE_LOADED);
    EXPECT_EQ(module_sample_loop_start(module_sample_header(player.module.header, 1)), 1200);
    EXPECT_EQ(module_sample_loop_length(module_sample_header(player.module.header, 1)), 800);
    EXPECT_EQ(module_sample_loop_start(module_sample_header(player.module.header, 2)), 1000);
    EXPECT_EQ(report.changes, std::vector<std::string>{"the loop start of 1 sample(s) read in bytes, as the 15-sample trackers wrote it"});
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_NE(report.warnings[0].find("ends 300 bytes early"), std::string::npos);
    EXPECT_EQ(player.module.samples[2][1699], int8_t(1699 & 0x1F));
    EXPECT_EQ(player.module.samples[2][1700], 0);
    EXPECT_EQ(player.module.samples[2][1999], 0);
}

// A classic header over pattern bytes that no tracker writes: a packed module's.
std::vector<uint8_t> packed_under_tag(const char tag[4], int channels) {
    ModuleWriter w = classic_song(channels);
    uint32_t seed = 12345;
    for (auto& p : w.patterns)
        for (uint8_t& byte : p) byte = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    return module_writer_classic_bytes(w, tag);
}

TEST_F(ConvertTest, PackedFormatsAreRefusedByNameEvenUnderAClassicTag) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    auto prefixed = [](const char* magic, size_t n) {
        std::vector<uint8_t> b = module_writer_classic_bytes(classic_song(4), "M.K.");
        std::memcpy(b.data(), magic, n);  // over the title: the tag at 1080 stays
        return b;
    };
    std::vector<uint8_t> prorunner = module_writer_classic_bytes(classic_song(4), "SNT.");
    // Unic Tracker: the classic header and M.K., then patterns of 64 rows of 4 three-byte cells
    // (a note number 1 to 36 with the sample's high bit as bit 6, the sample's low bits and the
    // effect, the parameter), then the samples.
    const std::vector<uint8_t> plain = module_writer_classic_bytes(classic_song(4), "M.K.");
    std::vector<uint8_t> unic(plain.begin(), plain.begin() + 1084);
    for (int pattern = 0; pattern < 2; ++pattern)
        for (int cell = 0; cell < 256; ++cell) {
            const bool note = (cell + pattern) % 3 != 0;
            unic.push_back(note ? uint8_t(1 + (cell * 5) % 36) : 0);
            unic.push_back(note ? 0x1C : 0);
            unic.push_back(note ? uint8_t(cell % 64) : 0);
        }
    unic.insert(unic.end(), plain.begin() + 1084 + 2 * 1024, plain.end());
    const Case cases[] = {
        {"pp20.mod", prefixed("PP20", 4), "a packed file (PP20)"},
        {"xpk.mod", prefixed("XPKF", 4), "a packed file (XPK)"},
        {"crunch.mod", prefixed("CrM!", 4), "Crunch-Mania"},
        {"zip.mod", prefixed("PK\x03\x04", 4), "a ZIP archive"},
        {"gz.mod", prefixed("\x1F\x8B\x08", 3), "a gzip file"},
        {"mmcmp.mod", prefixed("ziRCONia", 8), "MMCMP"},
        {"p61.mod", prefixed("P61A", 4), "a packed module (The Player 6)"},
        {"prorunner.mod", prorunner, "a packed module (ProRunner 1)"},
        {"unic.mod", unic, "a packed module (Unic Tracker: 3-byte cells)"},
        {"packed-mk.mod", packed_under_tag("M.K.", 4),
         "a packed module (its pattern data is not a plain module's, though it carries the tag 'M.K.')"},
        {"packed-8chn.mod", packed_under_tag("8CHN", 8), "though it carries the tag '8CHN'"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        write_bytes(dir.file(k.name), k.bytes);
        ToolRun r = run_tarvik(dir, "convert '" + dir.file(k.name) + "' -o '" + dir.file("out.mdsq") + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("not a classic module"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.mdsq")));
    }
    // A plain module with a few cells no tracker plays is still a module.
    ModuleWriter odd = classic_song(4);
    for (int r = 0; r < 10; ++r) odd.cell(0, r, 1, 40, 4000, 0, 0);
    write_bytes(dir.file("odd.mod"), module_writer_classic_bytes(odd, "M.K."));
    EXPECT_EQ(run_tarvik(dir, "convert '" + dir.file("odd.mod") + "' -o '" + dir.file("odd.mdsq") + "'").status, 0);
}

TEST_F(ConvertTest, ClassicIsTheDefaultAndClassicNoKeepsTheAlbumsEffects) {
    ModuleWriter w = classic_song(4);
    w.cell(0, 2, 3, 0, 0, 4, 0x34);    // vibrato
    w.cell(0, 5, 1, 0, 0, 0xE, 0x01);  // the LED filter
    w.cell(1, 6, 0, 0, 0, 0xD, 0x12);  // a break to row 12
    std::vector<uint8_t> classic = module_writer_classic_bytes(w, "M.K.");
    write_bytes(dir.file("in.mod"), classic);
    struct Case {
        const char* option;
        ConvertOptions options;
        const char* playback;
        const char* json;
        std::vector<std::string> effects;
    };
    const Case cases[] = {
        {"", ConvertOptions{}, "playback: classic", "\"classic\": true", {"E0x filter"}},
        {"--classic=yes", ConvertOptions{}, "playback: classic", "\"classic\": true", {"E0x filter"}},
        {"--classic=no", album_effects(), "playback: the album's own effects", "\"classic\": false",
         {"4xy vibrato", "E0x filter"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.option);
        std::filesystem::remove(dir.file("out.mdsq"));
        ToolRun r = run_tarvik(dir, "convert '" + dir.file("in.mod") + "' -o '" + dir.file("out.mdsq") + "' --json " + k.option);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(k.playback), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(k.json), std::string::npos) << r.out;
        // The tool writes what the library makes with the same options.
        EXPECT_TRUE(read_file(dir.file("out.mdsq")) == std::string(reinterpret_cast<const char*>(convert(classic, k.options).data()),
                                                                   convert(classic, k.options).size()));
        std::vector<std::string> effects;
        for (const EffectNote& e : report.effects) effects.push_back(e.effect);
        EXPECT_EQ(effects, k.effects);
    }
    ToolRun bad = run_tarvik(dir, "convert '" + dir.file("in.mod") + "' -o '" + dir.file("bad.mdsq") + "' --classic=maybe");
    EXPECT_EQ(bad.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.mdsq")));
}

TEST_F(ConvertTest, ClassicLengthFollowsTheClassicRulesLikeLibxmp) {
    struct Case {
        const char* name;
        void (*edit)(ModuleWriter&);
        bool no_loop = false;
    };
    const Case cases[] = {
        {"decimal break", [](ModuleWriter& w) { w.cell(0, 10, 1, 0, 0, 0xD, 0x25); }},
        {"jump then break", [](ModuleWriter& w) {
             w.song_length = 3;
             w.order[2] = 2;
             w.pattern(2);
             w.cell(0, 10, 0, 0, 0, 0xB, 2);
             w.cell(0, 10, 2, 0, 0, 0xD, 0x40);  // row 40 of entry 2
         }},
        {"break then jump", [](ModuleWriter& w) {
             w.song_length = 3;
             w.order[2] = 2;
             w.pattern(2);
             w.cell(0, 10, 0, 0, 0, 0xD, 0x40);
             w.cell(0, 10, 2, 0, 0, 0xB, 2);
         }},
        {"pattern delay", [](ModuleWriter& w) {
             w.cell(0, 4, 0, 0, 0, 0xE, 0xE3);
             w.cell(0, 9, 1, 0, 0, 0xF, 3);
             w.cell(0, 9, 2, 0, 0, 0xE, 0xE2);
         }},
        {"pattern loop", [](ModuleWriter& w) {
             w.cell(0, 8, 1, 0, 0, 0xE, 0x60);
             w.cell(0, 11, 1, 0, 0, 0xE, 0x62);  // rows 8 to 11 three times
             w.cell(1, 0, 2, 0, 0, 0xE, 0x60);
             w.cell(1, 3, 2, 0, 0, 0xE, 0x61);
         }},
        // Classic playback ends these where libxmp stops, with no ending of their own; --no-loop
        // changes nothing. (A break on a pattern delay's row skips the row it names, as the classic
        // tracker and openmpt123 do and libxmp does not: tests/authoring/song_length_test.cpp.)
        {"a jump back", [](ModuleWriter& w) { w.cell(1, 40, 2, 0, 0, 0xB, 0); }},
        {"a jump back with --no-loop", [](ModuleWriter& w) { w.cell(1, 40, 2, 0, 0, 0xB, 0); }, true},
        {"a break at the last entry", [](ModuleWriter& w) { w.cell(1, 30, 3, 0, 0, 0xD, 0x10); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ModuleWriter w = classic_song(4);
        k.edit(w);
        std::vector<uint8_t> classic = module_writer_classic_bytes(w, "M.K.");
        ClassicModule m;
        std::string what, error;
        ASSERT_EQ(classic_read(classic, &m, &what), CLASSIC_OK) << what;
        ModuleWriter out;
        ConvertOptions options;
        options.no_loop = k.no_loop;
        ASSERT_TRUE(module_convert(m, options, &out, &report, &error)) << error;
        const Timing xmp = xmp_timing(classic);
        const SongWalk walk = module_song_walk(out);
        EXPECT_EQ(walk_difference(walk, xmp), "");
        EXPECT_FALSE(report.loops_forever);
        EXPECT_NEAR(report.seconds * 1000, xmp.length_ms, 20) << "the report's length is where libxmp stops";
        EXPECT_EQ(report.seconds, double(walk.end_frame) / 44100.0);
        EXPECT_EQ(out.song_length, m.song_length) << "no ending added";
        // A classic player plays no entry past the song's length.
        for (const auto& p : out.patterns)
            for (size_t c = 0; c < p.size(); c += 4)
                if ((p[c + 2] & 15) == 0xB) {
                    EXPECT_LT(p[c + 3], out.song_length);
                }
    }
}

}  // namespace

// The album tells the desktop how long a song plays (player_song_frames, on a player that borrows
// the module): the same end as the tools' walk, for songs that end, loop, stall and for classic
// playback; the module's own player and its samples are left as they were.
TEST_F(ConvertTest, ThePlayersSongLengthIsTheToolsWalk) {
    struct Case {
        const char* name;
        bool classic;
        void (*edit)(ModuleWriter&);
    };
    const Case cases[] = {
        {"album: plays to its last row", false, [](ModuleWriter&) {}},
        {"album: speed and tempo", false, [](ModuleWriter& w) {
             w.cell(0, 3, 1, 0, 0, 0xF, 3);
             w.cell(1, 5, 1, 0, 0, 0xF, 150);
         }},
        {"album: a break", false, [](ModuleWriter& w) { w.cell(0, 10, 1, 0, 0, 0xD, 0x20); }},
        {"album: a jump back loops", false, [](ModuleWriter& w) { w.cell(1, 40, 2, 0, 0, 0xB, 0); }},
        {"album: speed 0 stalls", false, [](ModuleWriter& w) { w.cell(0, 12, 1, 0, 0, 0xF, 0); }},
        {"classic: plays to its last row", true, [](ModuleWriter&) {}},
        {"classic: a pattern loop and an invert loop", true, [](ModuleWriter& w) {
             w.cell(0, 8, 1, 0, 0, 0xE, 0x60);
             w.cell(0, 11, 1, 0, 0, 0xE, 0x62);
             w.cell(0, 1, 0, 0, 0, 0xE, 0xFF);
         }},
        {"classic: a jump back ends where it would repeat", true, [](ModuleWriter& w) { w.cell(1, 40, 2, 0, 0, 0xB, 0); }},
    };
    auto walker = std::make_unique<Player>();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ModuleWriter w = classic_song(4);
        k.edit(w);
        if (k.classic) std::memcpy(w.tag + 1, MODULE_CLASSIC_MARK, 3);
        const SongWalk walk = k.classic ? module_classic_walk(w, false) : module_song_walk(w);
        ASSERT_EQ(album_load(player, dir, w.bytes()), MODULE_LOADED);
        std::vector<int8_t> sample(player.module.samples[0], player.module.samples[0] + 800);
        const int64_t frames = player_song_frames(player.module, walker.get(), SONG_WALK_MAX_FRAMES);
        if (walk.ends) {
            EXPECT_EQ(frames, int64_t(walk.end_frame));
        } else {
            EXPECT_EQ(frames, -1);
        }
        EXPECT_EQ(player.state.load(), 0);
        EXPECT_EQ(std::vector<int8_t>(player.module.samples[0], player.module.samples[0] + 800), sample);
        EXPECT_EQ(walker->module.patterns[0], nullptr) << "nothing borrowed is kept";
    }
}

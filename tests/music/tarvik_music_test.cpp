// tarvik_music_test.cpp -- `tarvik info` and `tarvik render` run as a program: the table and the
// JSON, the rendered samples against the player in this process, the channels as stems, exit
// codes and the output file that appears only when complete.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "tests/music/module_writer.h"
#include "tests/support/run_tarvik.h"

namespace {

// Checks the command line program from outside: small_song builds a module in memory, a test
// writes it to its own temporary folder, run_tarvik runs a command on it, and the test inspects
// exit status, both output streams and the files left behind. The render test also plays the
// module in this process and compares the bytes. Several tests rely on the song's exact contents,
// such as its silent fourth channel and its loop, so a change to small_song must be carried into
// their expected values.
ModuleWriter small_song() {
    ModuleWriter w;
    w.title = "tiny song";
    w.echo_delay = 4;
    w.echo_level = 60;
    w.song_length = 2;
    w.order[0] = 0;
    w.order[1] = 1;
    w.samples[0] = writer_raw_sample(300, [](size_t k) { return (k * 7) & 0x7F; });
    w.samples[0].name = "@CW@ lead";
    w.samples[0].echo_send_byte = 20;
    w.samples[0].loop_start_words = 100;
    w.samples[0].loop_length_words = 200;
    w.samples[0].finetune = 3;
    w.samples[0].volume = 50;
    w.samples[2] = writer_raw_sample(50, [](size_t k) { return k & 0x3F; });
    w.samples[2].name = "bass";
    w.cell(0, 0, 0, 1, 428, 15, 2);
    w.cell(0, 8, 1, 3, 214, 0, 0);
    w.cell(1, 4, 2, 1, 856, 0, 0);
    return w;
}

TEST(TarvikMusic, InfoShowsTheModuleAsATableAndAsJson) {
    WriterTempDir dir;
    small_song().write(dir.file("song.mdsq"));
    // Paths are put in single quotes inside the argument string, so that each stays one argument.
    ToolRun text = run_tarvik(dir, "info '" + dir.file("song.mdsq") + "'");
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* want : {"title:           tiny song", "channels:        4", "song length:     2",
                             "order table:     0 1", "highest pattern: 1", "delay 4 ticks, level 60"}) {
        EXPECT_NE(text.out.find(want), std::string::npos) << want << "\n" << text.out;
    }
    EXPECT_NE(text.out.find("@CW@ lead"), std::string::npos);
    // The spaces matter: in the name the letters stand between at signs, so this matches only a
    // separate column with the decoded flags.
    EXPECT_NE(text.out.find(" CW "), std::string::npos);

    ToolRun json = run_tarvik(dir, "info --json '" + dir.file("song.mdsq") + "'");
    ASSERT_EQ(json.status, 0) << json.err;
    // Lengths are reported in bytes while the writer takes words: 300 words give length 600, and
    // the loop of 200 words from word 100 gives loop_start 200 and loop_length 400.
    for (const char* want : {"\"channels\": 4", "\"song_length\": 2", "\"order_table\": [0, 1]",
                             "\"echo_delay\": 4", "\"echo_level\": 60",
                             "{\"number\": 1, \"name\": \"@CW@ lead\", \"flags\": \"CW\", \"echo_send\": 20, "
                             "\"length\": 600, \"loop_start\": 200, \"loop_length\": 400, \"finetune\": 3, "
                             "\"volume\": 50, \"data\": \"raw\"}"}) {
        EXPECT_NE(json.out.find(want), std::string::npos) << want << "\n" << json.out;
    }
}

// The playback a module gets: classic for the mark in tag bytes 1 to 3, the album's otherwise.
TEST(TarvikMusic, InfoNamesThePlayback) {
    struct Case {
        char tag[5];
        const char* playback;
    };
    // The mark is the lower-case cls after any first byte, shown here with M and 8; the upper-case
    // MCLS must stay with the album's playback.
    const Case cases[] = {{"M.K.", "album"}, {"Mcls", "classic"}, {"8cls", "classic"}, {"MCLS", "album"}};
    WriterTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ModuleWriter w = small_song();
        // Four bytes are copied because the tag has no terminator in the module; the fifth byte of
        // Case::tag only ends the C string for SCOPED_TRACE.
        std::memcpy(w.tag, c.tag, 4);
        w.write(dir.file("song.mdsq"));
        ToolRun text = run_tarvik(dir, "info '" + dir.file("song.mdsq") + "'");
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find(std::string("playback:        ") + c.playback + "\n"), std::string::npos) << text.out;
        ToolRun json = run_tarvik(dir, "info --json '" + dir.file("song.mdsq") + "'");
        EXPECT_NE(json.out.find(std::string("\"playback\": \"") + c.playback + "\""), std::string::npos) << json.out;
    }
}

TEST(TarvikMusic, RenderWritesWhatThePlayerPlays) {
    WriterTempDir dir;
    small_song().write(dir.file("song.mdsq"));
    // No --volume is given, so the comparison with a player at 50 also pins the default. The block
    // size must equal the one used below, since the output is made of whole blocks.
    ToolRun raw = run_tarvik(dir, "render '" + dir.file("song.mdsq") + "' -o '" + dir.file("out.raw") + "' --block 1000");
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(raw.err, "");  // no progress bar when stderr is not a terminal
    std::string bytes = read_file(dir.file("out.raw"));

    // The same in this process: a fresh player at volume 50, blocks of 1000 until it stops.
    auto owned = std::make_unique<Player>();
    Player& player = *owned;
    player_init(&player);
    player.master_volume = 50;
    ASSERT_EQ(player_load_file(&player, dir.file("song.mdsq").c_str()), MODULE_LOADED);
    player_start(&player);
    std::vector<int16_t> want;
    while (true) {
        std::vector<int16_t> block(2000, 0);
        mixer_render(&player, block.data(), 1000);
        // The block is kept before the state is checked, because the mixer clears the state only
        // after filling the block in which the song ends. Leaving first would lose that last
        // block.
        want.insert(want.end(), block.begin(), block.end());
        if (player.state.load() == 0) break;
    }
    player_shutdown(&player);
    // The sizes must match before the memcmp, which reads bytes.size() bytes from both buffers.
    ASSERT_EQ(bytes.size(), want.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), want.data(), bytes.size()), 0);

    ToolRun wav = run_tarvik(dir, "render '" + dir.file("song.mdsq") + "' -o '" + dir.file("out.wav") +
                                  "' --block 1000 --volume 80");
    ASSERT_EQ(wav.status, 0) << wav.err;
    std::string w = read_file(dir.file("out.wav"));
    // Volume changes the samples but not their number, so the WAV is the raw file's size plus a
    // 44-byte header. The header's last field, at offset 40, holds the size of the sample data.
    ASSERT_EQ(w.size(), 44 + bytes.size());
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    uint32_t data_size;
    std::memcpy(&data_size, w.data() + 40, 4);
    EXPECT_EQ(data_size, bytes.size());
    EXPECT_NE(w.compare(44, std::string::npos, bytes), 0);  // louder than at volume 50
}

TEST(TarvikMusic, RenderStopsAfterTheBlockThatReachesTheLimit) {
    WriterTempDir dir;
    small_song().write(dir.file("song.mdsq"));
    ToolRun r = run_tarvik(dir, "render '" + dir.file("song.mdsq") + "' -o '" + dir.file("out.raw") +
                                "' --max-seconds 0.5 --block 8192");
    ASSERT_EQ(r.status, 0) << r.err;
    // At 44100 frames a second the limit is 22050 frames. Two blocks give 16384, so a third is
    // needed, for 24576 frames of 4 bytes each. The song has to outlast the limit, or its own end
    // would stop the render first.
    EXPECT_EQ(read_file(dir.file("out.raw")).size(), 3u * 8192 * 4);  // 22050 frames: three blocks
}

// Returns the samples after the 44-byte header, left and right interleaved. A file shorter than
// the header gives an empty vector, which the callers' checks on emptiness and size turn into a
// failure.
std::vector<int16_t> wav_samples(const std::string& path) {
    const std::string w = read_file(path);
    if (w.size() < 44) return {};
    std::vector<int16_t> v((w.size() - 44) / 2);
    std::memcpy(v.data(), w.data() + 44, v.size() * 2);
    return v;
}

// --stems: one WAV a channel, the channel alone through the same mixer with its own echo. The
// stems add up to the full mix within each stem's rounding (its master gain's and its echo's
// step), the full mix is the plain render's, and a channel that plays nothing is silent.
TEST(TarvikMusic, StemsAddUpToTheFullMix) {
    WriterTempDir dir;
    small_song().write(dir.file("song.mdsq"));
    const std::string song = "'" + dir.file("song.mdsq") + "'";
    ToolRun plain = run_tarvik(dir, "render " + song + " -o '" + dir.file("plain.wav") + "' --block 1000");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ToolRun r = run_tarvik(dir, "render " + song + " --stems '" + dir.file("stems") + "' --block 1000");
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary files into the test
    // log.
    EXPECT_TRUE(read_file(dir.file("stems/mix.wav")) == read_file(dir.file("plain.wav")));

    const std::vector<int16_t> mix = wav_samples(dir.file("stems/mix.wav"));
    ASSERT_FALSE(mix.empty());
    std::vector<std::vector<int16_t>> stems;
    for (const char* name : {"01", "02", "03", "04"}) {
        stems.push_back(wav_samples(dir.file("stems/" + std::string(name) + ".wav")));
        // Equal lengths are a precondition of the sum below, which indexes every stem with the
        // mix's k.
        ASSERT_EQ(stems.back().size(), mix.size()) << name;
    }
    EXPECT_FALSE(file_exists(dir.file("stems/05.wav")));
    int worst = 0;
    for (size_t k = 0; k < mix.size(); ++k) {
        int sum = 0;
        for (const auto& stem : stems) sum += stem[k];
        worst = std::max(worst, std::abs(sum - mix[k]));
    }
    // The bound is 2 per stem, so 8 for four channels. It holds only while the mix stays clear of
    // the output clamp: a clipped mix would no longer equal the sum of its parts.
    EXPECT_LE(worst, 2 * int(stems.size()));
    // Channels 1 to 3 play (the first and third with the echo), the fourth never does.
    for (size_t c = 0; c < stems.size(); ++c) {
        const bool sounds = std::any_of(stems[c].begin(), stems[c].end(), [](int16_t v) { return v != 0; });
        EXPECT_EQ(sounds, c < 3) << "channel " << c + 1;
        // A stem equal to the mix would mean that the other channels were not left out.
        EXPECT_FALSE(stems[c] == mix) << "channel " << c + 1;
    }

    // With -o the full mix goes there and the folder holds only the channels.
    ToolRun both = run_tarvik(dir, "render " + song + " -o '" + dir.file("both.wav") + "' --stems '" +
                                       dir.file("again") + "' --block 1000");
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_TRUE(read_file(dir.file("both.wav")) == read_file(dir.file("plain.wav")));
    EXPECT_FALSE(file_exists(dir.file("again/mix.wav")));
    // Sending the mix elsewhere must not alter the stems, so the first channel has to match the
    // earlier run byte for byte.
    EXPECT_TRUE(read_file(dir.file("again/01.wav")) == read_file(dir.file("stems/01.wav")));

    // A --stems that names a file, or nothing, is a usage error.
    write_file(dir.file("a-file"), "x");
    // Each argument brings its own quotes, so the second case passes an empty folder name and not
    // a missing one.
    for (const std::string& stems_arg : {std::string("'") + dir.file("a-file") + "'", std::string("''")}) {
        ToolRun bad = run_tarvik(dir, "render " + song + " --stems " + stems_arg);
        EXPECT_EQ(bad.status, 2) << stems_arg;
    }
}

TEST(TarvikMusic, ErrorsAndExitCodes) {
    WriterTempDir dir;
    ModuleWriter bad = small_song();
    // samples[2] is sample 3 in messages, as numbering there starts at 1. Its block is marked type
    // 1 but filled with 80 equal bytes, and the cases below expect it to be refused.
    bad.samples[2].type = 1;
    bad.samples[2].data.assign(80, 'q');
    bad.write(dir.file("bad.mdsq"));
    ModuleWriter none = small_song();
    none.marker = false;
    none.write(dir.file("none.mdsq"));
    small_song().write(dir.file("song.mdsq"));

    struct Case {
        std::string args;
        int status;
        const char* message;  // in stderr
    };
    // Status 2 covers wrong usage, a file that cannot be opened and one without the marker; 65 is
    // for a module that is found but whose sample data is bad.
    const Case cases[] = {
        {"render '" + dir.file("missing.mdsq") + "' -o '" + dir.file("o.wav") + "'", 2, "missing.mdsq"},
        {"render '" + dir.file("none.mdsq") + "' -o '" + dir.file("o.wav") + "'", 2, "no marker"},
        {"render '" + dir.file("bad.mdsq") + "' -o '" + dir.file("o.wav") + "'", 65, "sample 3"},
        {"info '" + dir.file("bad.mdsq") + "'", 65, "bad.mdsq"},
        {"info '" + dir.file("missing.mdsq") + "'", 2, "cannot open"},
        {"render '" + dir.file("song.mdsq") + "' -o '" + dir.file("o.mp3") + "'", 2, ".wav or .raw"},
        {"render '" + dir.file("song.mdsq") + "' -o '" + dir.file("o.wav") + "' --block 0", 2, "--block"},
        {"render '" + dir.file("song.mdsq") + "'", 2, "usage"},
        {"info", 2, "usage"},
    };
    for (const Case& c : cases) {
        ToolRun r = run_tarvik(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        // All cases share one folder, so this holds only while no case renders successfully to
        // o.wav. Together with the count of temporaries it shows that a failed run leaves neither
        // a partial output nor its working file.
        EXPECT_FALSE(std::filesystem::exists(dir.file("o.wav"))) << c.args;
        EXPECT_EQ(temporaries_in(dir.path), 0) << c.args;
    }
    // Help that was asked for is a success and goes to stdout, whereas the usage errors above are
    // looked for in stderr.
    for (const char* help : {"info --help", "render --help"}) {
        ToolRun r = run_tarvik(dir, help);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("usage: tarvik"), std::string::npos);
    }
}

}  // namespace

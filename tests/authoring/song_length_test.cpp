// song_length_test.cpp -- where a classic song ends, one computation for every tool: small classic
// modules made here, each converted with `tarvik convert`, checked in a copy of the demo album with
// `tarvik check` and rendered with `tarvik render`; the three lengths agree to the frame and with
// openmpt123's (the song's length it reports, and its render, which rings on for 0.1 s past it).
// The render sounds like openmpt123's too (tests/support/similarity.h), so that the rows played
// are the reference's, not only their number. Skipped without openmpt123 (.ci/deps.sh installs
// it). With SONG_LENGTH_KEEP=DIR in the environment, each case's files are kept in DIR/NAME.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "music/classic.h"
#include "music/mixer.h"
#include "music/player.h"
#include "tests/music/module_writer.h"
#include "tests/support/run_tarvik.h"
#include "tests/support/similarity.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string k_album = std::string(TARVIK_BUILD_DIR) + "/album";

constexpr int C2 = 428, E2 = 339, G2 = 285, C3 = 214;

// A looped sine of 32 bytes a cycle.
WriterSample sine_sample() {
    WriterSample s = writer_raw_sample(64, [](size_t k) {
        return int(std::lround(100 * std::sin(2 * M_PI * double(k % 32) / 32)));
    });
    s.loop_length_words = s.length_words;
    return s;
}

// A song of `patterns` patterns played in order, each row of which plays a note in channel 0, its
// pitch from the pattern and the row (so that a row played out of turn is heard). The other
// samples have a loop of one word, as the classic tracker writes them. Channel 3 sets the tempo to
// the 125 it is: openmpt123 reads a module with no effect that the first classic trackers lacked
// as one of theirs, whose breaks ignore their row.
ModuleWriter song(int patterns) {
    ModuleWriter w;
    w.title = "song length";
    w.samples[0] = sine_sample();
    for (WriterSample& sample : w.samples)
        if (sample.loop_length_words == 0) sample.loop_length_words = 1;
    w.song_length = uint8_t(patterns);
    const int notes[] = {C2, E2, G2, C3, G2, E2, 254, 320};
    for (int p = 0; p < patterns; ++p) {
        w.order[p] = uint8_t(p);
        for (int r = 0; r < 64; ++r) w.cell(size_t(p), r, 0, 1, notes[(p * 3 + r) % 8], 0, 0);
    }
    w.cell(0, 0, 3, 0, 0, 0xF, 125);
    return w;
}

// The cell of channel c on row r of pattern n: an effect and its parameter, the note kept.
void effect(ModuleWriter& w, size_t n, int r, int c, int e, int x) {
    uint8_t* p = w.pattern(n).data() + (size_t(r) * w.channels + c) * 4;
    p[2] = uint8_t((p[2] & 0xF0) | e);
    p[3] = uint8_t(x);
}

// The module of the hostile reports: one sample of one word, one pattern at speed 1 whose channel
// 0 plays `second` on row 1 and `third` on row 2 (nothing when 0).
ModuleWriter hostile_module(int first_effect, int first_param, int second, int third) {
    ModuleWriter w;
    w.title = "";
    w.samples[0].length_words = 1;
    w.samples[0].loop_length_words = 1;
    w.samples[0].data = {0, 0};
    w.pattern(0);
    w.cell(0, 0, 0, 1, C2, first_effect, first_param);
    if (second) w.cell(0, 1, 0, 0, 0, second >> 8, second & 0xFF);
    if (third) w.cell(0, 2, 0, 0, 0, third >> 8, third & 0xFF);
    return w;
}

struct LengthCase {
    const char* name;
    std::function<ModuleWriter()> build;
};

const LengthCase k_cases[] = {
    {"plain_song", [] { return song(2); }},
    {"pattern_loop",
     [] {
         ModuleWriter w = song(2);
         effect(w, 0, 8, 1, 0xE, 0x60);
         effect(w, 0, 11, 1, 0xE, 0x62);  // rows 8 to 11 three times
         return w;
     }},
    {"break_into_a_pattern_loop",
     [] {
         ModuleWriter w = song(2);
         effect(w, 0, 10, 1, 0xD, 0x05);  // into row 5, past the loop's start at row 2
         effect(w, 1, 2, 1, 0xE, 0x60);
         effect(w, 1, 8, 1, 0xE, 0x62);
         return w;
     }},
    {"break_out_of_a_pattern_loop",  // on the loop's row: it goes back first, then breaks
     [] {
         ModuleWriter w = song(2);
         effect(w, 0, 4, 1, 0xE, 0x60);
         effect(w, 0, 8, 1, 0xE, 0x62);
         effect(w, 0, 8, 2, 0xD, 0x10);
         return w;
     }},
    {"jump_back_from_inside_a_pattern_loop",
     [] {
         ModuleWriter w = song(2);
         effect(w, 1, 4, 1, 0xE, 0x60);
         effect(w, 1, 8, 1, 0xE, 0x63);
         effect(w, 1, 6, 2, 0xB, 0x00);
         return w;
     }},
    {"loops_in_several_channels_on_one_row",
     [] {
         ModuleWriter w = song(2);
         effect(w, 0, 4, 1, 0xE, 0x60);
         effect(w, 0, 2, 2, 0xE, 0x60);
         effect(w, 0, 8, 1, 0xE, 0x62);
         effect(w, 0, 8, 2, 0xE, 0x63);
         return w;
     }},
    {"loops_within_loops",
     [] {
         ModuleWriter w = song(2);
         effect(w, 0, 4, 2, 0xE, 0x60);
         effect(w, 0, 8, 1, 0xE, 0x60);
         effect(w, 0, 11, 1, 0xE, 0x62);
         effect(w, 0, 15, 2, 0xE, 0x62);
         return w;
     }},
    {"loop_start_in_a_channel_that_never_loops",  // ends where the song wraps, as ever
     [] {
         ModuleWriter w = song(2);
         effect(w, 1, 16, 2, 0xE, 0x60);
         return w;
     }},
    {"loop_start_kept_into_the_next_pattern",  // the counter it leaves plays the song twice
     [] {
         ModuleWriter w = song(2);
         effect(w, 0, 10, 1, 0xE, 0x60);
         effect(w, 1, 5, 1, 0xE, 0x61);
         return w;
     }},
    {"jump_to_the_start_with_a_break",  // to row 16 of order 0, not the end
     [] {
         ModuleWriter w = song(2);
         effect(w, 0, 1, 1, 0xB, 0x00);
         effect(w, 0, 1, 2, 0xD, 0x16);
         return w;
     }},
    {"break_then_jump_to_the_start",  // the jump takes row 0: played, the end
     [] {
         ModuleWriter w = song(2);
         effect(w, 0, 1, 1, 0xD, 0x16);
         effect(w, 0, 1, 2, 0xB, 0x00);
         return w;
     }},
    {"break_past_row_63",  // row 70 is row 0 of the next entry
     [] {
         ModuleWriter w = song(2);
         effect(w, 0, 10, 1, 0xD, 0x70);
         return w;
     }},
    {"break_on_a_pattern_delays_row",  // the row it names is skipped
     [] {
         ModuleWriter w = song(2);
         effect(w, 0, 20, 1, 0xE, 0xE2);
         effect(w, 0, 20, 2, 0xD, 0x05);
         return w;
     }},
    {"speed_0_is_ignored",
     [] {
         ModuleWriter w = song(2);
         effect(w, 0, 10, 1, 0xF, 0x00);
         return w;
     }},
    {"speed_0_with_all_128_entries",  // no room for an ending would be needed: none is
     [] {
         ModuleWriter w = song(1);
         w.song_length = 128;
         effect(w, 0, 0, 1, 0xD, 0x00);  // each entry plays one row
         effect(w, 0, 0, 2, 0xF, 0x00);
         return w;
     }},
    {"pattern_delay_on_the_last_row",
     [] {
         ModuleWriter w = song(2);
         effect(w, 1, 63, 1, 0xE, 0xEF);
         return w;
     }},
    {"jump_to_itself", [] { return hostile_module(0xB, 0x00, 0, 0); }},
    {"self_rearming_loop_at_speed_1", [] { return hostile_module(0xF, 1, 0xE61, 0xE61); }},
    {"self_rearming_loops_in_two_channels",
     [] {
         ModuleWriter w = song(1);
         effect(w, 0, 1, 1, 0xE, 0x61);
         effect(w, 0, 2, 1, 0xE, 0x61);
         effect(w, 0, 5, 2, 0xE, 0x62);
         effect(w, 0, 6, 2, 0xE, 0x63);
         return w;
     }},
    {"pattern_delay_on_the_last_row_at_speed_1",
     [] {
         ModuleWriter w = hostile_module(0xF, 1, 0, 0);
         w.cell(0, 63, 0, 0, 0, 0xE, 0xEF);
         return w;
     }},
};

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The number after `key` in a JSON text, -1 when it is not there.
double json_number(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size());
}

// The length of the first subsong as openmpt123 reports it, 0 when not found.
double openmpt_seconds(const std::string& module) {
    FILE* pipe = popen(("openmpt123 --info --subsong 0 '" + module + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return 0;
    char line[512];
    double seconds = 0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        int minutes = 0;
        double rest = 0;
        if (std::sscanf(line, "Duration...: %d:%lf", &minutes, &rest) == 2) seconds = minutes * 60 + rest;
    }
    pclose(pipe);
    return seconds;
}

double wav_seconds(const SimilarityAudio& a) { return a.ok ? double(a.mono.size()) / a.rate : -1; }

// The frames the mixer plays before the song stops, as the album plays it, in blocks of 64 frames:
// rounded up to a block, the song's end is inside the last one.
int64_t mixed_frames(const std::string& module) {
    auto player = std::make_unique<Player>();
    player_init(player.get());
    int64_t frames = -1;
    if (player_load_file(player.get(), module.c_str()) == MODULE_LOADED) {
        player_start(player.get());
        int16_t out[2 * 64];
        for (frames = 0; player->state.load() != 0 && frames < int64_t(600) * 44100; frames += 64) {
            std::memset(out, 0, sizeof out);
            mixer_render(player.get(), out, 64);
        }
    }
    player_shutdown(player.get());
    return frames;
}

class SongLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SongLength, ConvertCheckRenderAndTheReferenceAgree) {
    if (!have("openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
    WriterTempDir dir;
    const std::string mod = dir.file("song.mod"), ours = dir.file("song.mdsq");
    const std::vector<uint8_t> classic = module_writer_classic_bytes(GetParam().build(), "M.K.");
    write_file(mod, std::string(classic.begin(), classic.end()));

    ToolRun convert = run_tarvik(dir, "convert '" + mod + "' -o '" + ours + "' --json");
    ASSERT_EQ(convert.status, 0) << convert.err;
    const double convert_seconds = json_number(convert.out, "\"seconds\": ");
    EXPECT_EQ(convert.err.find("warning"), std::string::npos) << convert.err;
    EXPECT_EQ(convert.err.find("loops forever"), std::string::npos) << convert.err;

    const std::string album = dir.file("album");
    fs::copy(k_album, album, fs::copy_options::recursive);
    fs::copy_file(ours, album + "/data/music1.mdsq", fs::copy_options::overwrite_existing);
    ToolRun check = run_tarvik(dir, "check '" + album + "' --json");
    EXPECT_EQ(check.err.find("music1.mdsq: error"), std::string::npos) << check.err;
    const double check_seconds = json_number(check.out, "{\"file\": \"data/music1.mdsq\", \"seconds\": ");

    ToolRun render = run_tarvik(dir, "render '" + ours + "' -o '" + dir.file("ours.wav") + "'");
    ASSERT_EQ(render.status, 0) << render.err;
    const SimilarityAudio ours_audio = similarity_read_wav(dir.file("ours.wav"));

    const std::string reference = dir.file("reference.wav");
    ASSERT_EQ(std::system(("openmpt123 --quiet --batch --force --samplerate 44100 --channels 2 --no-float --filter 2 "
                           "--subsong 0 --ctl render.resampler.emulate_amiga=0 -o '" + reference + "' '" + mod +
                           "' >/dev/null 2>&1").c_str()),
              0);
    const SimilarityAudio reference_audio = similarity_read_wav(reference);
    const double song_seconds = openmpt_seconds(mod);
    if (const char* keep = std::getenv("SONG_LENGTH_KEEP"))
        fs::copy(dir.file(""), std::string(keep) + "/" + GetParam().name,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    std::printf("%-42s convert %8.3f  check %8.3f  render %8.3f  openmpt123 %8.3f (render %8.3f)\n", GetParam().name,
                convert_seconds, check_seconds, wav_seconds(ours_audio), song_seconds, wav_seconds(reference_audio));
    // One computation: the same length to the millisecond that the reports print, and the mixer
    // (the album's playback) stopping in the block that holds its end.
    EXPECT_NEAR(convert_seconds, check_seconds, 0.0005);
    EXPECT_NEAR(wav_seconds(ours_audio), convert_seconds, 0.0005);
    const int64_t mixed = mixed_frames(ours);
    EXPECT_GT(double(mixed) / 44100, convert_seconds - 0.0005);
    EXPECT_LE(double(mixed - 64) / 44100, convert_seconds + 0.0005);
    // The reference's: its song's length within a tick, its render within 0.15 s.
    ASSERT_GT(song_seconds, 0);
    EXPECT_NEAR(convert_seconds, song_seconds, 0.021);
    EXPECT_NEAR(wav_seconds(ours_audio), wav_seconds(reference_audio), 0.15);
    // The same rows: the render sounds like the reference's.
    EXPECT_GE(similarity_of(ours_audio, reference_audio), 0.9);
}

INSTANTIATE_TEST_SUITE_P(Modules, SongLength, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// The largest resident size of the programs this test has run, in kilobytes.
long children_max_rss_kb() {
    struct rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// The self-rearming loop of the hostile report (two E61 in one channel, speed 1): classic playback
// ends it where its whole loop state comes back, so convert, with and without --no-loop, is done
// at once and in a few megabytes (it took 17 to 30 s and 1 GB walking rows of its own). A hang
// ends as status 124.
TEST(SongLengthBound, ASelfRearmingLoopConvertsAtOnce) {
    WriterTempDir dir;
    const std::vector<uint8_t> classic = module_writer_classic_bytes(hostile_module(0xF, 1, 0xE61, 0xE61), "M.K.");
    write_file(dir.file("loop.mod"), std::string(classic.begin(), classic.end()));
    for (const char* option : {"", "--no-loop", "--classic=no --no-loop"}) {
        SCOPED_TRACE(option);
        const std::string cmd = "timeout 20 '" TARVIK_TARVIK "' convert '" + dir.file("loop.mod") + "' -o '" +
                                dir.file("loop.mdsq") + "' --json " + option + " >'" + dir.file("out.json") +
                                "' 2>/dev/null";
        const int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 0);
        const std::string json = read_file(dir.file("out.json"));
        if (std::strstr(option, "classic=no") == nullptr) {
            EXPECT_NEAR(json_number(json, "\"seconds\": "), 0.1, 0.0005) << json;
        }
    }
    EXPECT_LT(children_max_rss_kb(), 128 * 1024) << "kilobytes resident";
}

// Loops within loops in three channels at speed 1 (64 rows 16 times, in them 32 rows 16 times, in
// them 16 rows 16 times) would read their rows for hours: the song ends once its loops have read
// 12288 different rows with counters running, and convert and the album's mixer give that end.
TEST(SongLengthBound, LoopsWithinLoopsEndAtTheLimit) {
    WriterTempDir dir;
    ModuleWriter w = song(1);
    effect(w, 0, 0, 0, 0xF, 1);
    for (int c = 1; c <= 3; ++c) effect(w, 0, 0, c, 0xE, 0x60);
    effect(w, 0, 63, 1, 0xE, 0x6F);
    effect(w, 0, 31, 2, 0xE, 0x6F);
    effect(w, 0, 15, 3, 0xE, 0x6F);
    const std::vector<uint8_t> classic = module_writer_classic_bytes(w, "M.K.");
    write_file(dir.file("nest.mod"), std::string(classic.begin(), classic.end()));
    ToolRun convert = run_tarvik(dir, "convert '" + dir.file("nest.mod") + "' -o '" + dir.file("nest.mdsq") + "' --json");
    ASSERT_EQ(convert.status, 0) << convert.err;
    const double seconds = json_number(convert.out, "\"seconds\": ");
    // Each of the 64 rows once with every counter 0 (before, between and after the inner loops),
    // and 12288 with counters running: 12352 rows of one tick, the first tick one frame in.
    EXPECT_NEAR(seconds, (12352.0 * 882 + 1) / 44100, 0.0005);
    const int64_t mixed = mixed_frames(dir.file("nest.mdsq"));
    EXPECT_LE(double(mixed - 64) / 44100, seconds + 0.0005);
    EXPECT_GT(double(mixed) / 44100, seconds - 0.0005);
}

}  // namespace

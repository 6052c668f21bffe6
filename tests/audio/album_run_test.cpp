// album_run_test.cpp -- whole runs of the album with sound: the headless recording against
// `tarvik render` of the same module, track changes every 100 ms, and a windowed run under Xvfb
// with SDL's dummy audio driver.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/music/module_writer.h"

namespace {

int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A song of 64 rows at speed `speed`: a looping sine on channel 0, short notes on channel 1.
ModuleWriter short_song(int speed) {
    ModuleWriter m;
    m.samples[0] = writer_raw_sample(2000, [](size_t k) { return std::lround(100 * std::sin(k * 0.2)); });
    m.samples[0].loop_length_words = 2000;
    m.samples[1] = writer_raw_sample(500, [](size_t k) { return (k * 7) & 0x7F; });
    m.pattern(0);
    m.cell(0, 0, 0, 1, 428, 0xF, speed);
    for (int r = 0; r < 64; r += 4) m.cell(0, r, 1, 2, 300 + r * 3, 0, 0);
    m.cell(0, 32, 2, 1, 214, 0xC, 40);
    return m;
}

// An album folder with the six modules (and no pictures: they are left out of the picture).
void write_album(const WriterTempDir& dir, bool six_songs) {
    std::filesystem::create_directories(dir.file("data"));
    for (int i = 1; i <= 6; ++i)
        short_song(six_songs ? i + 1 : 2).write(dir.file("data/music" + std::to_string(i) + ".mdsq"));
}

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

struct LatencyRow {
    const char* config;   // config.ini, empty for none
    uint32_t block;       // frames per refill
    uint32_t lead_bytes;  // silence before the song: the half playing at the start and the
                          // half rendered before the first module was started
};

TEST(AlbumAudioRun, HeadlessRecordingIsTheRenderedSongAfterTheLatency) {
    const LatencyRow rows[] = {{"", 8192, 65536}, {"buffer 4096\n", 2048, 16384}};
    for (const LatencyRow& row : rows) {
        SCOPED_TRACE(row.block);
        WriterTempDir dir;
        write_album(dir, false);
        if (*row.config) std::ofstream(dir.file("config.ini")) << row.config;
        const std::string tinvale = std::string(TARVIK_TINVALE) + " -C " + shell_quoted(dir.path) +
                                    " --headless --seconds 4 --wav ";
        ASSERT_EQ(run(tinvale + shell_quoted(dir.file("run.wav")) + " >/dev/null"), 0);
        ASSERT_EQ(run(tinvale + shell_quoted(dir.file("again.wav")) + " >/dev/null"), 0);
        ASSERT_EQ(run(std::string(TARVIK_TARVIK) + " render " + shell_quoted(dir.file("data/music1.mdsq")) +
                      " --block " + std::to_string(row.block) + " -o " + shell_quoted(dir.file("ref.wav"))),
                  0);
        std::vector<uint8_t> wav = read_bytes(dir.file("run.wav"));
        std::vector<uint8_t> ref = read_bytes(dir.file("ref.wav"));
        ASSERT_EQ(wav.size(), 44u + 4 * 176400);  // four virtual seconds, exactly
        ASSERT_GT(ref.size(), 44u + 44100);
        std::vector<uint8_t> played(wav.begin() + 44, wav.end());
        std::vector<uint8_t> song(ref.begin() + 44, ref.end());
        ASSERT_GE(played.size(), row.lead_bytes + song.size());

        auto lead_end = played.begin() + row.lead_bytes;
        EXPECT_EQ(std::find_if(played.begin(), lead_end, [](uint8_t b) { return b != 0; }), lead_end);
        auto diff = std::mismatch(song.begin(), song.end(), lead_end);
        EXPECT_EQ(diff.first - song.begin(), static_cast<long>(song.size())) << "first difference in the song";
        EXPECT_TRUE(read_bytes(dir.file("again.wav")) == wav) << "two runs recorded different bytes";
    }
}

// Keys 1 to 6 every 100 ms: fades, loads and starts while the render thread mixes. Under the
// sanitizer builds (thread, address) any report fails the run's exit status.
TEST(AlbumAudioRun, TrackChangesEvery100MsEndCleanly) {
    WriterTempDir dir;
    write_album(dir, true);
    std::ofstream script(dir.file("keys.txt"));
    for (int t = 100; t < 3000; t += 100) script << t << " key " << (t / 100) % 6 + 1 << "\n";
    script << "3000 key escape\n";
    script.close();
    std::string command = std::string(TARVIK_TINVALE) + " -C " + shell_quoted(dir.path) + " --headless --script " +
                          shell_quoted(dir.file("keys.txt")) + " --wav " + shell_quoted(dir.file("run.wav")) +
                          " >/dev/null 2>" + shell_quoted(dir.file("err.txt"));
    EXPECT_EQ(run(command), 0) << read_file(dir.file("err.txt"));
    std::vector<uint8_t> wav = read_bytes(dir.file("run.wav"));
    ASSERT_GT(wav.size(), 44u + 3 * 176400);
    EXPECT_NE(std::count(wav.begin() + 44, wav.end(), 0), static_cast<long>(wav.size() - 44)) << "all silent";
    std::string log = read_file(dir.file("log.txt"));
    EXPECT_NE(log.find("BYE !"), std::string::npos);
}

// The real SDL device under Xvfb: with the dummy driver and with the disk driver, which writes
// what the device played to a file. It plays (refills happen, none late), Escape ends the
// program normally, and the bytes played are the rendered song after the leading silence.
TEST(AlbumAudioRun, WindowedRunsWithSdlDriversPlayAndShutDown) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the system's GL rasteriser behind Xvfb is not instrumented for threads";
#endif
    if (run("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb or xdotool missing";
    WriterTempDir dir;
    write_album(dir, false);
    ASSERT_EQ(run(std::string(TARVIK_TARVIK) + " render " + shell_quoted(dir.file("data/music1.mdsq")) + " -o " +
                  shell_quoted(dir.file("ref.wav"))),
              0);
    std::ofstream(dir.file("run.sh")) << R"SH(cd "$1" || exit 1
rm -f status.txt app.err played.raw
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>display.txt 2>/dev/null & XPID=$!
# A loaded machine may take many seconds to start the server: up to 30 s.
for i in $(seq 600); do [ -s display.txt ] && break; sleep 0.05; done
[ -s display.txt ] || { echo "Xvfb did not start" >app.err; echo 1 >status.txt; kill $XPID; exit 0; }
export DISPLAY=":$(cat display.txt)" SDL_AUDIODRIVER="$3" SDL_DISKAUDIOFILE=played.raw
export SDL_RENDER_DRIVER=software TARVIK_AUDIO_STATS=1
# The desktop libraries that the window loads leak on their own; the album's leaks are checked
# by the headless runs and the album's own window run.
export ASAN_OPTIONS=detect_leaks=0
"$2" -C . >app.out 2>app.err & APP=$!
WID=$(timeout 30 xdotool search --sync --name '^Tinvale #2( \(2006\)| - .+)$' | head -1)
sleep "$4"
# The key is held for a moment (a press and release in one pass of the message pump leave only
# the release) and repeated, in case it came while the window was still settling.
# The window is looked up again each time: SDL may replace the first one while it sets up.
for i in 1 2 3 4 5; do
  WID=$(xdotool search --onlyvisible --name '^Tinvale #2( \(2006\)| - .+)$' 2>/dev/null | tail -1)
  [ -n "$WID" ] && xdotool windowfocus --sync "$WID" && xdotool keydown Escape && sleep 0.15 && xdotool keyup Escape
  timeout 2 tail --pid=$APP -f /dev/null && break
done
kill -0 $APP 2>/dev/null && kill -9 $APP
wait $APP; echo $? >status.txt
kill $XPID; wait $XPID
)SH";
    const std::pair<const char*, const char*> drivers[] = {{"dummy", "1"}, {"disk", "2.5"}};
    for (const auto& [driver, seconds] : drivers) {
        SCOPED_TRACE(driver);
        run("bash " + shell_quoted(dir.file("run.sh")) + " " + shell_quoted(dir.path) + " " +
            shell_quoted(TARVIK_TINVALE) + " " + driver + " " + seconds);
        std::string err = read_file(dir.file("app.err"));
        EXPECT_EQ(read_file(dir.file("status.txt")), "0\n") << err;
        unsigned long refills = 0, late = 1;
        size_t at = err.find("audio: ");
        ASSERT_NE(at, std::string::npos) << err;
        ASSERT_EQ(std::sscanf(err.c_str() + at, "audio: %lu refills, %lu late", &refills, &late), 2) << err;
        EXPECT_GE(refills, 4u);  // a second of playing at 185.8 ms a half
        EXPECT_EQ(late, 0u);
        EXPECT_NE(read_file(dir.file("log.txt")).find("BYE !"), std::string::npos);
        if (std::string(driver) != "disk") continue;

        // The silence before the song lasts as long as the real start-up took (SDL plays silence
        // while the device is paused, then whole halves): the song is found after it.
        std::vector<uint8_t> played = read_bytes(dir.file("played.raw"));
        std::vector<uint8_t> ref = read_bytes(dir.file("ref.wav"));
        ASSERT_GT(ref.size(), 44u);
        std::vector<uint8_t> song(ref.begin() + 44, ref.end());
        auto nonzero = [](uint8_t b) { return b != 0; };
        long played_start = std::find_if(played.begin(), played.end(), nonzero) - played.begin();
        long song_start = std::find_if(song.begin(), song.end(), nonzero) - song.begin();
        long lead = played_start - song_start;
        ASSERT_GE(lead, 0);
        long compared = std::min(static_cast<long>(song.size()), static_cast<long>(played.size()) - lead);
        ASSERT_GE(compared, 88200) << "less than half a second of the song was played";
        auto diff = std::mismatch(song.begin(), song.begin() + compared, played.begin() + lead);
        EXPECT_EQ(diff.first - song.begin(), compared) << "first difference in the song";
    }
}

}  // namespace

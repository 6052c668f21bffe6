// album_run_test.cpp -- whole headless runs of the album on a fixture album: the title page,
// the hot-spot press and release, the three ways to scroll, the number keys' fade in the
// recording, and Escape with the leak report. Screenshots are compared with the same album
// drawn in this process, outside the overlay's corner.
#include <gtest/gtest.h>
#include <sys/wait.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "album_fixture_album.h"
#include "album/overlay.h"
#include "graphics/pixel.h"

namespace {

using namespace fixture_album;

int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quote(const std::string& s) { return "'" + s + "'"; }

// A screenshot as Pixels, empty when it cannot be read.
std::vector<Pixel> read_shot(const std::string& path) {
    int w = 0, h = 0, n = 0;
    uint8_t* rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
    std::vector<Pixel> out;
    if (rgb == nullptr) return out;
    if (w == 640 && h == 480)
        for (int i = 0; i < w * h; ++i) out.push_back(pixel_pack(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]));
    stbi_image_free(rgb);
    return out;
}

// The overlay draws in columns 0..149, rows 22..85: everything else must match exactly.
bool in_overlay(int i) { return i % 640 < 150 && i / 640 >= 22 && i / 640 <= 85; }

::testing::AssertionResult same_picture(const std::vector<Pixel>& shot, const std::vector<Pixel>& expected) {
    if (shot.size() != expected.size()) return ::testing::AssertionFailure() << "no 640 x 480 screenshot";
    int differ = 0, first = -1;
    for (int i = 0; i < static_cast<int>(shot.size()); ++i)
        if (!in_overlay(i) && (shot[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF)) {
            if (first < 0) first = i;
            ++differ;
        }
    if (differ == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ << " pixels differ, first at (" << first % 640 << ", "
                                         << first / 640 << ")";
}

class AlbumRun : public ::testing::Test {
  protected:
    WriterTempDir dir;
    void SetUp() override {
        if (!write_album(dir.path)) GTEST_SKIP() << "cjpeg is needed to write the fixture album";
    }
    // Runs tinvale headless with a script; returns its exit status.
    int tinvale(const std::string& script, const std::string& options) {
        std::ofstream(dir.file("script.txt")) << script;
        return run("timeout 60 " + std::string(TARVIK_TINVALE) + " -C " + shell_quote(dir.path) + " --headless --script " +
                   shell_quote(dir.file("script.txt")) + " " + options + " >" + shell_quote(dir.file("out.txt")) + " 2>&1");
    }
    std::string shot(const std::string& name) { return dir.file(name + ".png"); }
};

TEST_F(AlbumRun, PicturesOfTitleHotSpotAndScrolling) {
    std::string script =
        "300 press " + std::to_string(SPOT_PAGE3.cx()) + " " + std::to_string(SPOT_PAGE3.cy()) + "\n"
        "500 release 5 470\n"
        "700 key pagedown\n"
        "900 key pageup\n"
        "1100 wheel down 300 300\n"
        "1300 wheel up 300 300\n"
        "1500 click " + std::to_string(SPOT_DOWN.cx()) + " " + std::to_string(SPOT_DOWN.cy()) + "\n"
        "1700 click " + std::to_string(SPOT_UP.cx()) + " " + std::to_string(SPOT_UP.cy()) + "\n"
        "1900 key escape\n";
    std::string shots;
    for (int t : {200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800})
        shots += " --shot " + std::to_string(t) + ":" + shell_quote(shot(std::to_string(t)));
    ASSERT_EQ(tinvale(script, shots), 0) << read_bytes(dir.file("out.txt")).size();

    std::vector<Pixel> title, pressed, top, scrolled;
    {
        InProcessAlbum album(dir.path);
        title = album.frame;
        pressed = title;
        for (int i = 0; i < 640 * 480; ++i)
            if (mask_value(i % 640, i / 640) == 131) pressed[i] = ~pressed[i];
        show_page(3);
        top = album.frame;
        page_scroll_down();
        frame_redraw(screen_surface(g_device));
        scrolled = album.frame;
    }
    ASSERT_NE(top, scrolled) << "the fixture text must be longer than one screen";
    ASSERT_NE(title, top);
    // The frame of the fixture foreground is opaque grey 100: 99 after the blend.
    EXPECT_EQ(title[5 * 640 + 320] & 0xFFFFFF, 0x636363u);

    EXPECT_TRUE(same_picture(read_shot(shot("200")), title)) << "title page after start-up";
    EXPECT_TRUE(same_picture(read_shot(shot("400")), pressed)) << "hot spot 131 held down";
    EXPECT_TRUE(same_picture(read_shot(shot("600")), top)) << "page 3 after the release elsewhere";
    EXPECT_TRUE(same_picture(read_shot(shot("800")), scrolled)) << "Page Down";
    EXPECT_TRUE(same_picture(read_shot(shot("1000")), top)) << "Page Up";
    EXPECT_TRUE(same_picture(read_shot(shot("1200")), scrolled)) << "wheel toward the user";
    EXPECT_TRUE(same_picture(read_shot(shot("1400")), top)) << "wheel away from the user";
    EXPECT_TRUE(same_picture(read_shot(shot("1600")), scrolled)) << "hot spot 255";
    EXPECT_TRUE(same_picture(read_shot(shot("1800")), top)) << "hot spot 254";
}

// Before the first song text the text block is empty: a song page whose text is missing shows
// its picture with one empty line and the page number.
TEST_F(AlbumRun, SongPageWithoutItsTextFile) {
    std::filesystem::remove(dir.file("data/txt_pelun.txt"));
    const std::string click =
        "click " + std::to_string(SPOT_PAGE3.cx()) + " " + std::to_string(SPOT_PAGE3.cy()) + "\n";
    ASSERT_EQ(tinvale("300 " + click + "700 key escape\n", "--shot 600:" + shell_quote(shot("page3"))), 0);
    std::vector<Pixel> expected, background_only;
    {
        InProcessAlbum album(dir.path);
        show_page(3);
        expected = album.frame;
        EXPECT_EQ(g_text_page.line_count, 1);
        EXPECT_EQ(g_text_page.line_length[0], 0);
        g_text_page.number = PAGE_TITLE;  // the same background and foreground, without any text
        frame_redraw(screen_surface(g_device));
        background_only = album.frame;
    }
    EXPECT_TRUE(same_picture(read_shot(shot("page3")), expected));
    // Only the page number in the top-right corner differs from the bare picture.
    int number_pixels = 0;
    for (int i = 0; i < 640 * 480; ++i)
        if (expected[i] != background_only[i]) {
            ASSERT_TRUE(i % 640 >= 610 && i / 640 < 30) << i % 640 << "," << i / 640;
            ++number_pixels;
        }
    EXPECT_GT(number_pixels, 0);
}

TEST_F(AlbumRun, EscapeEndsWithTheLeakReport) {
    ASSERT_EQ(tinvale("400 key escape\n", "--seconds 5"), 0);
    const std::vector<uint8_t> bytes = read_bytes(dir.file("log.txt"));
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find("MEMORY CLEANUP (STORAGE)"), std::string::npos) << log;
    EXPECT_NE(log.find("MEMORY CLEANUP (DYNAMIC)"), std::string::npos) << log;
    EXPECT_NE(log.find(": FREE 64000\n"), std::string::npos) << log;
    EXPECT_NE(log.find("BYE !"), std::string::npos);
}

TEST_F(AlbumRun, ClosingTheWindowEndsTheRun) {
    ASSERT_EQ(tinvale("300 close\n", "--seconds 5"), 0);
    const std::vector<uint8_t> bytes = read_bytes(dir.file("log.txt"));
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(": FREE 64000\n"), std::string::npos);
}

// A module whose Vorbis block cannot be opened ends the program on the first pass, after the
// two log lines, with status -1.
TEST_F(AlbumRun, BrokenVorbisBlockEndsTheProgram) {
    ModuleWriter broken = fixture_song(1);
    broken.samples[0].type = 1;
    broken.samples[0].data.assign(300, 0x5A);
    broken.write(dir.file("data/music1.mdsq"));
    EXPECT_EQ(tinvale("", "--seconds 2"), 255);
    const std::vector<uint8_t> bytes = read_bytes(dir.file("log.txt"));
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find(": ov_open_callbacks error\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("BYE !"), std::string::npos);
}

// 16-bit stereo frames of a WAV file after its 44-byte header.
std::vector<int32_t> wav_frames(const std::string& path) {
    std::vector<uint8_t> b = read_bytes(path);
    std::vector<int32_t> frames;
    for (size_t i = 44; i + 4 <= b.size(); i += 4)
        frames.push_back(static_cast<int32_t>(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24));
    return frames;
}

size_t mismatch_at(const std::vector<int32_t>& played, size_t from, const std::vector<int32_t>& ref) {
    size_t k = 0;
    while (from + k < played.size() && k < ref.size() && played[from + k] == ref[k]) ++k;
    return k;
}

// First pass: entry 0 plays after the output latency. Key 3 at 1 s fades it out over 26214
// frames; then entry 2 starts, skipping entry 1.
TEST_F(AlbumRun, NumberKeyFadesOutThenStartsTheChosenEntry) {
    ASSERT_EQ(tinvale("1000 key 3\n", "--seconds 3 --wav " + shell_quote(dir.file("run.wav"))), 0);
    for (int i : {1, 2, 3})
        ASSERT_EQ(run(std::string(TARVIK_TARVIK) + " render " + shell_quote(dir.file("data/music" + std::to_string(i) + ".mdsq")) +
                      " -o " + shell_quote(dir.file("ref" + std::to_string(i) + ".wav")) + " >/dev/null 2>&1"),
                  0);
    const std::vector<int32_t> played = wav_frames(dir.file("run.wav"));
    const std::vector<int32_t> song1 = wav_frames(dir.file("ref1.wav"));
    const std::vector<int32_t> song2 = wav_frames(dir.file("ref2.wav"));
    const std::vector<int32_t> song3 = wav_frames(dir.file("ref3.wav"));
    ASSERT_EQ(played.size(), 3u * 44100);
    ASSERT_GT(song3.size(), 44100u);

    const size_t lead = 16384;  // the half playing at the start and the one rendered before entry 0
    for (size_t k = 0; k < lead; ++k) ASSERT_EQ(played[k], 0) << k;
    const size_t fade_start = lead + mismatch_at(played, lead, song1);
    EXPECT_GT(fade_start, size_t(44100)) << "entry 0 plays unchanged until the key";
    EXPECT_LT(fade_start, size_t(44100 + 2 * 8192));

    size_t start3 = 0;  // where entry 2's song begins: a block boundary after the fade
    for (size_t at = fade_start; at + 8192 < played.size(); ++at)
        if (played[at] == song3[0] && mismatch_at(played, at, song3) >= 8192) {
            start3 = at;
            break;
        }
    ASSERT_NE(start3, 0u) << "entry 2 never started";
    EXPECT_EQ(mismatch_at(played, start3, song3), std::min(song3.size(), played.size() - start3));
    size_t last_sound = fade_start;
    for (size_t k = fade_start; k < start3; ++k)
        if (played[k] != 0) last_sound = k;
    EXPECT_LE(last_sound - fade_start, 26214u) << "the fade lasts 26214 frames";
    EXPECT_GT(last_sound - fade_start, 20000u) << "and is heard for most of them";
    EXPECT_LT(start3 - fade_start, 26214u + 2 * 8192) << "the next block after the fade starts entry 2";
    EXPECT_LT(mismatch_at(played, start3, song2), 8192u) << "entry 1 is skipped";
}

// Where in `played` (from `from` on) the reference's frames from `ref_at` on are heard again for
// at least 8192 frames; 0 when nowhere.
size_t heard_again(const std::vector<int32_t>& played, size_t from, const std::vector<int32_t>& ref, size_t ref_at) {
    const std::vector<int32_t> rest(ref.begin() + static_cast<std::ptrdiff_t>(ref_at), ref.end());
    for (size_t at = from; at + 8192 < played.size(); ++at)
        if (played[at] == rest[0] && mismatch_at(played, at, rest) >= 8192) return at;
    return 0;
}

// Pause, by Space or the Play/Pause media key: the music stops where it is (silence follows the
// sound already in the output) and goes on from there after the second press. Stop holds it the
// same way, and play then starts the song again from its beginning.
TEST_F(AlbumRun, PauseHoldsTheMusicAndPlayGoesOn) {
    ASSERT_EQ(run(std::string(TARVIK_TARVIK) + " render " + shell_quote(dir.file("data/music1.mdsq")) + " -o " +
                  shell_quote(dir.file("ref1.wav")) + " >/dev/null 2>&1"),
              0);
    const std::vector<int32_t> song1 = wav_frames(dir.file("ref1.wav"));
    ASSERT_GT(song1.size(), 3u * 44100) << "the fixture song must outlast the run";
    struct Row {
        const char* script;
        bool from_start;  // play after stop: the song again from its beginning
    } rows[] = {
        {"1000 key Space\n2000 key Space\n", false},
        {"1000 key MediaPlayPause\n2000 key MediaPlayPause\n", false},
        {"1000 key MediaStop\n2000 key MediaPlayPause\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        ASSERT_EQ(tinvale(row.script, "--seconds 3.5 --wav " + shell_quote(dir.file("run.wav"))), 0);
        const std::vector<int32_t> played = wav_frames(dir.file("run.wav"));
        ASSERT_EQ(played.size(), size_t(3.5 * 44100));
        const size_t lead = 16384;
        const size_t held = lead + mismatch_at(played, lead, song1);
        EXPECT_GT(held, size_t(44100)) << "the song plays unchanged until the key";
        EXPECT_LT(held, size_t(44100 + 2 * 8192)) << "and stops within the output's latency";
        const size_t resumed = heard_again(played, held, song1, row.from_start ? 0 : held - lead);
        ASSERT_NE(resumed, 0u) << "the music never went on";
        EXPECT_GT(resumed, size_t(2 * 44100)) << "not before the second key";
        EXPECT_LT(resumed, size_t(2 * 44100 + 2 * 8192)) << "but within the output's latency";
        for (size_t k = held; k < resumed; ++k) ASSERT_EQ(played[k], 0) << "silence while held, frame " << k;
        EXPECT_EQ(mismatch_at(played, resumed, std::vector<int32_t>(song1.begin() + std::ptrdiff_t(row.from_start ? 0 : held - lead), song1.end())),
                  played.size() - resumed)
            << "and plays on to the end of the run";
    }
}

// Next and Previous (media keys) choose the song after or before the one playing, round the
// playlist, with the number keys' fade: the recording is the one of that number key.
TEST_F(AlbumRun, NextAndPreviousAreTheNumberKeys) {
    const struct {
        const char* media;
        const char* number;
    } rows[] = {{"MediaNext", "2"}, {"MediaPrevious", "6"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.media);
        ASSERT_EQ(tinvale(std::string("1000 key ") + row.media + "\n", "--seconds 3 --wav " + shell_quote(dir.file("media.wav"))), 0);
        ASSERT_EQ(tinvale(std::string("1000 key ") + row.number + "\n", "--seconds 3 --wav " + shell_quote(dir.file("key.wav"))), 0);
        const std::vector<int32_t> media = wav_frames(dir.file("media.wav")), key = wav_frames(dir.file("key.wav"));
        ASSERT_EQ(media.size(), 3u * 44100);
        EXPECT_TRUE(media == key);
    }
    // Two presses during the fade go two songs on: the third entry follows.
    ASSERT_EQ(tinvale("1000 key MediaNext\n1100 key MediaNext\n", "--seconds 3 --wav " + shell_quote(dir.file("media.wav"))), 0);
    ASSERT_EQ(tinvale("1000 key 3\n", "--seconds 3 --wav " + shell_quote(dir.file("key.wav"))), 0);
    EXPECT_TRUE(wav_frames(dir.file("media.wav")) == wav_frames(dir.file("key.wav")));
}

// The volume keys scale the album's mix in steps of 10 %, and a small bar at the top right shows
// the volume for a moment; the picture is as before once it has gone.
TEST_F(AlbumRun, VolumeKeysScaleTheMixAndShowABar) {
    ASSERT_EQ(tinvale("", "--seconds 3 --wav " + shell_quote(dir.file("full.wav"))), 0);
    ASSERT_EQ(tinvale("1000 key VolumeDown\n1100 key VolumeDown\n1200 key VolumeDown\n1300 key VolumeUp\n",
                      "--seconds 3 --wav " + shell_quote(dir.file("soft.wav")) + " --shot 1400:" +
                          shell_quote(shot("bar")) + " --shot 2900:" + shell_quote(shot("after"))),
              0);
    const std::vector<int32_t> full = wav_frames(dir.file("full.wav")), soft = wav_frames(dir.file("soft.wav"));
    ASSERT_EQ(full.size(), soft.size());
    auto scaled = [](int32_t frame, int percent) {
        const int16_t left = int16_t(frame & 0xFFFF), right = int16_t(uint32_t(frame) >> 16);
        return int32_t(uint16_t(int16_t(left * percent / 100)) | uint32_t(uint16_t(int16_t(right * percent / 100))) << 16);
    };
    for (size_t k = 0; k < 44100; ++k) ASSERT_EQ(soft[k], full[k]) << "full volume until the keys, frame " << k;
    size_t louder = 0;
    for (size_t k = 2 * 44100; k < full.size(); ++k) {
        ASSERT_EQ(soft[k], scaled(full[k], 80)) << "three steps down and one up: 80 %, frame " << k;
        if (full[k] != soft[k]) ++louder;
    }
    EXPECT_GT(louder, 0u);
    std::vector<Pixel> title;
    {
        InProcessAlbum album(dir.path);
        title = album.frame;
    }
    const std::vector<Pixel> bar = read_shot(shot("bar"));
    ASSERT_EQ(bar.size(), title.size());
    int differ = 0;
    for (int i = 0; i < 640 * 480; ++i)
        if (!in_overlay(i) && (bar[i] & 0xFFFFFF) != (title[i] & 0xFFFFFF)) {
            ASSERT_TRUE(i % 640 >= 520 && i / 640 < 24) << "the bar keeps to the top right corner: " << i % 640 << "," << i / 640;
            ++differ;
        }
    EXPECT_GT(differ, 200);
    EXPECT_TRUE(same_picture(read_shot(shot("after")), title)) << "the bar has gone";
}

// Keys taken while Alt is held are system keys and give no event: Alt+Escape does not end the
// run, the Escape after Alt's release does (the recording's length is the run's length).
TEST_F(AlbumRun, AltEscapeDoesNotQuit) {
    ASSERT_EQ(tinvale("300 keydown Alt\n400 key Escape\n500 keyup Alt\n700 key Escape\n",
                      "--seconds 3 --wav " + shell_quote(dir.file("run.wav"))),
              0);
    const size_t frames = wav_frames(dir.file("run.wav")).size();
    EXPECT_GE(frames, 44100u * 700 / 1000);
    EXPECT_LT(frames, 44100u * 800 / 1000);
}

// The text column (x from 200 to 600) of a screenshot of any size, empty when unreadable.
std::vector<uint8_t> text_column(const std::string& path) {
    int w = 0, h = 0, n = 0;
    uint8_t* rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
    std::vector<uint8_t> out;
    if (rgb == nullptr) return out;
    for (int y = 0; y < std::min(h, 480); ++y)
        for (int x = 200; x < std::min(w, 600); ++x) out.insert(out.end(), rgb + (y * w + x) * 3, rgb + (y * w + x) * 3 + 3);
    stbi_image_free(rgb);
    return out;
}

// The text column of a framebuffer, as text_column gives it for a screenshot.
std::vector<uint8_t> text_column(const std::vector<Pixel>& frame) {
    std::vector<uint8_t> out;
    for (int y = 0; y < 480; ++y)
        for (int x = 200; x < 600; ++x) {
            const Pixel p = frame[y * 640 + x];
            out.insert(out.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    return out;
}

// What a screenshot shows beyond the frame, empty when nothing: in the overlay's columns at
// most one pixel per column may differ (the trace point of the frame shown, the music playing),
// elsewhere none. Trace points left behind by frames shown only in part would differ too.
std::string beyond_the_trace(const std::string& path, const std::vector<Pixel>& frame) {
    int w = 0, h = 0, n = 0;
    uint8_t* rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (rgb == nullptr) return path + ": unreadable";
    std::string problem;
    if (w != 640 || h != 480) problem = path + ": not 640 x 480";
    for (int x = 0; x < 640 && problem.empty(); ++x) {
        int differ = 0;
        for (int y = 0; y < 480; ++y) {
            const uint8_t* s = rgb + (y * 640 + x) * 3;
            const Pixel p = frame[y * 640 + x];
            if (s[0] != uint8_t(p >> 16) || s[1] != uint8_t(p >> 8) || s[2] != uint8_t(p)) ++differ;
        }
        if (differ > (x < OVERLAY_POINTS ? 1 : 0))
            problem = path + ": " + std::to_string(differ) + " pixels differ in column " + std::to_string(x);
    }
    stbi_image_free(rgb);
    return problem;
}

// The real SDL window under Xvfb, driven by xdotool with quick taps (12 ms from down to up, as
// a fast hand gives them): the click on a song's hot spot shows its words, each of two Page
// Down taps moves them, and one Escape tap ends the program with status 0. The window shows
// the framebuffer one to one.
TEST_F(AlbumRun, RealWindowQuickTaps) {
    const std::string out = dir.file("window");
    std::filesystem::create_directories(out);
    const int status = run("bash " + shell_quote(std::string(TARVIK_SOURCE_DIR) + "/tests/album/window_run.sh") + " " +
                           shell_quote(dir.path) + " " + shell_quote(TARVIK_TINVALE) + " " + shell_quote(out) + " " +
                           std::to_string(SPOT_PAGE3.cx()) + " " + std::to_string(SPOT_PAGE3.cy()));
    if (status == 77) GTEST_SKIP() << "Xvfb, xdotool or import is not available";
    ASSERT_EQ(status, 0);
    std::vector<Pixel> title, top, once, twice;
    {
        InProcessAlbum album(dir.path);
        title = album.frame;
        show_page(3);
        top = album.frame;
        page_scroll_down();
        frame_redraw(screen_surface(g_device));
        once = album.frame;
        page_scroll_down();
        frame_redraw(screen_surface(g_device));
        twice = album.frame;
    }
    ASSERT_NE(text_column(once), text_column(twice)) << "the fixture text must take two page steps";
    const std::vector<uint8_t> err = read_bytes(out + "/app.err");
    EXPECT_EQ(read_bytes(out + "/status.txt"), std::vector<uint8_t>({'0', '\n'})) << std::string(err.begin(), err.end());
    EXPECT_TRUE(text_column(out + "/title.png") == text_column(title)) << "title page";
    EXPECT_TRUE(text_column(out + "/song.png") == text_column(top)) << "the click showed page 3";
    EXPECT_TRUE(text_column(out + "/scrolled.png") == text_column(twice)) << "two Page Down taps";
    // Frames between page changes show only the overlay's box; the window holds the whole picture.
    EXPECT_EQ(beyond_the_trace(out + "/title.png", title), "");
    EXPECT_EQ(beyond_the_trace(out + "/song.png", top), "");
    EXPECT_EQ(beyond_the_trace(out + "/scrolled.png", twice), "");
}

}  // namespace

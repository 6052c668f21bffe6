// sound_threadless_test.cpp -- the audio output as built without threads (the browser): no
// render thread; a device that is pulled for frames moves the play position through the portable
// looping buffer, and sound_refill_pending then refills the halves passed, in the same blocks as
// the threaded output. Built with TARVIK_NO_THREADS=1, a counting mixer and a pulled device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/log.h"
#include "music/mixer.h"
#include "music/sound.h"
#include "platform/platform.h"

// ---- Fakes for the rest of the program ---------------------------------------------------------
namespace {

int32_t g_fake_buffer_key = -1;
std::vector<std::string> g_fake_boxes;

// The mixer writes a ramp: frame k of the song is (k, ~k).
uint32_t g_mixer_next = 0;
std::vector<uint32_t> g_mixer_blocks;
// The player handed to sound_open: never read, only passed on; and the one of each mixer call.
int g_fake_player_record = 0;
Player* const g_fake_player = reinterpret_cast<Player*>(&g_fake_player_record);
std::vector<Player*> g_mixer_players;

int g_opened = 0;
int g_closed = 0;
int device_open(uint32_t) { return ++g_opened, 0; }
void device_start() {}
void device_close() { ++g_closed; }
const PlatformAudioDevice k_pulled_device = {.open = device_open, .start = device_start, .close = device_close};

}  // namespace

int32_t config_get(int index) { return index == CONFIG_BUFFER ? g_fake_buffer_key : -1; }
void log_line(const char*) {}
void log_line_int(const char*, int32_t) {}
void platform_message_box(const char*, const char* text) { g_fake_boxes.emplace_back(text); }
bool platform_audio_failure_box() { return true; }

void mixer_render(Player* player, int16_t* out, uint32_t n) {
    g_mixer_players.push_back(player);
    g_mixer_blocks.push_back(n);
    for (uint32_t i = 0; i < n; ++i, ++g_mixer_next) {
        out[2 * i] = static_cast<int16_t>(g_mixer_next);
        out[2 * i + 1] = static_cast<int16_t>(~g_mixer_next);
    }
}

namespace {

void take(const uint8_t* bytes, uint32_t count, void* context) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), bytes, bytes + count);
}

// What the browser's audio callback does: takes `frames` frames, then has the halves refilled.
std::vector<uint8_t> pull(uint32_t frames) {
    std::vector<uint8_t> out;
    audio_loop_pass(uint64_t{frames} * 4, take, &out);
    sound_refill_pending();
    return out;
}

// Frames [0, silent) of `bytes` are silence, the rest the song's frames 0, 1, 2, ...
::testing::AssertionResult silence_then_ramp(const std::vector<uint8_t>& bytes, uint32_t silent) {
    for (uint32_t f = 0; 4 * f + 4 <= bytes.size(); ++f) {
        int16_t l, r;
        std::memcpy(&l, &bytes[4 * f], 2);
        std::memcpy(&r, &bytes[4 * f + 2], 2);
        int16_t want_l = f < silent ? 0 : static_cast<int16_t>(f - silent);
        int16_t want_r = f < silent ? 0 : static_cast<int16_t>(~(f - silent));
        if (l != want_l || r != want_r)
            return ::testing::AssertionFailure() << "frame " << f << ": " << l << "," << r;
    }
    return ::testing::AssertionSuccess();
}

class SoundThreadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake_buffer_key = -1;
        g_fake_boxes.clear();
        g_mixer_next = 0;
        g_mixer_blocks.clear();
        g_mixer_players.clear();
        g_sound_control.pause_request.store(0);
        g_sound_control.pause_ack.store(0);
        platform_audio_use(&k_pulled_device);
    }
    void TearDown() override { sound_close(); }
};

TEST_F(SoundThreadlessTest, PullsAreFedInHalvesOneHalfLate) {
    // (buffer key, frames per pull): the default buffer and a small one, pulled in steps that do
    // and do not divide a half.
    const std::pair<int32_t, uint32_t> rows[] = {{-1, 4096}, {-1, 3000}, {4096, 512}, {4096, 1500}};
    for (auto [key, step] : rows) {
        SCOPED_TRACE(::testing::Message() << "buffer " << key << ", pulls of " << step);
        g_fake_buffer_key = key;
        g_mixer_next = 0;
        g_mixer_blocks.clear();
        g_mixer_players.clear();
        sound_open(g_fake_player);
        sound_resume();
        ASSERT_TRUE(sound_is_running());
        EXPECT_TRUE(g_mixer_blocks.empty()) << "nothing is mixed before the first pull";
        const uint32_t half = sound_geometry(key).refill_frames;
        std::vector<uint8_t> heard;
        while (heard.size() < size_t{6} * half * 4) {
            std::vector<uint8_t> bytes = pull(step);
            ASSERT_EQ(bytes.size(), size_t{step} * 4);
            heard.insert(heard.end(), bytes.begin(), bytes.end());
        }
        // The first half plays the buffer's silence; the song follows without a gap.
        EXPECT_TRUE(silence_then_ramp(heard, half));
        ASSERT_FALSE(g_mixer_blocks.empty());
        for (uint32_t n : g_mixer_blocks) EXPECT_EQ(n, half);
        for (Player* p : g_mixer_players) EXPECT_EQ(p, g_fake_player);
        // Mixed at most one half ahead of what was heard, plus the half being played.
        EXPECT_LE(g_mixer_next, heard.size() / 4 + half);
        sound_close();
    }
    EXPECT_TRUE(g_fake_boxes.empty());
}

TEST_F(SoundThreadlessTest, PauseHoldsAtOnceAndResumeGoesOn) {
    sound_open(g_fake_player);
    sound_resume();
    const uint32_t half = sound_geometry(-1).refill_frames;
    for (int i = 0; i < 4; ++i) pull(half);
    const uint32_t mixed = g_mixer_next;
    const uint32_t spins = g_pause_spins;
    sound_pause();  // no render thread to wait for: it must return without spinning
    EXPECT_EQ(g_pause_spins, spins);
    for (int i = 0; i < 4; ++i) pull(half);
    EXPECT_EQ(g_mixer_next, mixed) << "a refill mixed while paused";
    // Two halves later everything heard is the paused refills' silence.
    std::vector<uint8_t> bytes = pull(half);
    EXPECT_TRUE(silence_then_ramp(bytes, half));
    sound_resume();
    for (int i = 0; i < 2; ++i) pull(half);
    EXPECT_EQ(g_mixer_next, mixed + 2 * half);
}

TEST_F(SoundThreadlessTest, CloseReleasesTheDeviceAndNothingMoreIsPulled) {
    sound_open(g_fake_player);
    sound_resume();
    pull(4096);
    sound_close();
    EXPECT_EQ(g_closed, g_opened);
    EXPECT_FALSE(sound_is_running());
    const size_t blocks = g_mixer_blocks.size();
    EXPECT_TRUE(pull(4096).empty());  // the buffer no longer plays
    EXPECT_EQ(g_mixer_blocks.size(), blocks);
}

}  // namespace

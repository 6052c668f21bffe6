// sound_test.cpp -- the audio output over the portable looping buffer and the virtual (headless)
// device, with a counting mixer, a test-driven clock and open steps that can be made to fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/config.h"
#include "engine/log.h"
#include "music/mixer.h"
#include "music/sound.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_internal.h"
#include "platform/platform.h"
#include "tests/support/test_files.h"

// ---- Fakes for the rest of the program ---------------------------------------------------------
namespace {

int32_t g_fake_buffer_key = -1;
std::vector<std::string> g_fake_log;  // every log line of the run; never cleared
std::vector<std::pair<std::string, std::string>> g_fake_boxes;
bool g_fake_failure_box = true;  // the backend reports a failed start-up in the box (Windows)
uint32_t g_fake_now = 1000;  // virtual milliseconds; not 0, so the device cannot rely on it

// The mixer writes a ramp: frame k of the song is (k, ~k), so the song position is visible.
uint32_t g_mixer_next = 0;
std::vector<uint32_t> g_mixer_blocks;
// The player handed to sound_open: never read, only passed on; and the one of each mixer call.
int g_fake_player_record = 0;
Player* const g_fake_player = reinterpret_cast<Player*>(&g_fake_player_record);
std::vector<Player*> g_mixer_players;  // frame counts, in call order

// Open-step failure injection: 1 device, 2 buffer, 3 event 0, 4 event 1, 5 notifications,
// 6 cooperative level, 7 primary buffer, 8 notification interface.
int g_fail_step = 0;
std::thread* g_fake_thread = nullptr;  // the render thread
int g_create_calls = 0;
bool g_real_device = false;  // refill_now does nothing, as with a device that plays by itself

}  // namespace

int32_t config_get(int index) { return index == CONFIG_BUFFER ? g_fake_buffer_key : -1; }
void log_line(const char* text) { g_fake_log.emplace_back(text); }
void log_line_int(const char* text, int32_t n) { g_fake_log.emplace_back(text + std::to_string(n)); }
void platform_message_box(const char* title, const char* text) { g_fake_boxes.emplace_back(title, text); }
bool platform_audio_failure_box() { return g_fake_failure_box; }
uint32_t headless_ticks() { return g_fake_now; }

void mixer_render(Player* player, int16_t* out, uint32_t n) {
    g_mixer_players.push_back(player);
    g_mixer_blocks.push_back(n);
    for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = static_cast<int16_t>(g_mixer_next);
        out[2 * i + 1] = static_cast<int16_t>(~g_mixer_next);
        ++g_mixer_next;
    }
}

int platform_audio_create(uint32_t bytes) {
    ++g_create_calls;
    return g_fail_step == 1 || audio_loop_open(*headless_audio_device(), bytes) != 0 ? -1 : 0;
}
int platform_audio_create_buffer(uint32_t bytes) {
    return g_fail_step == 2 ? -1 : audio_loop_create_buffer(bytes);
}
int platform_audio_create_event(int index) {
    return g_fail_step == 3 + index ? -1 : audio_loop_create_event(index);
}
int platform_audio_set_notifications(uint32_t offset0, uint32_t offset1) {
    return g_fail_step == 5 ? -1 : audio_loop_set_notifications(offset0, offset1);
}
// The steps that only some devices have: here they fail when asked to.
int platform_audio_set_cooperative_level() { return g_fail_step == 6 ? -1 : 0; }
int platform_audio_create_primary() { return g_fail_step == 7 ? -1 : 0; }
int platform_audio_query_notify() { return g_fail_step == 8 ? -1 : 0; }
bool platform_audio_thread_start(void (*body)(void*), void* param) {
    g_fake_thread = new std::thread(body, param);
    return true;
}
void platform_audio_thread_join() {
    g_fake_thread->join();
    delete g_fake_thread;
    g_fake_thread = nullptr;
}
void platform_audio_play() { audio_loop_play(); }
int platform_audio_wait() { return audio_loop_wait(); }
uint8_t* platform_audio_lock(uint32_t offset, uint32_t bytes, uint32_t* locked) {
    return audio_loop_lock(offset, bytes, locked);
}
void platform_audio_unlock(uint32_t offset, uint32_t locked) { audio_loop_unlock(offset, locked); }
void platform_audio_refill_now() {
    if (!g_real_device) audio_loop_refill_now();
}
void platform_audio_wake_end() { audio_loop_wake_end(); }
void platform_audio_release() { audio_loop_release(); }

// ---- Helpers -----------------------------------------------------------------------------------
namespace {

// Moves the virtual clock as the headless platform_sleep does; returns after the lock-step
// refills are done.
void advance_ms(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) headless_audio_advance(++g_fake_now);
}

// The whole looping buffer as it is now (between refills).
std::vector<uint8_t> buffer_bytes() {
    headless_audio_advance(g_fake_now);  // waits for a refill still in progress
    uint32_t locked = 0;
    uint8_t* p = audio_loop_lock(0, g_buffer_bytes, &locked);
    if (!p) return {};
    return std::vector<uint8_t>(p, p + locked);
}

// Bytes [from, to) hold the song frames first, first + 1, ... of the counting mixer.
::testing::AssertionResult holds_ramp(const std::vector<uint8_t>& bytes, uint32_t from, uint32_t to,
                                      uint32_t first) {
    for (uint32_t at = from, k = first; at + 4 <= to; at += 4, ++k) {
        int16_t l, r;
        std::memcpy(&l, &bytes[at], 2);
        std::memcpy(&r, &bytes[at + 2], 2);
        if (l != static_cast<int16_t>(k) || r != static_cast<int16_t>(~k))
            return ::testing::AssertionFailure() << "byte " << at << ": " << l << "," << r << " where frame " << k << " belongs";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult all_zero(const std::vector<uint8_t>& bytes, uint32_t from, uint32_t to) {
    for (uint32_t at = from; at < to; ++at)
        if (bytes[at] != 0) return ::testing::AssertionFailure() << "byte " << at << " is " << int{bytes[at]};
    return ::testing::AssertionSuccess();
}

size_t count_log(const char* text) { return std::count(g_fake_log.begin(), g_fake_log.end(), text); }

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake_buffer_key = -1;
        g_fake_boxes.clear();
        g_fake_failure_box = true;
        g_sound_control.volume.store(100);
        g_mixer_next = 0;
        g_mixer_blocks.clear();
        g_mixer_players.clear();
        g_fail_step = 0;
        g_create_calls = 0;
        g_real_device = false;
        g_sound_muted = false;
        g_sound_control.pause_request.store(0);  // as at program start
        g_sound_control.pause_ack.store(0);
    }
    void TearDown() override { sound_close(); }

    void open(int32_t buffer_key) {
        g_fake_buffer_key = buffer_key;
        sound_open(g_fake_player);
        sound_resume();
    }
};

// ---- Geometry ----------------------------------------------------------------------------------
struct GeometryRow {
    int32_t key;
    uint64_t buffer_bytes;
    uint32_t half_bytes;
    uint32_t refill_frames;
    bool opens;
};

TEST_F(SoundTest, BufferKeySetsGeometryAndEveryRefillsFrameCount) {
    const GeometryRow rows[] = {
        {-1, 65536, 32768, 8192, true},     // key absent
        {4096, 16384, 8192, 2048, true},    // the smallest buffer, as it is
        {4097, 16388, 8194, 2048, true},    // odd: a half ends two bytes into a frame
        {1, 16384, 8192, 2048, true},       // raised to the smallest buffer that plays
        {4095, 16384, 8192, 2048, true},    // raised
        {0, 0, 0, 0, false},                // the device refuses an empty buffer
        {0x3FFFFFFF, 0xFFFFFFFCull, 0x7FFFFFFE, 0x1FFFFFFF, false},  // larger than a device takes
        {0x40000000, 0x100000000ull, 0, 0, false},                   // does not fit in 32 bits
        {static_cast<int32_t>(0x80000000u), 0x200000000ull, 0, 0, false},  // "2147483648"
    };
    for (const GeometryRow& row : rows) {
        SCOPED_TRACE(row.key);
        SoundGeometry g = sound_geometry(row.key);
        EXPECT_EQ(g.buffer_bytes, row.buffer_bytes);
        EXPECT_EQ(g.half_bytes, row.half_bytes);
        EXPECT_EQ(g.refill_frames, row.refill_frames);

        SetUp();
        const char* raised_line = "SOUND: buffer too small, frames used: 4096";
        const size_t raised_before = count_log(raised_line);
        open(row.key);
        EXPECT_EQ(sound_is_running(), row.opens);
        if (!row.opens) {
            ASSERT_EQ(g_fake_boxes.size(), 1u);
            EXPECT_EQ(g_fake_boxes[0].first, "Korrel Error");
            EXPECT_EQ(g_fake_boxes[0].second, "DSound: Create secondary buffer error");
            sound_close();
            continue;
        }
        EXPECT_EQ(g_buffer_bytes, row.buffer_bytes);
        EXPECT_TRUE(g_fake_boxes.empty());
        // Play three halves and a bit: the start and three notification offsets pass.
        uint32_t ms = static_cast<uint32_t>(uint64_t{row.half_bytes} * 3 * 10 / 1764) + 1;
        advance_ms(ms);
        std::vector<uint32_t> expected(row.refill_frames ? 4 : 0, row.refill_frames);
        const bool raised = row.key > 0 && row.key < int32_t(SOUND_MIN_BUFFER_FRAMES);
        EXPECT_EQ(g.raised, raised);
        EXPECT_EQ(count_log(raised_line) - raised_before, raised ? 1u : 0u);
        EXPECT_EQ(g_mixer_blocks, expected);
        EXPECT_EQ(g_mixer_players, std::vector<Player*>(expected.size(), g_fake_player))
            << "every refill renders the player given to sound_open";
        sound_close();
    }
}

// ---- Which half a notification refills ----------------------------------------------------------
TEST_F(SoundTest, RefillRangeIsTheHalfJustPlayed) {
    EXPECT_EQ(sound_refill_range(0, 32768, 65536).offset, 32768u);
    EXPECT_EQ(sound_refill_range(0, 32768, 65536).bytes, 32768u);
    EXPECT_EQ(sound_refill_range(1, 32768, 65536).offset, 0u);
    EXPECT_EQ(sound_refill_range(1, 32768, 65536).bytes, 32768u);
    EXPECT_EQ(sound_refill_range(0, 8194, 16388).bytes, 8194u);  // odd: B - H = H
}

TEST_F(SoundTest, EventZeroRefillsTheSecondHalfAndEventOneTheFirst) {
    open(4096);  // B 16384, H 8192: 2048 frames, 46.44 ms per half
    const uint32_t H = 8192, B = 16384;
    // The start passes offset 0: the second half is rendered, the first still plays silence.
    std::vector<uint8_t> b = buffer_bytes();
    ASSERT_EQ(b.size(), B);
    EXPECT_TRUE(all_zero(b, 0, H));
    EXPECT_TRUE(holds_ramp(b, H, B, 0));

    advance_ms(47);  // past H: event 1 refills the first half with the next frames
    b = buffer_bytes();
    EXPECT_TRUE(holds_ramp(b, 0, H, 2048));
    EXPECT_TRUE(holds_ramp(b, H, B, 0));  // the half playing now is left alone

    advance_ms(47);  // past B: event 0 again
    b = buffer_bytes();
    EXPECT_TRUE(holds_ramp(b, 0, H, 2048));
    EXPECT_TRUE(holds_ramp(b, H, B, 4096));
}

TEST_F(SoundTest, OddBufferLeavesTheLastTwoBytesOfEachHalf) {
    open(4097);  // B 16388, H 8194: 2048 frames and two spare bytes per half
    const uint32_t H = 8194, B = 16388;
    std::vector<uint8_t> b = buffer_bytes();
    ASSERT_EQ(b.size(), B);
    EXPECT_TRUE(holds_ramp(b, H, B - 2, 0));
    // Mark the spare bytes of the first half; its refill must not touch them.
    uint32_t locked = 0;
    uint8_t* p = audio_loop_lock(H - 2, 2, &locked);
    ASSERT_EQ(locked, 2u);
    p[0] = p[1] = 0xAB;
    advance_ms(47);
    b = buffer_bytes();
    EXPECT_TRUE(holds_ramp(b, 0, H - 2, 2048));
    EXPECT_EQ(b[H - 2], 0xAB);
    EXPECT_EQ(b[H - 1], 0xAB);
}

// ---- Pause -------------------------------------------------------------------------------------
TEST_F(SoundTest, WhilePausedRefillsAreSilentAndTheSongStands) {
    open(4096);
    advance_ms(100);  // start, H, B: three blocks
    ASSERT_EQ(g_mixer_blocks.size(), 3u);
    sound_pause();
    EXPECT_EQ(g_sound_control.pause_ack.load(), 1);
    advance_ms(300);  // six more notifications
    EXPECT_EQ(g_mixer_blocks.size(), 3u);
    EXPECT_TRUE(all_zero(buffer_bytes(), 0, 16384));

    sound_resume();
    advance_ms(47);
    ASSERT_EQ(g_mixer_blocks.size(), 4u);
    EXPECT_EQ(g_mixer_next, 4u * 2048);  // the song went on where it stood
}

TEST_F(SoundTest, PauseWaitsForTheAcknowledgementOfALaterRefill) {
    g_real_device = true;  // only the clock moving brings the next refill
    open(-1);              // halves of 185.8 ms: the pause waits 371 ms before it gives up
    advance_ms(10);
    size_t before = g_mixer_blocks.size();
    std::thread clock([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        headless_audio_advance(g_fake_now + 186);  // the device plays on: one notification
    });
    sound_pause();
    clock.join();
    g_fake_now += 186;
    EXPECT_EQ(g_sound_control.pause_ack.load(), 1);
    EXPECT_EQ(g_mixer_blocks.size(), before);
    g_real_device = false;  // lets the closing pause be acknowledged at once
}

TEST_F(SoundTest, PauseGivesUpOnADeviceThatStoppedAndTheLogLineComesOnce) {
    g_real_device = true;
    for (int run = 0; run < 2; ++run) {
        SetUp();
        g_real_device = true;
        open(4096);
        advance_ms(10);
        auto start = std::chrono::steady_clock::now();
        sound_pause();  // no notification will come: gives up after two halves (100 ms at least)
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(g_sound_control.pause_ack.load(), 0);
        EXPECT_GE(waited, std::chrono::milliseconds(100));
        sound_close();  // ends and joins the render thread without a refill
        EXPECT_FALSE(sound_is_running());
    }
    EXPECT_GT(g_pause_spins, 65000u);
    EXPECT_EQ(count_log("temp function is working"), 1u);
}

// ---- Failures ----------------------------------------------------------------------------------
TEST_F(SoundTest, FailedOpenShowsItsMessageAndLeavesNothingToWaitFor) {
    const std::pair<int, const char*> rows[] = {
        {1, "DSound: DirectSoundCreate error"},
        {6, "DSound: SetCooperativeLevel error"},
        {7, "DSound: CreateSoundBuffer error"},
        {2, "DSound: Create secondary buffer error"},
        {3, "DSound: Create event error"},
        {4, "DSound: Create event error"},
        {8, "DSound: QueryInterface error"},
        {5, "DSound: SetNotificationPositions error"},
    };
    for (const auto& [step, text] : rows) {
        SCOPED_TRACE(step);
        SetUp();
        g_fail_step = step;
        uint32_t spins = g_pause_spins;
        open(4096);
        ASSERT_EQ(g_fake_boxes.size(), 1u);
        EXPECT_EQ(g_fake_boxes[0].first, "Korrel Error");
        EXPECT_EQ(g_fake_boxes[0].second, text);
        EXPECT_FALSE(sound_is_running());
        sound_pause();
        EXPECT_EQ(g_sound_control.pause_request.load(), 0);  // the pause did nothing
        EXPECT_EQ(g_pause_spins, spins);
        advance_ms(200);
        EXPECT_TRUE(g_mixer_blocks.empty());
        sound_close();
        EXPECT_EQ(g_pause_spins, spins);
        EXPECT_EQ(g_sound_control.pause_request.load(), 0);
    }
}

// Where the backend has no box (Linux, the browser), a failed start-up is said in plain words on
// standard error, the step goes to the log, and the album plays on silent.
TEST_F(SoundTest, FailedOpenWithoutTheBoxIsSaidPlainly) {
    for (int step : {1, 2, 5}) {
        SCOPED_TRACE(step);
        SetUp();
        g_fake_failure_box = false;
        g_fail_step = step;
        const size_t lines = g_fake_log.size();
        ::testing::internal::CaptureStderr();
        open(4096);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "tinvale: no sound device could be opened; playing without sound\n");
        EXPECT_TRUE(g_fake_boxes.empty());
        ASSERT_EQ(g_fake_log.size(), lines + 1);
        EXPECT_EQ(g_fake_log.back().rfind("SOUND: DSound: ", 0), 0u) << g_fake_log.back();
        EXPECT_FALSE(sound_is_running());
        sound_close();
    }
}

// The listener's hold: silence from the next block on, the song not advanced, and on release
// the song goes on from where it was; the volume scales every block after the mixer.
TEST_F(SoundTest, HoldKeepsTheSongWhereItIsAndVolumeScalesTheBlock) {
    open(4096);
    advance_ms(200);
    const uint32_t before = g_mixer_next;
    ASSERT_GT(before, 0u);
    sound_hold(true);
    advance_ms(300);
    EXPECT_TRUE(sound_hold_ack());
    EXPECT_EQ(g_mixer_next, before) << "no song frame rendered while held";
    sound_hold(false);
    advance_ms(300);
    EXPECT_GT(g_mixer_next, before) << "the song goes on";

    int16_t block[8];
    const uint32_t next = g_mixer_next;
    sound_set_volume(50);
    sound_render_block(&g_sound_control, g_fake_player, block, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(block[2 * i], static_cast<int16_t>(static_cast<int16_t>(next + i) * 50 / 100));
        EXPECT_EQ(block[2 * i + 1], static_cast<int16_t>(static_cast<int16_t>(~(next + i)) * 50 / 100));
    }
    sound_set_volume(250);  // beyond the range: the mix as made
    EXPECT_EQ(g_sound_control.volume.load(), 100);
    sound_set_volume(-5);
    EXPECT_EQ(g_sound_control.volume.load(), 0);
}

// A module that cannot be decoded ends the process from the main thread while the render
// thread waits in the device: nothing left at exit may wait for it or abort.
TEST_F(SoundTest, ExitWhileTheRenderThreadWaitsEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            open(4096);
            advance_ms(10);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(SoundTest, MutedOpensNoDevice) {
    g_sound_muted = true;
    open(4096);
    EXPECT_EQ(g_create_calls, 0);
    EXPECT_TRUE(g_fake_boxes.empty());
    EXPECT_FALSE(sound_is_running());
}

// ---- Recording ---------------------------------------------------------------------------------
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST_F(SoundTest, WavHoldsExactlyWhatThePositionPassedOver) {
    std::string path = ::testing::TempDir() + "sound_test_record.wav";
    std::remove(path.c_str());
    headless_audio_set_wav(path);
    open(4096);
    // Uneven steps: the position still follows 44.1 frames per millisecond exactly.
    const uint32_t steps[] = {1, 3, 7, 10, 33, 1, 2};
    uint32_t total = 0;
    for (int round = 0; round < 6; ++round)
        for (uint32_t s : steps) {
            g_fake_now += s;
            total += s;
            headless_audio_advance(g_fake_now);
        }
    sound_close();
    advance_ms(50);  // released: nothing plays, nothing is recorded
    headless_audio_finish();

    std::vector<uint8_t> wav = read_bytes(path);
    const uint32_t data = total * 441 / 10 * 4;
    ASSERT_EQ(wav.size(), 44u + data);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), 36 + data);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le32(wav, 20), 1u | 2u << 16);  // PCM, stereo
    EXPECT_EQ(le32(wav, 24), 44100u);
    EXPECT_EQ(le32(wav, 28), 176400u);
    EXPECT_EQ(le32(wav, 32), 4u | 16u << 16);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(le32(wav, 40), data);
    // One half of silence (the first half plays while the second is rendered), then the song.
    std::vector<uint8_t> samples(wav.begin() + 44, wav.end());
    EXPECT_TRUE(all_zero(samples, 0, 8192));
    EXPECT_TRUE(holds_ramp(samples, 8192, data, 0));
    std::remove(path.c_str());
}

}  // namespace

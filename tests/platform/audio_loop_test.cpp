// audio_loop_test.cpp -- the portable looping buffer under a device that asks for blocks, as a
// callback-driven device does (no lock-step): which bytes each block takes, where the two
// notifications are signalled, and what is left before play and after the release. Also under a
// device that plays its own copy, and the start-up steps at which a device's failure shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

std::vector<const char*> g_device_calls;

int pull_open(uint32_t) {
    g_device_calls.push_back("open");
    return 0;
}
void pull_start() { g_device_calls.push_back("start"); }
void pull_close() { g_device_calls.push_back("close"); }

const PlatformAudioDevice k_pull_device = {.open = pull_open, .start = pull_start, .close = pull_close};

void append(const uint8_t* bytes, uint32_t count, void* context) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), bytes, bytes + count);
}

// A block of `bytes` bytes as the device takes it.
std::vector<uint8_t> pull(uint64_t bytes) {
    std::vector<uint8_t> out;
    uint64_t passed = audio_loop_pass(bytes, append, &out);
    EXPECT_EQ(passed, out.size());
    return out;
}

std::vector<uint8_t> range(uint8_t from, uint8_t to) {
    std::vector<uint8_t> out;
    for (int b = from; b < to; ++b) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// A 16-byte buffer holding 0..15, notifications at 0 and 8.
void open_numbered() {
    g_device_calls.clear();
    ASSERT_EQ(audio_loop_open(k_pull_device, 16), 0);
    ASSERT_EQ(audio_loop_create_buffer(16), 0);
    ASSERT_EQ(audio_loop_create_event(0), 0);
    ASSERT_EQ(audio_loop_create_event(1), 0);
    ASSERT_EQ(audio_loop_set_notifications(0, 8), 0);
    uint32_t locked = 0;
    uint8_t* p = audio_loop_lock(0, 100, &locked);
    ASSERT_EQ(locked, 16u);  // clipped to the buffer
    for (int i = 0; i < 16; ++i) p[i] = static_cast<uint8_t>(i);
    audio_loop_unlock(0, locked);
}

TEST(AudioLoop, BlocksTakeTheBufferInOrderAndSignalEachOffsetPassed) {
    open_numbered();
    EXPECT_TRUE(pull(4).empty());  // not playing yet: the device plays silence
    audio_loop_play();
    EXPECT_EQ(audio_loop_wait(), 0);  // the start passes offset 0

    EXPECT_EQ(pull(5), range(0, 5));
    EXPECT_EQ(pull(6), range(5, 11));  // passes 8
    EXPECT_EQ(audio_loop_wait(), 1);
    std::vector<uint8_t> wrapped = range(11, 16);
    for (uint8_t b : range(0, 3)) wrapped.push_back(b);
    EXPECT_EQ(pull(8), wrapped);  // passes the end, which is offset 0
    EXPECT_EQ(audio_loop_wait(), 0);

    // A block longer than the buffer passes both offsets; each is signalled once until taken.
    std::vector<uint8_t> twice;
    for (int loop = 0; loop < 2; ++loop)
        for (int i = 0; i < 16; ++i) twice.push_back(static_cast<uint8_t>((3 + loop * 16 + i) % 16));
    EXPECT_EQ(pull(32), twice);
    EXPECT_EQ(audio_loop_wait(), 0);
    EXPECT_EQ(audio_loop_wait(), 1);

    audio_loop_wake_end();
    EXPECT_EQ(audio_loop_wait(), -1);
    audio_loop_release();
    EXPECT_EQ(g_device_calls, (std::vector<const char*>{"open", "start", "close"}));
    uint32_t locked = 1;
    EXPECT_EQ(audio_loop_lock(0, 4, &locked), nullptr);
    EXPECT_EQ(locked, 0u);
    EXPECT_TRUE(pull(4).empty());
}

TEST(AudioLoop, OpenStepsRefuseWhatTheDeviceWouldRefuse) {
    EXPECT_EQ(audio_loop_create_buffer(16), -1);  // no device yet
    EXPECT_EQ(audio_loop_create_event(0), -1);
    g_device_calls.clear();
    ASSERT_EQ(audio_loop_open(k_pull_device, 16), 0);
    EXPECT_EQ(audio_loop_create_buffer(0), -1);
    EXPECT_EQ(audio_loop_create_buffer(0x10000000), -1);
    ASSERT_EQ(audio_loop_create_buffer(16), 0);
    EXPECT_EQ(audio_loop_create_event(2), -1);
    EXPECT_EQ(audio_loop_set_notifications(0, 8), -1);  // the events do not exist yet
    ASSERT_EQ(audio_loop_create_event(0), 0);
    ASSERT_EQ(audio_loop_create_event(1), 0);
    EXPECT_EQ(audio_loop_set_notifications(0, 16), -1);  // beyond the buffer
    EXPECT_EQ(audio_loop_set_notifications(4, 4), -1);
    EXPECT_EQ(audio_loop_set_notifications(4, 12), 0);
    audio_loop_release();
    EXPECT_EQ(g_device_calls, (std::vector<const char*>{"open", "close"}));
}

// A device with its own buffer: the test sets its play position and sees its copies.
std::atomic<uint32_t> g_own_position{0};
std::vector<uint8_t> g_own_buffer;

int own_open(uint32_t bytes) {
    g_own_buffer.assign(bytes, 0xEE);
    return 0;
}
void own_start() {}
void own_close() { g_own_buffer.clear(); }
uint32_t own_position() { return g_own_position.load(); }
void own_copy(uint32_t offset, const uint8_t* bytes, uint32_t count) {
    std::copy(bytes, bytes + count, g_own_buffer.begin() + offset);
}

const PlatformAudioDevice k_own_device = {.open = own_open,
                                          .start = own_start,
                                          .close = own_close,
                                          .position = own_position,
                                          .copy = own_copy};

// Fills the half a notification asks for with `value`, as the render thread does.
void refill(uint32_t offset, uint8_t value) {
    uint32_t locked = 0;
    uint8_t* p = audio_loop_lock(offset, 8, &locked);
    ASSERT_EQ(locked, 8u);
    std::fill(p, p + locked, value);
    audio_loop_unlock(offset, locked);
}

TEST(AudioLoop, ADeviceWithItsOwnBufferIsFollowedAndFedEveryRefill) {
    g_own_position.store(0);
    ASSERT_EQ(audio_loop_open(k_own_device, 16), 0);
    ASSERT_EQ(g_own_buffer.size(), 16u);
    ASSERT_EQ(audio_loop_create_buffer(16), 0);
    ASSERT_EQ(audio_loop_create_event(0), 0);
    ASSERT_EQ(audio_loop_create_event(1), 0);
    ASSERT_EQ(audio_loop_set_notifications(0, 8), 0);
    audio_loop_play();
    EXPECT_EQ(audio_loop_wait(), 0);  // the start passes offset 0
    refill(8, 1);

    // The waits follow the device's cursor: past 8 (offset 1), then round past the end (0).
    g_own_position.store(9);
    EXPECT_EQ(audio_loop_wait(), 1);
    refill(0, 2);
    g_own_position.store(3);
    EXPECT_EQ(audio_loop_wait(), 0);
    refill(8, 3);

    std::vector<uint8_t> want(16, 2);
    std::fill(want.begin() + 8, want.end(), 3);
    EXPECT_EQ(g_own_buffer, want);  // each refill reached the device's own buffer

    // A cursor that has not passed an offset signals nothing: the wait ends only by wake_end.
    g_own_position.store(5);
    std::thread waiter([] { EXPECT_EQ(audio_loop_wait(), -1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    audio_loop_wake_end();
    waiter.join();
    audio_loop_release();
    EXPECT_TRUE(g_own_buffer.empty());
}

// A device whose open fails at a step: that step of the start-up fails, and none before it.
int g_fail_at = 0;
int failing_open(uint32_t) { return g_fail_at; }
void failing_start() {}
void failing_close() {}
const PlatformAudioDevice k_failing_device = {.open = failing_open, .start = failing_start, .close = failing_close};

TEST(AudioLoop, ADeviceFailureShowsAtItsOwnStep) {
    platform_audio_use(&k_failing_device);
    for (int step : {AUDIO_STEP_DEVICE, AUDIO_STEP_PRIORITY, AUDIO_STEP_PRIMARY, AUDIO_STEP_BUFFER, AUDIO_STEP_NOTIFY}) {
        SCOPED_TRACE(step);
        g_fail_at = step;
        // The start-up's steps in order, as the sound output takes them: the first that fails.
        int first = 0;
        if (platform_audio_create(16) != 0)
            first = AUDIO_STEP_DEVICE;
        else if (platform_audio_set_cooperative_level() != 0)
            first = AUDIO_STEP_PRIORITY;
        else if (platform_audio_create_primary() != 0)
            first = AUDIO_STEP_PRIMARY;
        else if (platform_audio_create_buffer(16) != 0)
            first = AUDIO_STEP_BUFFER;
        else if (platform_audio_query_notify() != 0)
            first = AUDIO_STEP_NOTIFY;
        EXPECT_EQ(first, step);
        platform_audio_release();
    }
    g_fail_at = 0;
    EXPECT_EQ(platform_audio_create(16), 0);
    EXPECT_EQ(platform_audio_create_buffer(16), 0);
    platform_audio_release();
    platform_audio_use(nullptr);
    EXPECT_NE(platform_audio_create(16), 0);  // no device at all
}

}  // namespace

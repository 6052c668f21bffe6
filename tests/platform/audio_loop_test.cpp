// audio_loop_test.cpp -- the portable looping buffer under a device that asks for blocks, as a
// callback-driven device does (no lock-step): which bytes each block takes, where the two
// notifications are signalled, and what is left before play and after the release.
#include <gtest/gtest.h>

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

}  // namespace

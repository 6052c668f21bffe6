// queue_test.cpp -- the platform's message queue under a fake backend: one input message per pump,
// moves in a row with the same buttons as one, the delivery of everything due at once, the
// messages of a new window, and a backend whose system dispatches the messages itself.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/platform.h"

namespace {

// What the fake system has waiting; its poll moves it all into the queue.
std::vector<WindowMessage> g_waiting;
std::vector<uint32_t> g_proc_seen;  // messages the window procedure received

WindowMessage msg(uint32_t message, uint32_t wparam = 0, uint32_t lparam = 0) {
    WindowMessage m;
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    return m;
}

void fake_poll() {
    for (const WindowMessage& m : g_waiting) platform_queue_push(m.message, m.wparam, m.lparam);
    g_waiting.clear();
}

int32_t fake_proc(const WindowMessage& m) {
    g_proc_seen.push_back(m.message);
    return 0;
}

PlatformBackend fake_backend(bool all_due) {
    PlatformBackend b;
    b.name = "fake";
    b.poll = fake_poll;
    b.sleep = [](uint32_t) {};
    b.deliver_all_due = all_due;
    return b;
}

// The messages one pump takes (as the engine's pump does, before its sleep).
std::vector<WindowMessage> pump() {
    std::vector<WindowMessage> out;
    while (platform_peek_message()) {
        WindowMessage m;
        platform_get_message(&m);
        out.push_back(m);
    }
    platform_sleep(1);
    return out;
}

// Runs pumps until the queue is empty; each pump's message codes and positions.
std::vector<std::vector<uint32_t>> pumps_of(const std::vector<WindowMessage>& waiting, bool all_due) {
    const PlatformBackend backend = fake_backend(all_due);
    platform_use_backend(&backend);
    EXPECT_EQ(platform_init(PlatformOptions{}), 0);
    g_waiting = waiting;
    std::vector<std::vector<uint32_t>> out;
    for (int i = 0; i < 10; ++i) {
        std::vector<WindowMessage> taken = pump();
        if (taken.empty()) break;
        std::vector<uint32_t> codes;
        for (const WindowMessage& m : taken) {
            codes.push_back(m.message);
            if (m.message == WM_MOUSEMOVE) codes.push_back(m.lparam);
        }
        out.push_back(codes);
    }
    platform_shutdown();
    platform_use_backend(nullptr);
    return out;
}

using Pumps = std::vector<std::vector<uint32_t>>;

TEST(PlatformQueue, InputRules) {
    const uint32_t held = MK_LBUTTON;
    struct Row {
        const char* what;
        std::vector<WindowMessage> waiting;
        bool all_due;
        Pumps want;
    };
    const Row rows[] = {
        {"a key's down and up go one pump apart",
         {msg(WM_KEYDOWN, 65), msg(WM_KEYUP, 65)}, false, {{WM_KEYDOWN}, {WM_KEYUP}}},
        {"messages that write no event go with the input before them",
         {msg(WM_LBUTTONDOWN, held), msg(WM_PAINT), msg(WM_MOUSEMOVE, 0, 7), msg(WM_LBUTTONUP)}, false,
         {{WM_LBUTTONDOWN, WM_PAINT, WM_MOUSEMOVE, 7}, {WM_LBUTTONUP}}},
        {"moves in a row with the same buttons are one, at the last position",
         {msg(WM_MOUSEMOVE, held, 1), msg(WM_MOUSEMOVE, held, 2), msg(WM_MOUSEMOVE, 0, 3)}, false,
         {{WM_MOUSEMOVE, 2, WM_MOUSEMOVE, 3}}},
        {"a drag and a plain move are not merged, nor moves apart",
         {msg(WM_MOUSEMOVE, held, 1), msg(WM_KEYDOWN, 65), msg(WM_MOUSEMOVE, held, 2)}, false,
         {{WM_MOUSEMOVE, 1}, {WM_KEYDOWN}, {WM_MOUSEMOVE, 2}}},
        {"everything due at once: one pump, no merging",
         {msg(WM_KEYDOWN, 65), msg(WM_KEYUP, 65), msg(WM_MOUSEMOVE, held, 1), msg(WM_MOUSEMOVE, held, 2)}, true,
         {{WM_KEYDOWN, WM_KEYUP, WM_MOUSEMOVE, 1, WM_MOUSEMOVE, 2}}},
    };
    for (const Row& row : rows) EXPECT_EQ(pumps_of(row.waiting, row.all_due), row.want) << row.what;
}

TEST(PlatformQueue, NewWindowAndQuit) {
    const PlatformBackend backend = fake_backend(false);
    platform_use_backend(&backend);
    ASSERT_EQ(platform_init(PlatformOptions{}), 0);
    g_proc_seen.clear();
    EXPECT_TRUE(platform_window_create("t", 4, 4, fake_proc));
    EXPECT_EQ(g_proc_seen, (std::vector<uint32_t>{WM_CREATE, WM_SIZE, WM_PAINT}));

    // WM_QUIT comes after the messages already waiting, and ends the pump's loop.
    g_waiting = {msg(WM_PAINT)};
    ASSERT_TRUE(platform_peek_message());
    platform_post_quit();
    WindowMessage m;
    EXPECT_EQ(platform_get_message(&m), 1);
    EXPECT_EQ(m.message, uint32_t{WM_PAINT});
    EXPECT_EQ(platform_get_message(&m), 0);
    EXPECT_EQ(m.message, uint32_t{WM_QUIT});
    EXPECT_FALSE(platform_peek_message());
    platform_shutdown();
    platform_use_backend(nullptr);
}

// A system that dispatches its messages itself: the platform only peeks and takes them, and the
// one-input rule still holds.
std::deque<WindowMessage> g_system;
std::vector<uint32_t> g_dispatched;

TEST(PlatformQueue, SystemDispatch) {
    PlatformBackend b;
    b.name = "system";
    b.window_create = [](const char*, int, int, PlatformWindowProc) { return true; };
    b.system_peek = [](WindowMessage* out) {
        if (g_system.empty()) return false;
        *out = g_system.front();
        return true;
    };
    b.system_take = [](WindowMessage* out) {
        *out = g_system.front();
        g_system.pop_front();
        g_dispatched.push_back(out->message);
        return out->message != WM_QUIT;
    };
    b.sleep = [](uint32_t) {};
    platform_use_backend(&b);
    ASSERT_EQ(platform_init(PlatformOptions{}), 0);
    g_proc_seen.clear();
    EXPECT_TRUE(platform_window_create("t", 4, 4, fake_proc));
    EXPECT_TRUE(g_proc_seen.empty()) << "the system sends a new window's messages itself";

    g_system = {msg(WM_KEYDOWN, 65), msg(WM_KEYUP, 65)};
    std::vector<WindowMessage> first = pump();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].message, 0u) << "already dispatched: the caller passes on WM_NULL";
    EXPECT_EQ(g_dispatched, (std::vector<uint32_t>{WM_KEYDOWN}));
    EXPECT_EQ(pump().size(), 1u);
    EXPECT_EQ(g_dispatched, (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYUP}));
    g_system = {msg(WM_QUIT)};
    ASSERT_TRUE(platform_peek_message());
    WindowMessage m;
    EXPECT_EQ(platform_get_message(&m), 0);
    platform_shutdown();
    platform_use_backend(nullptr);
}

}  // namespace

namespace {

// The media commands: the app commands of the media and volume keys become the player's
// commands, others none; the commands wait in order until taken, and a flood is cut.
TEST(PlatformMedia, AppCommandsBecomeCommandsTakenInOrder) {
    const struct {
        uint32_t appcommand;
        int command;
    } rows[] = {
        {APPCOMMAND_MEDIA_PLAY_PAUSE, MEDIA_PLAY_PAUSE}, {APPCOMMAND_MEDIA_NEXTTRACK, MEDIA_NEXT},
        {APPCOMMAND_MEDIA_PREVIOUSTRACK, MEDIA_PREVIOUS}, {APPCOMMAND_MEDIA_STOP, MEDIA_STOP},
        {APPCOMMAND_VOLUME_UP, MEDIA_VOLUME_UP},         {APPCOMMAND_VOLUME_DOWN, MEDIA_VOLUME_DOWN},
        {APPCOMMAND_MEDIA_PLAY, MEDIA_PLAY},             {APPCOMMAND_MEDIA_PAUSE, MEDIA_PAUSE},
        {8, 0},  // mute: the system's own
        {1, 0},  // browser back
    };
    for (const auto& row : rows) {
        // The command lies in bits 16..27 of lparam; the device bits above it do not count.
        EXPECT_EQ(platform_media_of_appcommand(appcommand_of(row.appcommand << 16 | 0x8000u << 16)), row.command)
            << row.appcommand;
    }
    PlatformMedia m;
    while (platform_media_take(&m)) {
    }
    platform_media_push(MEDIA_NEXT);
    platform_media_push(MEDIA_SET_VOLUME, 40);
    ASSERT_TRUE(platform_media_take(&m));
    EXPECT_EQ(m.command, MEDIA_NEXT);
    ASSERT_TRUE(platform_media_take(&m));
    EXPECT_EQ(m.command, MEDIA_SET_VOLUME);
    EXPECT_EQ(m.value, 40);
    EXPECT_FALSE(platform_media_take(&m));
    for (int i = 0; i < 1000; ++i) platform_media_push(MEDIA_NEXT);
    int taken = 0;
    while (platform_media_take(&m)) ++taken;
    EXPECT_EQ(taken, 64);
}

// The window's scale without --scale: the largest whole number within two thirds of the
// screen's height, at least 1, at most 16; 1 when the screen is not known.
TEST(PlatformWindow, DefaultScaleFromTheScreensHeight) {
    const struct {
        int height, screen, scale;
    } rows[] = {
        {480, 768, 1},  {480, 1080, 1}, {480, 1440, 2}, {480, 2160, 3}, {480, 4320, 6},
        {480, 600, 1},  {480, 0, 1},    {0, 1080, 1},   {200, 1080, 3}, {1, 100000, 16},
    };
    for (const auto& row : rows)
        EXPECT_EQ(platform_default_scale(row.height, row.screen), row.scale) << row.height << " on " << row.screen;
}

}  // namespace

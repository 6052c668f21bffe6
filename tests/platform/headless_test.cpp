// headless_test.cpp -- the headless backend: script parsing and its errors, delivery of the
// scripted messages at their virtual times with button and modifier flags, the timed close,
// and PNG screenshots of the presented frames.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "tests/support/test_files.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

// Lookup ignores letter case ("f8" and "a" both match) and yields Windows virtual-key codes.
// Function keys run from F1 = 112, so F8 is 112 + 7 = 119, and they stop at F12. A result of 0
// means the name is unknown, which covers F0, F13, the empty name and a repeated letter such as
// "aa".
TEST(HeadlessScript, KeyNames) {
    const std::pair<const char*, uint32_t> rows[] = {
        {"Escape", 27},   {"PageDown", 34}, {"PageUp", 33}, {"Home", 36},      {"End", 35},
        {"Up", 38},       {"Down", 40},     {"Left", 37},   {"Right", 39},     {"Enter", 13},
        {"Space", 32},    {"Tab", 9},       {"Backspace", 8}, {"Shift", 16},   {"Control", 17},
        {"F1", 112},      {"f8", 119},      {"F12", 123},   {"0", 48},         {"9", 57},
        {"a", 65},        {"Z", 90},        {"CapsLock", 20}, {"Insert", 45},  {"Delete", 46},
        {"-", 189},       {"Slash", 191},   {"Keypad5", 101},
        {"F13", 0},       {"F0", 0},        {"Bogus", 0},   {"", 0},           {"aa", 0},
    };
    for (auto [name, vk] : rows) EXPECT_EQ(headless_key_code(name), vk) << name;
}

// The script lines are out of time order on purpose, because the parsed events must come back
// sorted by time. Events with equal times keep their script order: the click written before the
// press at 10 stays before it.
TEST(HeadlessScript, LinesBecomeTimedMessages) {
    std::vector<HeadlessScriptEvent> ev;
    std::string error;
    ASSERT_TRUE(headless_script_parse("# a tour\n"
                                      "\n"
                                      "20 key Escape   # down then up\n"
                                      "10 click 5 6\n"
                                      "10 press 1 2 right\n"
                                      "30 release -1 2 middle\n"
                                      "31 drag 3 4\n"
                                      "32 wheel down 7 8\n"
                                      "33 keydown Shift\n"
                                      "34 keyup a\n"
                                      "40 close\n",
                                      "s", &ev, &error))
        << error;
    // One flat row holds every field of an event, so the fields a message does not use are checked
    // to be 0 as well.
    struct Row {
        uint32_t time, message, vkey, button;
        int32_t x, y, delta;
    };
    // A click or key command becomes two events, down at its time and up 1 ms later: "10 click 5
    // 6" gives a button down at 10 and an up at 11, which sorts after the press at 10. A press,
    // release or drag that names no button means the left one, and wheel down is a delta of -120.
    const Row expected[] = {
        {10, WM_LBUTTONDOWN, 0, MK_LBUTTON, 5, 6, 0},  {10, WM_RBUTTONDOWN, 0, MK_RBUTTON, 1, 2, 0},
        {11, WM_LBUTTONUP, 0, MK_LBUTTON, 5, 6, 0},    {20, WM_KEYDOWN, 27, 0, 0, 0, 0},
        {21, WM_KEYUP, 27, 0, 0, 0, 0},                {30, WM_MBUTTONUP, 0, MK_MBUTTON, -1, 2, 0},
        {31, WM_MOUSEMOVE, 0, MK_LBUTTON, 3, 4, 0},    {32, WM_MOUSEWHEEL, 0, 0, 7, 8, -120},
        {33, WM_KEYDOWN, 16, 0, 0, 0, 0},              {34, WM_KEYUP, 65, 0, 0, 0, 0},
        {40, WM_DESTROY, 0, 0, 0, 0, 0},
    };
    // This has to be an ASSERT: the loop indexes expected by ev's size and would run past the
    // array if there were extra events.
    ASSERT_EQ(ev.size(), std::size(expected));
    for (size_t i = 0; i < ev.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ev[i].time, expected[i].time);
        EXPECT_EQ(ev[i].message, expected[i].message);
        EXPECT_EQ(ev[i].vkey, expected[i].vkey);
        EXPECT_EQ(ev[i].button, expected[i].button);
        EXPECT_EQ(ev[i].x, expected[i].x);
        EXPECT_EQ(ev[i].y, expected[i].y);
        EXPECT_EQ(ev[i].delta, expected[i].delta);
    }
}

TEST(HeadlessScript, BadLinesNameFileAndLine) {
    const std::pair<const char*, const char*> rows[] = {
        {"x key a", "tour.txt:1: bad time 'x'"},
        {"-5 key a", "tour.txt:1: bad time '-5'"},
        {"10", "tour.txt:1: missing command"},
        {"# ok\n10 hop", "tour.txt:2: unknown command 'hop'"},
        {"10 key", "tour.txt:1: usage: TIME key NAME"},
        {"10 key Nope", "tour.txt:1: unknown key 'Nope'"},
        {"10 click 1", "tour.txt:1: usage: TIME click X Y"},
        {"10 click 1 2 left", "tour.txt:1: usage: TIME click X Y"},
        {"10 press 1 two", "tour.txt:1: bad position"},
        {"10 press 1 99999", "tour.txt:1: bad position"},
        {"10 drag 1 2 thumb", "tour.txt:1: unknown button 'thumb'"},
        {"10 wheel sideways 1 2", "tour.txt:1: wheel direction must be up or down"},
        {"10 close now", "tour.txt:1: usage: TIME close"},
        {"\n\n10 key a\n4294967295 key a", "tour.txt:4: bad time"},
    };
    for (auto [text, prefix] : rows) {
        std::vector<HeadlessScriptEvent> ev;
        std::string error;
        EXPECT_FALSE(headless_script_parse(text, "tour.txt", &ev, &error)) << text;
        // rfind with start position 0 can match only at the beginning, so this is a starts-with
        // test and a message may carry more text after the prefix.
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << "error: " << error;
        // Nothing may be handed out on failure, even when earlier lines were good, as "10 key a"
        // is in the last row.
        EXPECT_TRUE(ev.empty());
    }
}

struct Delivered {
    // The virtual clock when the message was taken from the queue, not a time carried by the
    // message itself.
    uint32_t time;
    WindowMessage msg;
};

// Pumps like the engine does (all waiting messages, then a 1 ms sleep) until WM_QUIT or the
// time limit; WM_DESTROY posts the quit as the window procedure does.
std::vector<Delivered> pump_all(uint32_t limit) {
    std::vector<Delivered> out;
    while (platform_ticks() < limit) {
        while (platform_peek_message()) {
            WindowMessage m;
            // A return of 0 stands for WM_QUIT. The quit itself is not recorded, so WM_DESTROY is
            // the last entry of a run that was closed.
            if (platform_get_message(&m) == 0) return out;
            out.push_back({platform_ticks(), m});
            // The quit is seen by the next peek of the inner loop, before another sleep, so the
            // clock still reads the time of the close when the pump returns.
            if (m.message == WM_DESTROY) platform_post_quit();
        }
        // Only sleeping moves the virtual clock; without this step no later message would come due
        // and the time limit would never be reached.
        platform_sleep(1);
    }
    return out;
}

TEST(Headless, MessagesArriveAtTheirVirtualTimesWithFlags) {
    TempDir dir;
    write_file("s.txt",
               "3 keydown Control\n"
               "4 press 10 20\n"
               "5 drag 11 21\n"
               "6 wheel up 12 22\n"
               "6 release 10 20\n"
               "7 keyup Control\n"
               "8 key Escape\n");
    PlatformOptions o;
    o.headless = true;
    o.script_path = "s.txt";
    o.seconds_ms = 12;
    ASSERT_EQ(platform_init(o), 0);
    EXPECT_EQ(platform_ticks(), 0u);
    std::vector<Delivered> got = pump_all(100);
    // Flags follow what is held at that moment. Control shows from its keydown at 3 until its
    // keyup at 7. The wheel and the release both fall at 6 in script order, so the wheel still
    // carries the left button while the release no longer does. The wheel's wparam has the delta
    // 120 in its high word and the flags in its low word.
    const Delivered expected[] = {
        {3, {WM_KEYDOWN, 17, 0}},
        {4, {WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, make_lparam(10, 20)}},
        {5, {WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, make_lparam(11, 21)}},
        {6, {WM_MOUSEWHEEL, (120u << 16) | MK_LBUTTON | MK_CONTROL, make_lparam(12, 22)}},
        {6, {WM_LBUTTONUP, MK_CONTROL, make_lparam(10, 20)}},
        {7, {WM_KEYUP, 17, 0}},
        {8, {WM_KEYDOWN, 27, 0}},
        {9, {WM_KEYUP, 27, 0}},
        {12, {WM_DESTROY, 0, 0}},  // --seconds: closed as if by the user
    };
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].time, expected[i].time);
        EXPECT_EQ(got[i].msg.message, expected[i].msg.message);
        EXPECT_EQ(got[i].msg.wparam, expected[i].msg.wparam);
        EXPECT_EQ(got[i].msg.lparam, expected[i].msg.lparam);
    }
    EXPECT_EQ(platform_ticks(), 12u);
    platform_shutdown();
}

TEST(Headless, BadScriptFailsStartWithStatusTwo) {
    TempDir dir;
    write_file("bad.txt", "10 key Escape\n20 jump\n");
    PlatformOptions o;
    o.headless = true;
    o.script_path = "bad.txt";
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform_init(o), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bad.txt:2: unknown command 'jump'\n");
    o.script_path = "missing.txt";
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform_init(o), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("missing.txt: cannot read the script"), std::string::npos);
}

// Each char goes through uint8_t first: where char is signed, a byte such as 0x89 would otherwise
// extend to 0xFFFFFF89 and overwrite the higher bytes in the OR.
uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// Reads back an 8-bit RGB PNG as written by the backend: checks the chunks' CRCs and returns
// the pixels as 0xRRGGBB.
std::vector<uint32_t> png_read(const std::string& path, int* width, int* height) {
    std::string f = read_file(path);
    EXPECT_EQ(f.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string idat;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes is the
    // smallest possible. The 13-byte IHDR at 8 puts the next chunk at 8 + 12 + 13 = 33.
    for (size_t at = 8; at + 12 <= f.size();) {
        uint32_t len = be32(f, at);
        std::string type = f.substr(at + 4, 4);
        std::string data = f.substr(at + 8, len);
        // The CRC covers the type and the data but not the length field, hence the start at + 4
        // and the count len + 4.
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(f.data() + at + 4), len + 4));
        EXPECT_EQ(be32(f, at + 8 + len), crc) << type;
        if (type == "IHDR") {
            *width = static_cast<int>(be32(data, 0));
            *height = static_cast<int>(be32(data, 4));
            // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace methods 0.
            // The explicit length 5 is needed because the literal contains zero bytes.
            EXPECT_EQ(data.substr(8), std::string("\x08\x02\x00\x00\x00", 5));
        } else if (type == "IDAT") {
            // The IDAT chunks together form one zlib stream, so they are joined before unpacking.
            idat += data;
        }
        at += 12 + len;
    }
    // Each row starts with a filter byte, followed by 3 bytes per pixel: a 3 x 2 picture unpacks
    // to 2 * (1 + 9) = 20 bytes.
    size_t row = 1 + static_cast<size_t>(*width) * 3;
    std::string raw(row * static_cast<size_t>(*height), '\0');
    uLongf raw_size = raw.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(idat.data()),
                         idat.size()),
              Z_OK);
    EXPECT_EQ(raw_size, raw.size());
    std::vector<uint32_t> px;
    for (int y = 0; y < *height; ++y) {
        const char* r = raw.data() + row * static_cast<size_t>(y);
        // Filter type 0 means the row's bytes are the samples themselves; any other type would
        // have to be undone before reading them.
        EXPECT_EQ(r[0], 0);
        for (int x = 0; x < *width; ++x) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(r + 1 + 3 * x);
            px.push_back((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        }
    }
    return px;
}

TEST(Headless, ShotsTakeTheFirstFrameAtOrAfterTheirTime) {
    TempDir dir;
    PlatformOptions o;
    o.headless = true;
    // The list is not in time order, two shots share a time, and the last one lies beyond any time
    // the test reaches.
    o.shots = {{5, "b.png"}, {0, "a.png"}, {5, "b2.png"}, {100, "late.png"}};
    ASSERT_EQ(platform_init(o), 0);
    // Frames: pixel 0 tells which one; pixel 1 checks the channel order (red, green, blue).
    uint32_t frame[3 * 2] = {0, 0xFF102030, 0xFFFFFFFF, 0, 0, 0xFF000001};
    frame[0] = 0xFF000001;
    platform_present(frame, 3, 2);  // time 0: a.png
    platform_sleep(3);
    frame[0] = 0xFF000002;
    platform_present(frame, 3, 2);  // time 3: too early for b.png
    EXPECT_FALSE(file_exists("b.png"));
    platform_sleep(4);
    frame[0] = 0xFF000003;
    platform_present(frame, 3, 2);  // time 7: b.png and b2.png
    frame[0] = 0xFF000004;
    // The clock still reads 7 here, so this frame is also late enough for b.png. That file must
    // keep showing frame 3, because a shot is taken only once.
    platform_present(frame, 3, 2);
    EXPECT_FALSE(file_exists("late.png"));
    // The pixels of frame 4 have to be kept by the time this returns: late.png is written at
    // shutdown and must show 4, not the 9 stored afterwards.
    platform_present_release(frame);  // released as the screen device closes
    frame[0] = 0xFF000009;            // its memory no longer holds the last frame
    platform_shutdown();              // late.png from the last frame

    const std::pair<const char*, uint32_t> shots[] = {{"a.png", 1}, {"b.png", 3}, {"b2.png", 3}, {"late.png", 4}};
    for (auto [path, which] : shots) {
        SCOPED_TRACE(path);
        int w = 0, h = 0;
        std::vector<uint32_t> px = png_read(path, &w, &h);
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        ASSERT_EQ(px.size(), 6u);
        // The frames are 0xAARRGGBB and the PNG has no alpha, so 0xFF000003 reads back as 3.
        EXPECT_EQ(px[0], which);
        EXPECT_EQ(px[1], 0x102030u);
        EXPECT_EQ(px[2], 0xFFFFFFu);
        EXPECT_EQ(px[5], 1u);
    }
    EXPECT_EQ(temporaries_in("."), 0);
}

// Time is the sum of the sleeps, 1 + 25 = 26, and owes nothing to the real clock, which is what
// lets the other tests expect exact times.
TEST(Headless, ClockMovesOnlyWhenSleeping) {
    PlatformOptions o;
    o.headless = true;
    ASSERT_EQ(platform_init(o), 0);
    EXPECT_EQ(platform_ticks(), 0u);
    platform_sleep(1);
    platform_sleep(25);
    EXPECT_EQ(platform_ticks(), 26u);
    int32_t x = -4, y = 9;
    platform_screen_to_client(&x, &y);  // the screen origin is the client origin
    EXPECT_EQ(x, -4);
    EXPECT_EQ(y, 9);
    EXPECT_FALSE(platform_peek_message());
    platform_shutdown();
    ASSERT_EQ(platform_init(o), 0);  // a new start begins at 0 again
    EXPECT_EQ(platform_ticks(), 0u);
    platform_shutdown();
}

}  // namespace

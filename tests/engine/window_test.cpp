// window_test.cpp -- the key map and the window procedure's event rules at the message level:
// modifiers, drags, positions, the wheel, and what one pump leaves in the event slot.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/screen.h"
#include "engine/window.h"
#include "platform/platform.h"
#include "tests/support/test_files.h"

namespace {

// Drives window_proc directly with hand-made messages and inspects the single event slot it fills.
// The fixture starts a headless platform, gives the device a 640 x 480 size and an event record
// without opening a screen, and builds the key map. Tests clear the slot, send messages and
// compare the whole record; the last test goes through event_pump and a scripted input file
// instead. Shift and control state lives outside the device, so it has to be released between
// cases.
class Window : public testing::Test {
protected:
    void SetUp() override {
        PlatformOptions o;
        o.headless = true;
        ASSERT_EQ(platform_init(o), 0);
        dev_.width = dev_.window_width = 640;
        dev_.height = dev_.window_height = 480;
        dev_.event = &event_;
        keymap_init(&dev_);
        send(WM_KEYUP, 16);  // the modifier state outlives a device: start with both up
        send(WM_KEYUP, 17);
        clear();
    }
    void TearDown() override { platform_shutdown(); }

    void send(uint32_t message, uint32_t wparam, uint32_t lparam = 0) {
        WindowMessage m;
        m.message = message;
        m.wparam = wparam;
        m.lparam = lparam;
        window_proc(&dev_, m);
    }
    void clear() {
        dev_.event_pending = 0;
        // No expected event contains -1, so a field the window procedure failed to write shows up
        // in expect_event.
        event_ = Event{-1, -1, -1, -1, -1};
    }
    void expect_event(int32_t type, int32_t x, int32_t y, int32_t buttons, int32_t key) {
        EXPECT_EQ(dev_.event_pending, 1);
        EXPECT_EQ(event_.type, type);
        EXPECT_EQ(event_.x, x);
        EXPECT_EQ(event_.y, y);
        EXPECT_EQ(event_.buttons, buttons);
        EXPECT_EQ(event_.key, key);
    }
    // Checks the record as well as the pending flag: a type still at -1 shows that nothing was
    // written since clear().
    void expect_no_event() {
        EXPECT_EQ(dev_.event_pending, 0);
        EXPECT_EQ(event_.type, -1);
    }

    ScreenDevice dev_{};
    Event event_{};
};

// The rows serve twice: they fill in the expected table, and they are sent as real key messages.
struct KeyRow {
    uint32_t vkey;
    int32_t code;  // 0: no event
};

// Every non-zero entry of the key table, and keys that must stay 0.
const KeyRow k_key_rows[] = {
    {48, '0'},  {57, '9'},  {65, 'a'},  {90, 'z'},  {77, 'm'},  {112, 256}, {119, 263},
    {27, 27},   {32, 32},   {13, 10},   {8, 127},   {9, 9},     {20, 274},  {38, 264},
    {40, 265},  {37, 266},  {39, 267},  {45, 268},  {46, 269},  {36, 270},  {35, 271},
    {33, 272},  {34, 273},  {189, '-'}, {187, '='}, {219, '['}, {221, ']'}, {186, ';'},
    {222, '\''}, {188, ','}, {190, '.'}, {191, '/'}, {220, '\\'}, {192, '`'},
    {120, 0},   {123, 0},   {16, 0},    {17, 0},    {18, 0},    {96, 0},    {107, 0},
    {111, 0},   {255, 0},
};

TEST_F(Window, KeyTable) {
    // Starts from zero and is compared over all 256 entries, so a stray mapping fails just as a
    // missing one does. The ranges map digits to themselves, letters to lower case (65 + 32 = 97,
    // 'a') and keys 112 to 119 to codes 256 to 263.
    uint16_t expected[256] = {};
    for (int vk = 48; vk <= 57; ++vk) expected[vk] = static_cast<uint16_t>(vk);
    for (int vk = 65; vk <= 90; ++vk) expected[vk] = static_cast<uint16_t>(vk + 32);
    for (int vk = 112; vk <= 119; ++vk) expected[vk] = static_cast<uint16_t>(256 + vk - 112);
    for (const KeyRow& r : k_key_rows) expected[r.vkey] = static_cast<uint16_t>(r.code);
    for (int vk = 0; vk < 256; ++vk) EXPECT_EQ(dev_.keymap[vk], expected[vk]) << "virtual key " << vk;

    // Row order matters. Rows 16 and 17 press shift and control and never release them, so a row
    // with a non-zero code placed after them would arrive with 512 or 1024 added. The rows that
    // follow them now all expect no event.
    for (const KeyRow& r : k_key_rows) {
        SCOPED_TRACE(r.vkey);
        clear();
        send(WM_KEYDOWN, r.vkey);
        if (r.code) {
            expect_event(EVENT_KEY_DOWN, 0, 0, 0, r.code);
            clear();
            send(WM_KEYUP, r.vkey);
            expect_event(EVENT_KEY_UP, 0, 0, 0, r.code);
        } else {
            expect_no_event();
        }
    }
}

struct ModifierCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> keys;  // message, virtual key
    int32_t type;                                     // 0: no event
    int32_t key;
};

TEST_F(Window, ModifierState) {
    // Shift adds 512 and control adds 1024 to the key code, on key up as well as key down: shift,
    // control and A give 97 + 512 + 1024 = 1633.
    const ModifierCase cases[] = {
        {"shift alone", {{WM_KEYDOWN, 16}}, 0, 0},
        {"shift A", {{WM_KEYDOWN, 16}, {WM_KEYDOWN, 65}}, EVENT_KEY_DOWN, 97 + 512},
        {"shift control A", {{WM_KEYDOWN, 16}, {WM_KEYDOWN, 17}, {WM_KEYDOWN, 65}}, EVENT_KEY_DOWN, 97 + 512 + 1024},
        {"shift released", {{WM_KEYDOWN, 16}, {WM_KEYUP, 16}, {WM_KEYDOWN, 65}}, EVENT_KEY_DOWN, 97},
        {"control escape up", {{WM_KEYDOWN, 17}, {WM_KEYUP, 27}}, EVENT_KEY_UP, 27 + 1024},
        {"shift held across", {{WM_KEYDOWN, 16}, {WM_KEYDOWN, 49}, {WM_KEYUP, 49}}, EVENT_KEY_UP, '1' + 512},
    };
    for (const ModifierCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows may end with a modifier still held, which would leak into the next row's code.
        send(WM_KEYUP, 16);
        send(WM_KEYUP, 17);
        clear();
        // The whole sequence is sent before the check, so what is compared is the last event left
        // in the slot.
        for (auto [message, vk] : c.keys) send(message, vk);
        if (c.type)
            expect_event(c.type, 0, 0, 0, c.key);
        else
            expect_no_event();
    }
}

TEST_F(Window, KeyEventsNeedAScreen) {
    // Key 27 is mapped, so the silence here comes from the zero width and not from the key table.
    dev_.width = 0;
    send(WM_KEYDOWN, 27);
    expect_no_event();
}

struct MouseCase {
    const char* name;
    uint32_t message;
    uint32_t wparam;
    int32_t x, y;
    int32_t type;  // 0: no event
    int32_t buttons;
};

TEST_F(Window, ButtonsAndDrags) {
    // Presses and releases take their button from the message itself: a release arrives with
    // wparam 0 and still names it. A drag takes its button from wparam, which must be exactly one
    // button flag; a second button or a modifier gives no event. Positions run to 639 and 479, and
    // 640 or 480 is already outside.
    const MouseCase cases[] = {
        {"left down", WM_LBUTTONDOWN, MK_LBUTTON, 10, 20, EVENT_PRESS, BUTTON_LEFT},
        {"left up", WM_LBUTTONUP, 0, 639, 479, EVENT_RELEASE, BUTTON_LEFT},
        {"middle down", WM_MBUTTONDOWN, MK_MBUTTON, 1, 2, EVENT_PRESS, BUTTON_MIDDLE},
        {"middle up", WM_MBUTTONUP, 0, 1, 2, EVENT_RELEASE, BUTTON_MIDDLE},
        {"right down", WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT, 3, 4, EVENT_PRESS, BUTTON_RIGHT},
        {"right up", WM_RBUTTONUP, MK_CONTROL, 3, 4, EVENT_RELEASE, BUTTON_RIGHT},
        {"drag left", WM_MOUSEMOVE, MK_LBUTTON, 5, 6, EVENT_DRAG, BUTTON_LEFT},
        {"drag right", WM_MOUSEMOVE, MK_RBUTTON, 5, 6, EVENT_DRAG, BUTTON_RIGHT},
        {"drag middle", WM_MOUSEMOVE, MK_MBUTTON, 5, 6, EVENT_DRAG, BUTTON_MIDDLE},
        {"drag with control", WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, 5, 6, 0, 0},
        {"drag with shift", WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, 5, 6, 0, 0},
        {"drag two buttons", WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON, 5, 6, 0, 0},
        {"plain move", WM_MOUSEMOVE, 0, 5, 6, 0, 0},
        {"right of screen", WM_LBUTTONDOWN, MK_LBUTTON, 640, 10, 0, 0},
        {"below screen", WM_LBUTTONDOWN, MK_LBUTTON, 10, 480, 0, 0},
        {"left of screen", WM_LBUTTONDOWN, MK_LBUTTON, -1, 10, 0, 0},  // column read unsigned: 65535
        {"above screen", WM_LBUTTONUP, 0, 10, -1, 0, 0},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        send(c.message, c.wparam, make_lparam(c.x, c.y));
        if (c.type)
            expect_event(c.type, c.x, c.y, c.buttons, 0);
        else
            expect_no_event();
    }
}

TEST_F(Window, PositionOffScreenLeavesThePreviousEvent) {
    send(WM_LBUTTONDOWN, MK_LBUTTON, make_lparam(7, 8));
    // Lowers the flag left by the press; otherwise a pending count of 1 could not tell whether the
    // release had raised it.
    event_consume(&dev_);
    send(WM_LBUTTONUP, 0, make_lparam(700, 8));
    EXPECT_EQ(dev_.event_pending, 0);
    EXPECT_EQ(event_.type, EVENT_PRESS);
    EXPECT_EQ(event_.x, 7);
}

struct WheelCase {
    const char* name;
    int32_t delta;
    int32_t x, y;
    bool event;
    int32_t ex, ey, buttons;
};

TEST_F(Window, Wheel) {
    // Unlike button positions, negative wheel positions are clamped to 0 instead of rejected,
    // while 640 or 480 still gives no event. Only the sign of the delta counts, so two notches
    // make one press, and a zero delta makes a press with no button.
    const WheelCase cases[] = {
        {"away from user", 120, 100, 50, true, 100, 50, BUTTON_WHEEL_UP},
        {"toward user", -120, 100, 50, true, 100, 50, BUTTON_WHEEL_DOWN},
        {"two notches", 240, 1, 1, true, 1, 1, BUTTON_WHEEL_UP},
        {"zero delta", 0, 1, 1, true, 1, 1, 0},
        {"left of client", 120, -5, 30, true, 0, 30, BUTTON_WHEEL_UP},
        {"above client", -120, 30, -7, true, 30, 0, BUTTON_WHEEL_DOWN},
        {"above and left", 120, -3, -3, true, 0, 0, BUTTON_WHEEL_UP},
        {"last pixel", 120, 639, 479, true, 639, 479, BUTTON_WHEEL_UP},
        {"right of client", 120, 640, 10, false, 0, 0, 0},
        {"below client", 120, 10, 480, false, 0, 0, 0},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        // The delta travels in the upper 16 bits. Narrowing to 16 bits first keeps the sign
        // pattern without spilling over: -120 becomes 0xFF88, then 0xFF880000.
        uint32_t wparam = static_cast<uint32_t>(static_cast<uint16_t>(c.delta)) << 16;
        send(WM_MOUSEWHEEL, wparam, make_lparam(c.x, c.y));
        if (c.event)
            expect_event(EVENT_PRESS, c.ex, c.ey, c.buttons, 0);
        else
            expect_no_event();
    }
}

TEST_F(Window, ConsumeLowersThePendingCountToZero) {
    send(WM_KEYDOWN, 27);
    send(WM_KEYDOWN, 27);
    EXPECT_EQ(dev_.event_pending, 1);  // set, not increased
    event_consume(&dev_);
    EXPECT_EQ(dev_.event_pending, 0);
    // A second consume on an empty slot must stop at 0 and not go negative.
    event_consume(&dev_);
    EXPECT_EQ(dev_.event_pending, 0);
    EXPECT_EQ(event_.key, 27);  // the record keeps its values
}

// The pump hands every waiting message to the window procedure, so a press and a release
// that arrive together leave only the release.
TEST_F(Window, OnePumpKeepsOnlyTheLastEvent) {
    // SetUp already started a platform without a script; it is shut down so that it can be started
    // again with one. TearDown then closes this second one.
    platform_shutdown();
    TempDir dir;
    write_file("s.txt", "5 press 10 20\n5 release 11 21\n9 close\n");
    PlatformOptions o;
    o.headless = true;
    o.script_path = "s.txt";
    ASSERT_EQ(platform_init(o), 0);
    // An idle pump moves virtual time on by one, so these five cover times 0 to 4, before anything
    // in the script is due.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(event_pump(&dev_), 0);
    expect_no_event();
    EXPECT_EQ(event_pump(&dev_), 0);  // virtual time 5
    expect_event(EVENT_RELEASE, 11, 21, BUTTON_LEFT, 0);
    // The pump that delivered events still advanced the clock, from 5 to 6.
    EXPECT_EQ(platform_ticks(), 6u);

    for (int t = 6; t < 9; ++t) EXPECT_EQ(event_pump(&dev_), 0);
    EXPECT_EQ(dev_.quit, 0);
    // The close at 9 destroys the window, which posts the quit; the same pump takes it and
    // returns at once, without sleeping.
    EXPECT_EQ(event_pump(&dev_), 1);
    EXPECT_EQ(dev_.quit, 1);
    // Still 9, where an ordinary pump would have left 10: this shows that the quitting pump
    // skipped its sleep.
    EXPECT_EQ(platform_ticks(), 9u);
}

}  // namespace

// device.h -- the screen device record that the window procedure and the screen share: the
// window's size, its input event slot with the event and key codes, the key map, and the 32-bit
// framebuffer with the header that describes it to the copy into the window.
#pragma once

#include <cstdint>

#include "engine/surface.h"

enum {
    EVENT_PRESS = 2,
    EVENT_RELEASE = 3,
    EVENT_KEY_DOWN = 4,
    EVENT_KEY_UP = 5,
    EVENT_DRAG = 6,
};

enum {
    BUTTON_LEFT = 1,
    BUTTON_MIDDLE = 2,
    BUTTON_RIGHT = 4,
    BUTTON_WHEEL_UP = 8,     // turned away from the user
    BUTTON_WHEEL_DOWN = 16,  // turned toward the user
};

enum {
    KEY_TAB = 9,
    KEY_ENTER = 10,
    KEY_ESCAPE = 27,
    KEY_SPACE = 32,
    KEY_BACKSPACE = 127,
    KEY_F1 = 256,  // F1..F8 = 256..263
    KEY_UP = 264,
    KEY_DOWN = 265,
    KEY_LEFT = 266,
    KEY_RIGHT = 267,
    KEY_INSERT = 268,
    KEY_DELETE = 269,
    KEY_HOME = 270,
    KEY_END = 271,
    KEY_PAGE_UP = 272,
    KEY_PAGE_DOWN = 273,
    KEY_CAPS_LOCK = 274,
    KEY_SHIFT = 512,     // modifier bits ORed into key codes
    KEY_CONTROL = 1024,
};

struct Event {
    int32_t type;
    int32_t x;
    int32_t y;
    int32_t buttons;
    int32_t key;
};

// Header that describes the framebuffer to the copy: 32-bit, top row first.
struct BitmapInfo {
    int32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // negative: first row in memory is the top row
    int16_t biPlanes;
    int16_t biBitCount;
    int32_t biCompression;
    int32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    int32_t biClrUsed;
    int32_t biClrImportant;
};
static_assert(sizeof(BitmapInfo) == 40, "the header of a device-independent bitmap is 40 bytes");

struct ScreenDevice {
    int32_t event_pending;
    Event* event;           // block "current event"
    int32_t width;
    int32_t height;
    int32_t window_height;
    int32_t window_width;
    Pixel* pixels;          // block "g_screen": width x height, top row first
    int32_t quit;
    uint16_t keymap[256];   // virtual-key code -> engine key code, 0 = no event
    BitmapInfo bitmap_info;  // unused here; the Windows backend's GDI copy to the window needs it
};

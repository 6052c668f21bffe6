// window.h -- the one window: its input event record and codes, the key map, the window
// procedure that turns window messages into the event, the message pump, and the copy of the
// screen device's framebuffer into the window.
#pragma once

#include <cstdint>

#include "graphics/pixel.h"
#include "platform/platform.h"

struct ScreenDevice;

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

// Sets the device's size (configuration over the defaults), builds the key map, creates and
// shows the window.
void window_open(const char* caption, int32_t default_width, int32_t default_height, ScreenDevice* dev);
void keymap_init(ScreenDevice* dev);
void window_create(ScreenDevice* dev);
// Copies the device's framebuffer into the window; nothing before the framebuffer exists.
void window_paint(ScreenDevice* dev);
// The same when only the pixels of `changed` differ from the framebuffer last copied.
void window_paint_rect(ScreenDevice* dev, const PixelRect& changed);
void window_proc(ScreenDevice* dev, const WindowMessage& msg);
void event_put(int32_t type, int32_t x, int32_t y, int32_t buttons, ScreenDevice* dev);
// Hands every waiting message to the window procedure, then sleeps 1 ms. Returns 1 when it took
// WM_QUIT, 0 otherwise.
int event_pump(ScreenDevice* dev);
void event_consume(ScreenDevice* dev);

// window.h -- the one window: the key map, the window procedure that turns window messages into
// the screen device's event (engine/device.h), the message pump, and the copy of the device's
// framebuffer into the window.
#pragma once

#include <cstdint>

#include "engine/device.h"
#include "platform/platform.h"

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

// screen.h -- the screen device's operations: opening the window (engine/window.h) with the
// 32-bit software framebuffer and the event record of the device (engine/device.h), copying the
// framebuffer to the window, and closing.
#pragma once

#include <cstdint>

#include "engine/device.h"
#include "engine/window.h"

extern ScreenDevice g_device;

// Opens the window and makes the framebuffer and the event record. False, after a message on
// standard error and a log line, when either cannot be allocated: the program cannot go on, and
// the caller ends it (screen_close releases what was made).
bool screen_open(const char* caption, int32_t default_width, int32_t default_height, ScreenDevice* dev);
void screen_blit(ScreenDevice* dev);
// Copies the framebuffer to the window when only the pixels of `changed` differ from the last copy.
void screen_blit_rect(ScreenDevice* dev, const PixelRect& changed);
int frame_due(ScreenDevice* dev);
void screen_close(ScreenDevice* dev);
void dib_init(ScreenDevice* dev);

// The framebuffer as a surface to draw on.
inline Surface screen_surface(const ScreenDevice& dev) { return Surface{dev.pixels, dev.width, dev.height}; }

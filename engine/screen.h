// screen.h -- the screen device: the record that ties the window, its input event slot and key
// map (engine/window.h) to the 32-bit software framebuffer that is copied to the window.
#pragma once

#include <cstdint>

#include "engine/window.h"
#include "graphics/pixel.h"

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

extern ScreenDevice g_device;

// Screen device
void screen_open(const char* caption, int32_t default_width, int32_t default_height, ScreenDevice* dev);
void screen_blit(ScreenDevice* dev);
// Copies the framebuffer to the window when only the pixels of `changed` differ from the last copy.
void screen_blit_rect(ScreenDevice* dev, const PixelRect& changed);
int frame_due(ScreenDevice* dev);
void screen_close(ScreenDevice* dev);
void dib_init(ScreenDevice* dev);

// The framebuffer as a surface to draw on.
inline Surface screen_surface(const ScreenDevice& dev) { return Surface{dev.pixels, dev.width, dev.height}; }

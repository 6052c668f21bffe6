// screen.cpp -- the screen device: opens the window, makes the 32-bit framebuffer and the
// event record, and has the window copy the framebuffer.
#include <cstdio>
#include <cstring>

#include "engine/log.h"
#include "engine/mem.h"
#include "engine/screen.h"

ScreenDevice g_device;

namespace {

// Without a framebuffer or an event record the program cannot run: say so; the caller ends it.
bool screen_fail(const char* what, const char* log_text, const ScreenDevice* dev) {
    std::fprintf(stderr, "tinvale: cannot allocate the %s for a %d x %d screen\n", what,
                 static_cast<int>(dev->width), static_cast<int>(dev->height));
    log_line(log_text);
    return false;
}

}  // namespace

bool screen_open(const char* caption, int32_t default_width, int32_t default_height, ScreenDevice* dev) {
    dev->quit = 0;
    log_line("MAIN: device start");
    window_open(caption, default_width, default_height, dev);
    log_line_int("MAIN: screenX = ", dev->width);
    log_line_int("MAIN: screenY = ", dev->height);
    log_line("MAIN: creating g_screen");
    size_t bytes = 0;
    if (dev->width > 0 && dev->height > 0)
        bytes = static_cast<size_t>(dev->width) * static_cast<size_t>(dev->height) * sizeof(Pixel);
    dev->pixels = bytes ? static_cast<Pixel*>(mem_new(0, bytes, "g_screen")) : nullptr;
    if (!dev->pixels) return screen_fail("framebuffer", "MAIN: cannot allocate g_screen", dev);
    mem_fill(dev->pixels, bytes, 0);
    log_line("MAIN: set palette");
    dib_init(dev);
    dev->event_pending = 0;
    dev->event = static_cast<Event*>(mem_new(0, sizeof(Event), "current event"));
    if (!dev->event) return screen_fail("event record", "MAIN: cannot allocate current event", dev);
    return true;
}

void dib_init(ScreenDevice* dev) {
    std::memset(&dev->bitmap_info, 0, sizeof dev->bitmap_info);
    dev->bitmap_info.biSize = 40;
    dev->bitmap_info.biWidth = dev->width;
    dev->bitmap_info.biHeight = -dev->height;
    dev->bitmap_info.biPlanes = 1;
    dev->bitmap_info.biBitCount = 32;
    dev->bitmap_info.biCompression = 0;  // uncompressed RGB
}

void screen_blit(ScreenDevice* dev) { window_paint(dev); }

void screen_blit_rect(ScreenDevice* dev, const PixelRect& changed) { window_paint_rect(dev, changed); }

// The window wants a picture once per display refresh; the headless clock on every pass.
int frame_due(ScreenDevice*) { return platform_frame_due() ? 1 : 0; }

void screen_close(ScreenDevice* dev) {
    mem_free(dev->event);
    platform_present_release(dev->pixels);
    mem_free(dev->pixels);
    dev->event = nullptr;
    dev->pixels = nullptr;
}

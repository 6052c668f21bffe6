// platform.cpp -- the platform interface's entry points: each hands the call to the backend
// chosen by platform_init (headless or SDL). File services are the same for both. The audio
// operations are handed out in audio_device.cpp.
#include "platform/platform.h"

#include <cstdio>

#include "platform/headless/headless.h"
#include "platform/sdl/sdl_window.h"

namespace {

bool g_platform_headless = false;
bool g_platform_started = false;
}  // namespace

int platform_init(const PlatformOptions& options) {
    g_platform_headless = options.headless;
    int result = g_platform_headless ? headless_init(options) : sdl_init(options);
    g_platform_started = result == 0;
    return result;
}

bool platform_shutdown() {
    if (!g_platform_started) return true;
    g_platform_started = false;
    if (g_platform_headless) return headless_shutdown();
    sdl_shutdown();
    return true;
}

bool platform_window_create(const char* title, int width, int height) {
    if (g_platform_headless) return headless_window_create(title, width, height);
    return sdl_window_create(title, width, height);
}

bool platform_peek_message() {
    if (g_platform_headless) return headless_peek_message();
    return sdl_peek_message();
}

int platform_get_message(WindowMessage* out) {
    if (g_platform_headless) return headless_get_message(out);
    return sdl_get_message(out);
}

void platform_post_quit() {
    if (g_platform_headless)
        headless_post_quit();
    else
        sdl_post_quit();
}

void platform_screen_to_client(int32_t* x, int32_t* y) {
    if (!g_platform_headless) sdl_screen_to_client(x, y);  // headless: the screen origin is the client origin
}

void platform_present(const uint32_t* pixels, int width, int height) {
    if (g_platform_headless)
        headless_present(pixels, width, height);
    else
        sdl_present(pixels, width, height);
}

bool platform_frame_due() {
    if (g_platform_headless) return true;
    return sdl_frame_due();
}

void platform_present_release(const uint32_t* pixels) {
    if (g_platform_headless) headless_present_release(pixels);  // the window keeps its texture
}

uint32_t platform_ticks() {
    if (g_platform_headless) return headless_ticks();
    return sdl_ticks();
}

void platform_sleep(uint32_t ms) {
    if (g_platform_headless)
        headless_sleep(ms);
    else
        sdl_sleep(ms);
}

bool platform_delete_file(const char* path) { return path && std::remove(path) == 0; }

void platform_message_box(const char* title, const char* text) {
    if (g_platform_headless)
        std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    else
        sdl_message_box(title, text);
}

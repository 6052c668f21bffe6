// platform.cpp -- the platform interface's entry points: each hands the call to the backend
// chosen by platform_init, headless or the desktop one (SDL on Linux, win32 on Windows). The audio
// operations are handed out in audio_device.cpp.
#include "platform/platform.h"

#include <cstdio>

#include "platform/headless/headless.h"

#ifdef _WIN32
#include "platform/win32/win32.h"
#define DESKTOP(name) win32_##name
#else
#include "platform/sdl/sdl_window.h"
#define DESKTOP(name) sdl_##name
#endif

namespace {

bool g_platform_headless = false;
bool g_platform_started = false;
}  // namespace

int platform_init(const PlatformOptions& options) {
    g_platform_headless = options.headless;
    int result = g_platform_headless ? headless_init(options) : DESKTOP(init)(options);
    g_platform_started = result == 0;
    return result;
}

bool platform_shutdown() {
    if (!g_platform_started) return true;
    g_platform_started = false;
    if (g_platform_headless) return headless_shutdown();
    DESKTOP(shutdown)();
    return true;
}

bool platform_window_create(const char* title, int width, int height, PlatformWindowProc proc) {
#ifdef _WIN32
    if (!g_platform_headless) return win32_window_create(title, width, height, proc);
    bool created = headless_window_create(title, width, height);
#else
    bool created = g_platform_headless ? headless_window_create(title, width, height)
                                       : sdl_window_create(title, width, height);
#endif
    // These backends have no system that sends the messages of a new window: deliver them.
    for (uint32_t message : {WM_CREATE, WM_SIZE, WM_PAINT}) {
        WindowMessage m;
        m.message = message;
        if (proc) proc(m);
    }
    return created;
}

bool platform_peek_message() {
    if (g_platform_headless) return headless_peek_message();
    return DESKTOP(peek_message)();
}

int platform_get_message(WindowMessage* out) {
    if (g_platform_headless) return headless_get_message(out);
    return DESKTOP(get_message)(out);
}

void platform_post_quit() {
    if (g_platform_headless)
        headless_post_quit();
    else
        DESKTOP(post_quit)();
}

void platform_screen_to_client(int32_t* x, int32_t* y) {
    if (!g_platform_headless) DESKTOP(screen_to_client)(x, y);  // headless: the screen origin is the client origin
}

void platform_present(const uint32_t* pixels, int width, int height, const void* bitmap_header) {
    if (g_platform_headless)
        headless_present(pixels, width, height);
    else
#ifdef _WIN32
        win32_present(pixels, width, height, bitmap_header);
#else
        sdl_present(pixels, width, height);
#endif
}

bool platform_frame_due() {
    if (g_platform_headless) return true;
#ifdef _WIN32
    return true;
#else
    return sdl_frame_due();
#endif
}

void platform_present_release(const uint32_t* pixels) {
    if (g_platform_headless) headless_present_release(pixels);  // the window keeps its texture
}

uint32_t platform_ticks() {
    if (g_platform_headless) return headless_ticks();
    return DESKTOP(ticks)();
}

void platform_sleep(uint32_t ms) {
    if (g_platform_headless)
        headless_sleep(ms);
    else
        DESKTOP(sleep)(ms);
}

bool platform_delete_file(const char* path) {
#ifdef _WIN32
    return win32_delete_file(path);
#else
    return path && std::remove(path) == 0;
#endif
}

bool platform_replace_file(const char* from, const char* to) {
#ifdef _WIN32
    return win32_replace_file(from, to);
#else
    return std::rename(from, to) == 0;
#endif
}

void platform_message_box(const char* title, const char* text) {
    if (g_platform_headless)
        std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    else
        DESKTOP(message_box)(title, text);
}

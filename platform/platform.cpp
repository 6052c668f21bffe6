// platform.cpp -- the platform interface's entry points: each hands the call to the backend
// chosen by platform_init, headless or the desktop one (SDL on Linux, win32 on Windows), and the
// audio operations to the sound device that backend handed over (its own looping buffer, or the
// portable one in platform_audio.cpp).
#include "platform/platform.h"

#include <cstdio>
#include <system_error>
#include <thread>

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
// Set by the backend's init, before any render thread exists; kept after shutdown, since a render
// thread may still be waiting in the device when the process exits.
const PlatformAudioDevice* g_platform_audio = nullptr;

// The render thread of an emulated device. On the heap: a process that exits while it runs (a
// module that cannot be decoded) must not meet a static destructor of a thread never joined.
std::thread* g_platform_audio_thread = nullptr;

const PlatformAudioNative* audio_native() { return g_platform_audio ? g_platform_audio->native : nullptr; }

}  // namespace

int platform_init(const PlatformOptions& options) {
    g_platform_headless = options.headless;
    int result = g_platform_headless ? headless_init(options) : DESKTOP(init)(options);
    g_platform_started = result == 0;
    return result;
}

void platform_shutdown() {
    if (!g_platform_started) return;
    g_platform_started = false;
    if (g_platform_headless)
        headless_shutdown();
    else
        DESKTOP(shutdown)();
}

bool platform_is_headless() { return g_platform_headless; }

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

void platform_message_box(const char* title, const char* text) {
    if (g_platform_headless)
        std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    else
        DESKTOP(message_box)(title, text);
}

void platform_audio_use(const PlatformAudioDevice* device) { g_platform_audio = device; }

int platform_audio_create() {
    if (!g_platform_audio) return -1;
    if (const PlatformAudioNative* native = audio_native()) return native->create();
    return audio_loop_open(*g_platform_audio);
}

int platform_audio_set_cooperative_level() {
    const PlatformAudioNative* native = audio_native();
    return native && native->set_cooperative_level ? native->set_cooperative_level() : 0;
}

int platform_audio_create_primary() {
    const PlatformAudioNative* native = audio_native();
    return native && native->create_primary ? native->create_primary() : 0;
}

int platform_audio_query_notify() {
    const PlatformAudioNative* native = audio_native();
    return native && native->query_notify ? native->query_notify() : 0;
}

int platform_audio_create_buffer(uint32_t bytes) {
    if (const PlatformAudioNative* native = audio_native()) return native->create_buffer(bytes);
    return audio_loop_create_buffer(bytes);
}

int platform_audio_create_event(int index) {
    if (const PlatformAudioNative* native = audio_native()) return native->create_event(index);
    return audio_loop_create_event(index);
}

int platform_audio_set_notifications(uint32_t offset0, uint32_t offset1) {
    if (const PlatformAudioNative* native = audio_native()) return native->set_notifications(offset0, offset1);
    return audio_loop_set_notifications(offset0, offset1);
}

void platform_audio_play() {
    if (const PlatformAudioNative* native = audio_native()) return native->play();
    audio_loop_play();
}

int platform_audio_wait() {
    if (const PlatformAudioNative* native = audio_native()) return native->wait();
    return audio_loop_wait();
}

uint8_t* platform_audio_lock(uint32_t offset, uint32_t bytes, uint32_t* locked) {
    if (const PlatformAudioNative* native = audio_native()) return native->lock(offset, bytes, locked);
    return audio_loop_lock(offset, bytes, locked);
}

void platform_audio_unlock(uint32_t offset, uint32_t locked) {
    if (const PlatformAudioNative* native = audio_native()) return native->unlock(offset, locked);
    audio_loop_unlock(offset, locked);
}

// A native device's position moves by itself: the pause is acknowledged by its next refill.
void platform_audio_refill_now() {
    if (!audio_native()) audio_loop_refill_now();
}

bool platform_audio_thread_start(void (*body)(void*), void* param) {
    const PlatformAudioNative* native = audio_native();
    if (native && native->thread_start) return native->thread_start(body, param);
    if (g_platform_audio_thread) return false;
    try {
        g_platform_audio_thread = new std::thread(body, param);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void platform_audio_thread_join() {
    const PlatformAudioNative* native = audio_native();
    if (native && native->thread_join) return native->thread_join();
    if (!g_platform_audio_thread) return;
    g_platform_audio_thread->join();
    delete g_platform_audio_thread;
    g_platform_audio_thread = nullptr;
}

void platform_audio_wake_end() {
    if (const PlatformAudioNative* native = audio_native()) return native->wake_end();
    audio_loop_wake_end();
}

void platform_audio_release() {
    if (const PlatformAudioNative* native = audio_native()) return native->release();
    audio_loop_release();
}

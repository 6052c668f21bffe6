// platform.cpp -- the platform interface's entry points: each hands the call to the backend
// chosen by platform_init (headless or SDL), the audio operations to the sound device that
// backend handed over (its own looping buffer, or the portable one in platform_audio.cpp). File
// services are the same for both.
#include "platform/platform.h"

#include <cstdio>

#include "platform/headless/headless.h"
#include "platform/sdl/sdl_window.h"

namespace {

bool g_platform_headless = false;
bool g_platform_started = false;
// Set by the backend's init, before any render thread exists; kept after shutdown, since a render
// thread may still be waiting in the device when the process exits.
const PlatformAudioDevice* g_platform_audio = nullptr;

const PlatformAudioNative* audio_native() { return g_platform_audio ? g_platform_audio->native : nullptr; }

}  // namespace

int platform_init(const PlatformOptions& options) {
    g_platform_headless = options.headless;
    int result = g_platform_headless ? headless_init(options) : sdl_init(options);
    g_platform_started = result == 0;
    return result;
}

void platform_shutdown() {
    if (!g_platform_started) return;
    g_platform_started = false;
    if (g_platform_headless)
        headless_shutdown();
    else
        sdl_shutdown();
}

bool platform_is_headless() { return g_platform_headless; }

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

void platform_audio_use(const PlatformAudioDevice* device) { g_platform_audio = device; }

int platform_audio_create() {
    if (!g_platform_audio) return -1;
    if (const PlatformAudioNative* native = audio_native()) return native->create();
    return audio_loop_open(*g_platform_audio);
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

void platform_audio_wake_end() {
    if (const PlatformAudioNative* native = audio_native()) return native->wake_end();
    audio_loop_wake_end();
}

void platform_audio_release() {
    if (const PlatformAudioNative* native = audio_native()) return native->release();
    audio_loop_release();
}

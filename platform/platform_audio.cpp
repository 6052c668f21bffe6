// platform_audio.cpp -- the audio device operations, handed to the backend chosen at start-up.
#include "platform/headless/headless_internal.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_audio.h"

int platform_audio_create() {
    if (platform_is_headless()) return headless_audio_create();
    return sdl_audio_create();
}

int platform_audio_create_buffer(uint32_t bytes) {
    if (platform_is_headless()) return headless_audio_create_buffer(bytes);
    return sdl_audio_create_buffer(bytes);
}

int platform_audio_create_event(int index) {
    if (platform_is_headless()) return headless_audio_create_event(index);
    return sdl_audio_create_event(index);
}

int platform_audio_set_notifications(uint32_t offset0, uint32_t offset1) {
    if (platform_is_headless()) return headless_audio_set_notifications(offset0, offset1);
    return sdl_audio_set_notifications(offset0, offset1);
}

void platform_audio_play() {
    if (platform_is_headless()) return headless_audio_play();
    sdl_audio_play();
}

int platform_audio_wait() {
    if (platform_is_headless()) return headless_audio_wait();
    return sdl_audio_wait();
}

uint8_t* platform_audio_lock(uint32_t offset, uint32_t bytes, uint32_t* locked) {
    if (platform_is_headless()) return headless_audio_lock(offset, bytes, locked);
    return sdl_audio_lock(offset, bytes, locked);
}

void platform_audio_unlock(uint32_t offset, uint32_t locked) {
    if (platform_is_headless()) return headless_audio_unlock(offset, locked);
    sdl_audio_unlock(offset, locked);
}

// A real device's position moves by itself: the pause is acknowledged by its next refill.
void platform_audio_refill_now() {
    if (platform_is_headless()) headless_audio_refill_now();
}

void platform_audio_wake_end() {
    if (platform_is_headless()) return headless_audio_wake_end();
    sdl_audio_wake_end();
}

void platform_audio_release() {
    if (platform_is_headless()) return headless_audio_release();
    sdl_audio_release();
}

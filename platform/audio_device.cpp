// audio_device.cpp -- the platform interface's audio operations over the portable looping buffer
// and the running backend's sound device: the device opens at the first step, and the steps after
// it report its outcome each in turn; the render thread is a standard thread.
#include "platform/platform.h"

#if !TARVIK_NO_THREADS
#include <system_error>
#include <thread>
#endif

namespace {

// Set by platform_init, before any render thread exists; kept after shutdown, since a render
// thread may still be waiting in the device when the process exits.
const PlatformAudioDevice* g_platform_audio = nullptr;
int g_platform_audio_failed = 0;  // the PlatformAudioStep at which the device's open failed

#if !TARVIK_NO_THREADS
// The render thread. On the heap: a process that exits while it runs (a module that cannot be
// decoded) must not meet a static destructor of a thread never joined.
std::thread* g_platform_audio_thread = nullptr;
#endif

int audio_step(int step) { return g_platform_audio_failed == step ? -1 : 0; }

}  // namespace

void platform_audio_use(const PlatformAudioDevice* device) { g_platform_audio = device; }

int platform_audio_create(uint32_t bytes) {
    if (!g_platform_audio) return -1;
    g_platform_audio_failed = audio_loop_open(*g_platform_audio, bytes);
    return audio_step(AUDIO_STEP_DEVICE);
}

int platform_audio_set_cooperative_level() { return audio_step(AUDIO_STEP_PRIORITY); }
int platform_audio_create_primary() { return audio_step(AUDIO_STEP_PRIMARY); }

int platform_audio_create_buffer(uint32_t bytes) {
    if (audio_step(AUDIO_STEP_BUFFER) != 0) return -1;
    return audio_loop_create_buffer(bytes);
}

int platform_audio_create_event(int index) { return audio_loop_create_event(index); }
int platform_audio_query_notify() { return audio_step(AUDIO_STEP_NOTIFY); }

int platform_audio_set_notifications(uint32_t offset0, uint32_t offset1) {
    return audio_loop_set_notifications(offset0, offset1);
}

void platform_audio_play() { audio_loop_play(); }
int platform_audio_wait() { return audio_loop_wait(); }

uint8_t* platform_audio_lock(uint32_t offset, uint32_t bytes, uint32_t* locked) {
    return audio_loop_lock(offset, bytes, locked);
}

void platform_audio_unlock(uint32_t offset, uint32_t locked) { audio_loop_unlock(offset, locked); }
int platform_audio_poll() { return audio_loop_poll(); }
void platform_audio_refill_now() { audio_loop_refill_now(); }

#if !TARVIK_NO_THREADS
bool platform_audio_thread_start(void (*body)(void*), void* param) {
    if (g_platform_audio_thread) return false;
    try {
        g_platform_audio_thread = new std::thread(body, param);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void platform_audio_thread_join() {
    if (!g_platform_audio_thread) return;
    g_platform_audio_thread->join();
    delete g_platform_audio_thread;
    g_platform_audio_thread = nullptr;
}
#endif

void platform_audio_wake_end() { audio_loop_wake_end(); }

void platform_audio_release() {
    audio_loop_release();
    g_platform_audio_failed = 0;
}

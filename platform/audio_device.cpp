// audio_device.cpp -- the platform interface's audio operations, handed to the sound device that
// the running backend handed over: its own looping buffer, or the portable one in
// platform_audio.cpp.
#include "platform/platform.h"

#if !TARVIK_NO_THREADS
#include <system_error>
#include <thread>
#endif

namespace {

// Set by the backend's init, before any render thread exists; kept after shutdown, since a render
// thread may still be waiting in the device when the process exits.
const PlatformAudioDevice* g_platform_audio = nullptr;

#if !TARVIK_NO_THREADS
// The render thread of an emulated device. On the heap: a process that exits while it runs (a
// module that cannot be decoded) must not meet a static destructor of a thread never joined.
std::thread* g_platform_audio_thread = nullptr;
#endif

const PlatformAudioNative* audio_native() { return g_platform_audio ? g_platform_audio->native : nullptr; }

}  // namespace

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

// Only the portable looping buffer is driven without a render thread.
int platform_audio_poll() { return audio_native() ? -1 : audio_loop_poll(); }

// A native device's position moves by itself: the pause is acknowledged by its next refill.
void platform_audio_refill_now() {
    if (!audio_native()) audio_loop_refill_now();
}

#if !TARVIK_NO_THREADS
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
#endif

void platform_audio_wake_end() {
    if (const PlatformAudioNative* native = audio_native()) return native->wake_end();
    audio_loop_wake_end();
}

void platform_audio_release() {
    if (const PlatformAudioNative* native = audio_native()) return native->release();
    audio_loop_release();
}

// sdl_audio.cpp -- the SDL audio device: SDL's callback plays a looping buffer and wakes the render
// thread each time its position passes a notification offset. With TARVIK_AUDIO_STATS set in the
// environment, the release reports refill times and late refills to stderr.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/sdl/sdl_audio.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t k_buffer_max = 0x0FFFFFFF;  // the largest looping buffer a device accepts
constexpr int k_device_frames = 512;           // SDL's own buffer: 11.6 ms

// Refill statistics, kept by the render thread.
struct SdlAudioStats {
    uint64_t refills = 0;
    uint64_t late = 0;  // finished after the play position had entered the refilled half
    double total_ms = 0;
    double max_ms = 0;
    Clock::time_point lock_time;
    uint64_t refill_pass = 0;  // the notification that started the refill in progress
};

// The device. The main thread sets it up before play and tears it down after SDL's callback has
// stopped; `position` belongs to the callback; the signal fields are guarded by the sync lock.
// The buffer is released by sdl_audio_release only, never by a static destructor at exit.
struct SdlAudio {
    bool subsystem = false;
    SDL_AudioDeviceID device = 0;
    uint8_t* buffer = nullptr;
    uint32_t bytes = 0;
    bool events[2] = {false, false};
    bool notifications = false;
    uint32_t offsets[2] = {0, 0};
    uint32_t position = 0;
    bool pending[2] = {false, false};
    uint64_t pending_pass[2] = {0, 0};
    bool ended = false;
    SdlAudioStats stats;
};

struct SdlAudioSync {
    std::mutex lock;
    std::condition_variable signal;  // wakes the render thread
};

SdlAudio g_sdl;

// Never destroyed: the render thread may still wait on it when the process exits.
SdlAudioSync& sdl_audio_sync() {
    static SdlAudioSync* sync = new SdlAudioSync;
    return *sync;
}
std::atomic<uint64_t> g_sdl_passes{0};  // notification offsets passed since play

void sdl_audio_signal(int index) {
    std::lock_guard<std::mutex> lock(sdl_audio_sync().lock);
    g_sdl.pending[index] = true;
    g_sdl.pending_pass[index] = g_sdl_passes.fetch_add(1) + 1;
    sdl_audio_sync().signal.notify_one();
}

// SDL's audio thread: copies the next len bytes at the play position, signalling each
// notification offset it reaches.
void SDLCALL sdl_audio_callback(void*, Uint8* stream, int len) {
    uint32_t wanted = static_cast<uint32_t>(len);
    uint32_t done = 0;
    while (done < wanted) {
        uint32_t pos = g_sdl.position;
        uint32_t next = g_sdl.bytes;
        for (uint32_t offset : g_sdl.offsets)
            if (offset > pos && offset < next) next = offset;
        uint32_t n = std::min(wanted - done, next - pos);
        std::memcpy(stream + done, g_sdl.buffer + pos, n);
        done += n;
        pos += n;
        bool reached = pos == next;
        if (pos == g_sdl.bytes) pos = 0;
        g_sdl.position = pos;
        if (reached)
            for (int k = 0; k < 2; ++k)
                if (g_sdl.offsets[k] == pos) sdl_audio_signal(k);
    }
}

void sdl_audio_report() {
    const SdlAudioStats& s = g_sdl.stats;
    double budget_ms = g_sdl.bytes / 2 / 4 / 44.1;
    std::fprintf(stderr,
                 "audio: %llu refills, %llu late, refill time mean %.3f ms, max %.3f ms, budget %.1f ms\n",
                 static_cast<unsigned long long>(s.refills), static_cast<unsigned long long>(s.late),
                 s.refills ? s.total_ms / static_cast<double>(s.refills) : 0.0, s.max_ms, budget_ms);
}

}  // namespace

int sdl_audio_create() {
    if (g_sdl.device) return 0;
    if (!g_sdl.subsystem) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return -1;
        g_sdl.subsystem = true;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = k_device_frames;
    want.callback = sdl_audio_callback;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants.
    g_sdl.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_sdl.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_sdl.subsystem = false;
        return -1;
    }
    return 0;
}

int sdl_audio_create_buffer(uint32_t bytes) {
    if (!g_sdl.device || bytes == 0 || bytes > k_buffer_max) return -1;
    uint8_t* buffer = new (std::nothrow) uint8_t[bytes]();  // silent
    if (!buffer) return -1;
    delete[] g_sdl.buffer;
    g_sdl.buffer = buffer;
    g_sdl.bytes = bytes;
    return 0;
}

int sdl_audio_create_event(int index) {
    if (!g_sdl.device || index < 0 || index > 1) return -1;
    g_sdl.events[index] = true;
    return 0;
}

int sdl_audio_set_notifications(uint32_t offset0, uint32_t offset1) {
    if (!g_sdl.buffer || !g_sdl.events[0] || !g_sdl.events[1]) return -1;
    if (offset0 >= g_sdl.bytes || offset1 >= g_sdl.bytes || offset0 == offset1) return -1;
    g_sdl.offsets[0] = offset0;
    g_sdl.offsets[1] = offset1;
    g_sdl.notifications = true;
    return 0;
}

void sdl_audio_play() {
    if (!g_sdl.buffer || !g_sdl.notifications) return;
    g_sdl.position = 0;
    g_sdl_passes.store(0);
    // Starting at offset 0 passes a notification placed there.
    for (int k = 0; k < 2; ++k)
        if (g_sdl.offsets[k] == 0) sdl_audio_signal(k);
    SDL_PauseAudioDevice(g_sdl.device, 0);
}

int sdl_audio_wait() {
    std::unique_lock<std::mutex> lock(sdl_audio_sync().lock);
    sdl_audio_sync().signal.wait(lock, [] { return g_sdl.ended || g_sdl.pending[0] || g_sdl.pending[1]; });
    if (g_sdl.ended) return -1;
    int index = g_sdl.pending[0] ? 0 : 1;
    g_sdl.pending[index] = false;
    g_sdl.stats.refill_pass = g_sdl.pending_pass[index];
    return index;
}

uint8_t* sdl_audio_lock(uint32_t offset, uint32_t bytes, uint32_t* locked) {
    *locked = 0;
    if (!g_sdl.buffer || offset >= g_sdl.bytes) return nullptr;
    *locked = std::min(bytes, g_sdl.bytes - offset);
    g_sdl.stats.lock_time = Clock::now();
    return g_sdl.buffer + offset;
}

void sdl_audio_unlock(uint32_t, uint32_t) {
    SdlAudioStats& s = g_sdl.stats;
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - s.lock_time).count();
    ++s.refills;
    s.total_ms += ms;
    s.max_ms = std::max(s.max_ms, ms);
    // A later notification means the position has left the other half, into this one.
    if (g_sdl_passes.load() > s.refill_pass) ++s.late;
}

void sdl_audio_wake_end() {
    std::lock_guard<std::mutex> lock(sdl_audio_sync().lock);
    g_sdl.ended = true;
    sdl_audio_sync().signal.notify_all();
}

void sdl_audio_release() {
    if (g_sdl.device) SDL_CloseAudioDevice(g_sdl.device);  // waits for the callback to end
    if (g_sdl.subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (g_sdl.buffer && std::getenv("TARVIK_AUDIO_STATS")) sdl_audio_report();
    std::lock_guard<std::mutex> lock(sdl_audio_sync().lock);
    delete[] g_sdl.buffer;
    g_sdl = SdlAudio{};
}

// headless_audio.cpp -- the virtual audio device: a looping buffer whose play position moves with
// the virtual clock, refilled in lock-step with the render thread, optionally recorded to a WAV.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/files.h"
#include "platform/headless/headless_internal.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t k_buffer_max = 0x0FFFFFFF;  // the largest looping buffer a device accepts
constexpr uint32_t k_bytes_per_frame = 4;

// The device. Guarded by the sync lock; the buffer's bytes belong to the render thread between a
// notification and its next wait, and to the main thread (recording) otherwise. The buffer is
// released by headless_audio_release only, never by a static destructor at exit.
struct HeadlessAudio {
    bool created = false;
    uint8_t* buffer = nullptr;
    uint32_t bytes = 0;
    bool events[2] = {false, false};
    bool notifications = false;
    uint32_t offsets[2] = {0, 0};
    bool playing = false;
    uint32_t start_ms = 0;    // virtual time at which the position was at offset 0
    uint64_t played = 0;      // bytes played since the start
    bool pending[2] = {false, false};  // signalled, not yet taken by the render thread
    bool refilling = false;   // the render thread took a signal and has not waited again
    bool ended = false;       // platform_audio_wake_end: no more refills will come
    int last_event = 0;
};

struct HeadlessWav {
    FileOut out;
    uint64_t data_bytes = 0;
};

struct HeadlessAudioSync {
    std::mutex lock;
    std::condition_variable signal;  // wakes the render thread
    std::condition_variable done;    // wakes the main thread when a refill is finished
};

HeadlessAudio g_audio;
HeadlessWav g_wav;

// Never destroyed: the render thread may still wait on it when the process exits.
HeadlessAudioSync& audio_sync() {
    static HeadlessAudioSync* sync = new HeadlessAudioSync;
    return *sync;
}

void audio_signal(int index) {
    g_audio.pending[index] = true;
    g_audio.last_event = index;
    audio_sync().signal.notify_all();
}

// Lock-step: returns once every signalled refill is finished (or no refill will come).
void audio_wait_refills(std::unique_lock<std::mutex>& lock) {
    audio_sync().done.wait(lock, [] {
        return g_audio.ended || (!g_audio.pending[0] && !g_audio.pending[1] && !g_audio.refilling);
    });
}

// Appends the bytes the position passed over, [from, to) in played bytes, within one loop.
void audio_record(uint64_t from, uint64_t to) {
    if (!g_wav.out.file || to <= from) return;
    size_t n = static_cast<size_t>(to - from);
    errno = 0;
    if (std::fwrite(g_audio.buffer + from % g_audio.bytes, 1, n, g_wav.out.file) != n && g_wav.out.error == 0)
        g_wav.out.error = errno != 0 ? errno : EIO;
    g_wav.data_bytes += n;
}

}  // namespace

int headless_audio_create() {
    std::lock_guard<std::mutex> lock(audio_sync().lock);
    g_audio.created = true;
    return 0;
}

int headless_audio_create_buffer(uint32_t bytes) {
    std::lock_guard<std::mutex> lock(audio_sync().lock);
    if (!g_audio.created || bytes == 0 || bytes > k_buffer_max) return -1;
    uint8_t* buffer = new (std::nothrow) uint8_t[bytes]();  // silent
    if (!buffer) return -1;
    delete[] g_audio.buffer;
    g_audio.buffer = buffer;
    g_audio.bytes = bytes;
    return 0;
}

int headless_audio_create_event(int index) {
    std::lock_guard<std::mutex> lock(audio_sync().lock);
    if (!g_audio.created || index < 0 || index > 1) return -1;
    g_audio.events[index] = true;
    return 0;
}

int headless_audio_set_notifications(uint32_t offset0, uint32_t offset1) {
    std::lock_guard<std::mutex> lock(audio_sync().lock);
    if (!g_audio.buffer || !g_audio.events[0] || !g_audio.events[1]) return -1;
    if (offset0 >= g_audio.bytes || offset1 >= g_audio.bytes || offset0 == offset1) return -1;
    g_audio.offsets[0] = offset0;
    g_audio.offsets[1] = offset1;
    g_audio.notifications = true;
    return 0;
}

void headless_audio_play() {
    uint32_t now = platform_ticks();
    std::lock_guard<std::mutex> lock(audio_sync().lock);
    if (!g_audio.buffer || g_audio.playing) return;
    g_audio.playing = true;
    g_audio.start_ms = now;
    g_audio.played = 0;
    // Starting at offset 0 passes a notification placed there.
    if (g_audio.notifications)
        for (int k = 0; k < 2; ++k)
            if (g_audio.offsets[k] == 0) audio_signal(k);
}

void headless_audio_advance(uint32_t now_ms) {
    std::unique_lock<std::mutex> lock(audio_sync().lock);
    if (!g_audio.playing) return;
    audio_wait_refills(lock);
    // 44.1 frames per millisecond, from the time since the start so that no rounding piles up.
    uint64_t elapsed_ms = static_cast<uint32_t>(now_ms - g_audio.start_ms);
    uint64_t target = elapsed_ms * 441 / 10 * k_bytes_per_frame;
    const uint64_t bytes = g_audio.bytes;
    while (g_audio.played < target) {
        uint64_t loop_start = g_audio.played - g_audio.played % bytes;
        uint64_t next = loop_start + bytes;  // the end of this loop at the latest
        int event = -1;
        if (g_audio.notifications) {
            for (int k = 0; k < 2; ++k) {
                uint64_t point = loop_start + g_audio.offsets[k];
                if (point <= g_audio.played) point += bytes;
                if (point < next || (point == next && event < 0)) {
                    next = point;
                    event = k;
                }
            }
        }
        uint64_t stop = std::min(next, target);
        audio_record(g_audio.played, stop);
        g_audio.played = stop;
        if (stop == next && event >= 0) {
            audio_signal(event);
            audio_wait_refills(lock);
        }
    }
}

void headless_audio_refill_now() {
    std::unique_lock<std::mutex> lock(audio_sync().lock);
    if (!g_audio.playing || !g_audio.notifications || g_audio.ended) return;
    audio_wait_refills(lock);
    audio_signal(g_audio.last_event);
    audio_wait_refills(lock);
}

int headless_audio_wait() {
    std::unique_lock<std::mutex> lock(audio_sync().lock);
    g_audio.refilling = false;
    audio_sync().done.notify_all();
    audio_sync().signal.wait(lock, [] { return g_audio.ended || g_audio.pending[0] || g_audio.pending[1]; });
    if (g_audio.ended) return -1;
    int index = g_audio.pending[0] ? 0 : 1;
    g_audio.pending[index] = false;
    g_audio.refilling = true;
    return index;
}

uint8_t* headless_audio_lock(uint32_t offset, uint32_t bytes, uint32_t* locked) {
    std::lock_guard<std::mutex> lock(audio_sync().lock);
    *locked = 0;
    if (!g_audio.buffer || offset >= g_audio.bytes) return nullptr;
    *locked = std::min(bytes, g_audio.bytes - offset);
    return g_audio.buffer + offset;
}

void headless_audio_unlock(uint32_t, uint32_t) {}

void headless_audio_wake_end() {
    std::lock_guard<std::mutex> lock(audio_sync().lock);
    g_audio.ended = true;
    audio_sync().signal.notify_all();
    audio_sync().done.notify_all();
}

void headless_audio_release() {
    std::lock_guard<std::mutex> lock(audio_sync().lock);
    delete[] g_audio.buffer;
    g_audio = HeadlessAudio{};
}

bool headless_audio_set_wav(const std::string& path) {
    if (g_wav.out.file) return true;
    g_wav = HeadlessWav{};
    if (!file_out_open(&g_wav.out, path) || !wav_begin(&g_wav.out)) {
        std::fprintf(stderr, "tinvale: cannot write %s: %s\n", path.c_str(), std::strerror(g_wav.out.error));
        file_out_abandon(&g_wav.out);
        g_wav = HeadlessWav{};
        return false;
    }
    return true;
}

bool headless_audio_finish() {
    std::lock_guard<std::mutex> lock(audio_sync().lock);
    if (!g_wav.out.file) return true;
    const bool ok = wav_finish(&g_wav.out, g_wav.data_bytes);
    if (!ok) std::fprintf(stderr, "tinvale: cannot write %s: %s\n", g_wav.out.path.c_str(), std::strerror(g_wav.out.error));
    g_wav = HeadlessWav{};
    return ok;
}

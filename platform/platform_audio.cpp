// platform_audio.cpp -- the portable looping buffer under every sound device: the buffer, its two
// notification offsets, lock and unlock for the render thread and its wait (without threads: the
// poll of the code that moves the position). A device that asks for blocks or has a clock moves
// the play position with audio_loop_pass; for a device that plays its own copy (DirectSound) the
// render thread's wait follows the device's position, and every refill is copied to it. With
// TARVIK_AUDIO_STATS set in the environment, the release reports refill times and late refills to
// stderr.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t k_buffer_max = 0x0FFFFFFF;  // the largest looping buffer a device accepts

// Refill statistics, kept by the render thread.
struct AudioLoopStats {
    uint64_t refills = 0;
    uint64_t late = 0;  // finished after the play position had entered the refilled half
    double total_ms = 0;
    double max_ms = 0;
    Clock::time_point lock_time;
    uint64_t refill_pass = 0;  // the notification that started the refill in progress
};

// The looping buffer. Guarded by the sync lock, except `stats` (render thread). The buffer's
// bytes of the half being refilled belong to the render thread between a notification and its
// next wait. The buffer is released by audio_loop_release only, never by a static destructor at
// exit.
struct AudioLoop {
    const PlatformAudioDevice* device = nullptr;  // open (perhaps only in part: see audio_loop_open)
    uint8_t* buffer = nullptr;
    uint32_t bytes = 0;
    bool events[2] = {false, false};
    bool notifications = false;
    uint32_t offsets[2] = {0, 0};
    bool playing = false;
    uint32_t position = 0;             // the play position in the buffer
    bool pending[2] = {false, false};  // signalled, not yet taken by the render thread
    uint64_t pending_pass[2] = {0, 0};
    int last_event = 0;
    bool refilling = false;  // the render thread took a signal and has not waited again
    bool ended = false;      // audio_loop_wake_end: no more refills will come
    AudioLoopStats stats;
};

struct AudioLoopSync {
    std::mutex lock;
    std::condition_variable signal;  // wakes the render thread
    std::condition_variable done;    // wakes a lock-step device when a refill is finished
};

AudioLoop g_loop;
void (*g_loop_refill)() = nullptr;  // builds without threads: run after each move of the position
std::atomic<uint64_t> g_loop_passes{0};  // notification offsets passed since play

// Never destroyed: the render thread may still wait on it when the process exits.
AudioLoopSync& loop_sync() {
    static AudioLoopSync* sync = new AudioLoopSync;
    return *sync;
}

void loop_signal(int index) {
    g_loop.pending[index] = true;
    g_loop.pending_pass[index] = g_loop_passes.fetch_add(1) + 1;
    g_loop.last_event = index;
    loop_sync().signal.notify_all();
}

// Lock-step: returns once every signalled refill is finished (or no refill will come).
void loop_wait_refills(std::unique_lock<std::mutex>& lock) {
    loop_sync().done.wait(lock, [] {
        return g_loop.ended || (!g_loop.pending[0] && !g_loop.pending[1] && !g_loop.refilling);
    });
}

void loop_report() {
    const AudioLoopStats& s = g_loop.stats;
    double budget_ms = g_loop.bytes / 2 / 4 / 44.1;
    std::fprintf(stderr,
                 "audio: %llu refills, %llu late, refill time mean %.3f ms, max %.3f ms, budget %.1f ms\n",
                 static_cast<unsigned long long>(s.refills), static_cast<unsigned long long>(s.late),
                 s.refills ? s.total_ms / static_cast<double>(s.refills) : 0.0, s.max_ms, budget_ms);
}

}  // namespace

// A device that failed after its first step is bound all the same, so that its release closes
// what it opened.
int audio_loop_open(const PlatformAudioDevice& device, uint32_t bytes) {
    if (g_loop.device) return 0;
    int failed = device.open(bytes);
    if (failed != 0 && device.error && device.error()) std::fprintf(stderr, "audio: %s\n", device.error());
    if (failed == AUDIO_STEP_DEVICE) return failed;
    std::lock_guard<std::mutex> lock(loop_sync().lock);
    g_loop.device = &device;
    return failed;
}

void platform_audio_set_refill(void (*refill)()) { g_loop_refill = refill; }

int audio_loop_create_buffer(uint32_t bytes) {
    std::lock_guard<std::mutex> lock(loop_sync().lock);
    if (!g_loop.device || bytes == 0 || bytes > k_buffer_max) return -1;
    uint8_t* buffer = new (std::nothrow) uint8_t[bytes]();  // silent
    if (!buffer) return -1;
    delete[] g_loop.buffer;
    g_loop.buffer = buffer;
    g_loop.bytes = bytes;
    return 0;
}

int audio_loop_create_event(int index) {
    std::lock_guard<std::mutex> lock(loop_sync().lock);
    if (!g_loop.device || index < 0 || index > 1) return -1;
    g_loop.events[index] = true;
    return 0;
}

int audio_loop_set_notifications(uint32_t offset0, uint32_t offset1) {
    std::lock_guard<std::mutex> lock(loop_sync().lock);
    if (!g_loop.buffer || !g_loop.events[0] || !g_loop.events[1]) return -1;
    if (offset0 >= g_loop.bytes || offset1 >= g_loop.bytes || offset0 == offset1) return -1;
    g_loop.offsets[0] = offset0;
    g_loop.offsets[1] = offset1;
    g_loop.notifications = true;
    return 0;
}

void audio_loop_play() {
    {
        std::lock_guard<std::mutex> lock(loop_sync().lock);
        if (!g_loop.buffer || g_loop.playing) return;
        g_loop.playing = true;
        g_loop.position = 0;
        g_loop_passes.store(0);
        // Starting at offset 0 passes a notification placed there.
        if (g_loop.notifications)
            for (int k = 0; k < 2; ++k)
                if (g_loop.offsets[k] == 0) loop_signal(k);
    }
    // Outside the lock: a device that starts its callback may wait for one in progress, which
    // passes bytes under the lock.
    g_loop.device->start();
}

namespace {

// Moves the play position over `bytes` bytes under the sync lock (see audio_loop_pass).
uint64_t loop_move(std::unique_lock<std::mutex>& lock, uint64_t bytes, AudioLoopTake take, void* context) {
    if (!g_loop.playing) return 0;
    const bool lock_step = g_loop.device->lock_step;
    if (lock_step) loop_wait_refills(lock);
    uint64_t passed = 0;
    while (passed < bytes) {
        uint32_t pos = g_loop.position;
        uint32_t next = g_loop.bytes;  // the end of the buffer at the latest
        if (g_loop.notifications)
            for (uint32_t offset : g_loop.offsets)
                if (offset > pos && offset < next) next = offset;
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(bytes - passed, next - pos));
        if (take) take(g_loop.buffer + pos, n, context);
        passed += n;
        pos += n;
        bool reached = pos == next;
        if (pos == g_loop.bytes) pos = 0;
        g_loop.position = pos;
        if (!reached || !g_loop.notifications) continue;
        for (int k = 0; k < 2; ++k) {
            if (g_loop.offsets[k] != pos) continue;
            loop_signal(k);
            if (lock_step) loop_wait_refills(lock);
        }
    }
    return passed;
}

// A device that plays its own copy: the position follows the device's, taken outside the lock.
void loop_follow(std::unique_lock<std::mutex>& lock) {
    const PlatformAudioDevice* device = g_loop.device;
    lock.unlock();
    uint32_t at = device->position();
    lock.lock();
    if (!g_loop.playing || g_loop.bytes == 0 || at >= g_loop.bytes) return;
    loop_move(lock, (at + g_loop.bytes - g_loop.position) % g_loop.bytes, nullptr, nullptr);
}

}  // namespace

uint64_t audio_loop_pass(uint64_t bytes, AudioLoopTake take, void* context) {
    uint64_t passed;
    {
        std::unique_lock<std::mutex> lock(loop_sync().lock);
        passed = loop_move(lock, bytes, take, context);
    }
    // The halves just passed are refilled now, before the position comes back to them.
    if (g_loop_refill && passed > 0) g_loop_refill();
    return passed;
}

void audio_loop_refill_now() {
    std::unique_lock<std::mutex> lock(loop_sync().lock);
    if (!g_loop.device || !g_loop.device->lock_step) return;
    if (!g_loop.playing || !g_loop.notifications || g_loop.ended) return;
    loop_wait_refills(lock);
    loop_signal(g_loop.last_event);
    loop_wait_refills(lock);
}

int audio_loop_wait() {
    std::unique_lock<std::mutex> lock(loop_sync().lock);
    g_loop.refilling = false;
    loop_sync().done.notify_all();
    auto due = [] { return g_loop.ended || g_loop.pending[0] || g_loop.pending[1]; };
    if (g_loop.device && g_loop.device->position) {
        // The device signals nothing: its position is looked at every few milliseconds.
        while (!due()) {
            loop_follow(lock);
            if (!due()) loop_sync().signal.wait_for(lock, std::chrono::milliseconds(2));
        }
    } else {
        loop_sync().signal.wait(lock, due);
    }
    if (g_loop.ended) return -1;
    int index = g_loop.pending[0] ? 0 : 1;
    g_loop.pending[index] = false;
    g_loop.refilling = true;
    g_loop.stats.refill_pass = g_loop.pending_pass[index];
    return index;
}

int audio_loop_poll() {
    std::lock_guard<std::mutex> lock(loop_sync().lock);
    if (g_loop.ended || (!g_loop.pending[0] && !g_loop.pending[1])) return -1;
    int index = g_loop.pending[0] ? 0 : 1;
    g_loop.pending[index] = false;
    g_loop.stats.refill_pass = g_loop.pending_pass[index];
    return index;
}

uint8_t* audio_loop_lock(uint32_t offset, uint32_t bytes, uint32_t* locked) {
    std::lock_guard<std::mutex> lock(loop_sync().lock);
    *locked = 0;
    if (!g_loop.buffer || offset >= g_loop.bytes) return nullptr;
    *locked = std::min(bytes, g_loop.bytes - offset);
    g_loop.stats.lock_time = Clock::now();
    return g_loop.buffer + offset;
}

void audio_loop_unlock(uint32_t offset, uint32_t locked) {
    // The render thread owns these bytes until its next wait.
    if (g_loop.device && g_loop.device->copy && g_loop.buffer && locked > 0)
        g_loop.device->copy(offset, g_loop.buffer + offset, locked);
    AudioLoopStats& s = g_loop.stats;
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - s.lock_time).count();
    ++s.refills;
    s.total_ms += ms;
    s.max_ms = std::max(s.max_ms, ms);
    // A later notification means the position has left the other half, into this one.
    if (g_loop_passes.load() > s.refill_pass) ++s.late;
}

void audio_loop_wake_end() {
    std::lock_guard<std::mutex> lock(loop_sync().lock);
    g_loop.ended = true;
    loop_sync().signal.notify_all();
    loop_sync().done.notify_all();
}

void audio_loop_release() {
    // Outside the lock: closing a device waits for its callback, which passes bytes under it.
    if (g_loop.device) g_loop.device->close();
    if (g_loop.buffer && std::getenv("TARVIK_AUDIO_STATS")) loop_report();
    std::lock_guard<std::mutex> lock(loop_sync().lock);
    delete[] g_loop.buffer;
    g_loop = AudioLoop{};
}

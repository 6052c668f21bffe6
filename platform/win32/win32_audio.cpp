// win32_audio.cpp -- the DirectSound device: a native looping buffer. The device with priority
// for the owner window, the primary buffer set to the output format, a looping secondary buffer
// with two position notifications that signal two events, and the render thread (CreateThread)
// that waits on them. With TARVIK_AUDIO_STATS set in the environment, the release reports the
// refills, their times and the late ones to stderr.
#include "platform/win32/win32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr DWORD k_stack_bytes = 8000;
constexpr DWORD k_wake_mask = 0xFF;  // every classic input kind; the thread reads no messages
constexpr DWORD k_buffer_flags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;

// Refill statistics, kept by the render thread between lock and unlock.
struct Win32AudioStats {
    uint64_t refills = 0;
    uint64_t late = 0;  // the play cursor was already inside the refilled range at the unlock
    double total_ms = 0;
    double max_ms = 0;
    LARGE_INTEGER lock_time{};
};

// The device. The main thread creates and releases everything; the render thread uses the
// secondary buffer and the events while it runs, and the lock's regions between lock and unlock.
struct Win32Audio {
    HWND owner = nullptr;
    IDirectSound* device = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    IDirectSoundNotify* notify = nullptr;
    HANDLE events[2] = {nullptr, nullptr};
    HANDLE thread = nullptr;
    void (*body)(void*) = nullptr;
    void* param = nullptr;
    void* region[2] = {nullptr, nullptr};
    DWORD region_bytes[2] = {0, 0};
    Win32AudioStats stats;
};

Win32Audio g_audio;
std::atomic<bool> g_audio_ending{false};  // set by wake_end; the render thread's wait returns -1

WAVEFORMATEX output_format() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 176400;
    f.cbSize = 0;
    return f;
}

int audio_create() {
    g_audio = Win32Audio{};
    g_audio_ending.store(false);
    g_audio.owner = GetForegroundWindow();
    if (!g_audio.owner) g_audio.owner = GetDesktopWindow();
    return SUCCEEDED(DirectSoundCreate(nullptr, &g_audio.device, nullptr)) ? 0 : -1;
}

int audio_set_cooperative_level() {
    return SUCCEEDED(g_audio.device->SetCooperativeLevel(g_audio.owner, DSSCL_PRIORITY)) ? 0 : -1;
}

int audio_create_primary() {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (FAILED(g_audio.device->CreateSoundBuffer(&desc, &g_audio.primary, nullptr))) return -1;
    WAVEFORMATEX format = output_format();
    g_audio.primary->SetFormat(&format);  // the device may keep its own format: not examined
    return 0;
}

int audio_create_buffer(uint32_t bytes) {
    WAVEFORMATEX format = output_format();
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = k_buffer_flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &format;
    return SUCCEEDED(g_audio.device->CreateSoundBuffer(&desc, &g_audio.buffer, nullptr)) ? 0 : -1;
}

int audio_create_event(int index) {
    if (index < 0 || index > 1) return -1;
    g_audio.events[index] = CreateEventA(nullptr, FALSE, FALSE, nullptr);  // auto-reset, not signalled
    return g_audio.events[index] ? 0 : -1;
}

int audio_query_notify() {
    void* notify = nullptr;
    if (FAILED(g_audio.buffer->QueryInterface(IID_IDirectSoundNotify, &notify))) return -1;
    g_audio.notify = static_cast<IDirectSoundNotify*>(notify);
    return 0;
}

int audio_set_notifications(uint32_t offset0, uint32_t offset1) {
    DSBPOSITIONNOTIFY positions[2] = {{offset0, g_audio.events[0]}, {offset1, g_audio.events[1]}};
    if (SUCCEEDED(g_audio.notify->SetNotificationPositions(2, positions))) return 0;
    g_audio.notify->Release();
    g_audio.notify = nullptr;
    return -1;
}

void audio_play() { g_audio.buffer->Play(0, 0, DSBPLAY_LOOPING); }  // not examined

DWORD WINAPI audio_thread_entry(LPVOID) {
    g_audio.body(g_audio.param);
    return 0;
}

bool audio_thread_start(void (*body)(void*), void* param) {
    g_audio.body = body;
    g_audio.param = param;
    g_audio.thread = CreateThread(nullptr, k_stack_bytes, audio_thread_entry, nullptr, 0, nullptr);
    if (!g_audio.thread) return false;
    SetThreadPriority(g_audio.thread, THREAD_PRIORITY_NORMAL);
    return true;
}

void audio_thread_join() {
    if (!g_audio.thread) return;
    WaitForSingleObject(g_audio.thread, INFINITE);
    CloseHandle(g_audio.thread);
    g_audio.thread = nullptr;
}

// 0 or 1 for the event signalled; any other wait result is handed on (the caller waits again).
int audio_wait() {
    DWORD result = MsgWaitForMultipleObjects(2, g_audio.events, FALSE, INFINITE, k_wake_mask);
    if (g_audio_ending.load()) return -1;
    return static_cast<int>(result - WAIT_OBJECT_0);
}

uint8_t* audio_lock(uint32_t offset, uint32_t bytes, uint32_t* locked) {
    *locked = 0;
    g_audio.region[0] = g_audio.region[1] = nullptr;
    g_audio.region_bytes[0] = g_audio.region_bytes[1] = 0;
    if (FAILED(g_audio.buffer->Lock(offset, bytes, &g_audio.region[0], &g_audio.region_bytes[0], &g_audio.region[1],
                                    &g_audio.region_bytes[1], 0)))
        return nullptr;  // nothing is rendered and nothing unlocked
    QueryPerformanceCounter(&g_audio.stats.lock_time);
    *locked = g_audio.region_bytes[0];
    return static_cast<uint8_t*>(g_audio.region[0]);
}

// Both regions as the lock gave them; a half never wraps, so only the first was written.
void audio_unlock(uint32_t offset, uint32_t locked) {
    g_audio.buffer->Unlock(g_audio.region[0], g_audio.region_bytes[0], g_audio.region[1], g_audio.region_bytes[1]);
    Win32AudioStats& s = g_audio.stats;
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    double ms = 1000.0 * static_cast<double>(now.QuadPart - s.lock_time.QuadPart) / static_cast<double>(frequency.QuadPart);
    ++s.refills;
    s.total_ms += ms;
    if (ms > s.max_ms) s.max_ms = ms;
    DWORD play = 0;
    if (SUCCEEDED(g_audio.buffer->GetCurrentPosition(&play, nullptr)) && play >= offset && play < offset + locked)
        ++s.late;
}

void audio_wake_end() {
    g_audio_ending.store(true);
    if (g_audio.events[0]) SetEvent(g_audio.events[0]);
}

void audio_report() {
    const Win32AudioStats& s = g_audio.stats;
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    g_audio.buffer->GetCaps(&caps);
    double budget_ms = caps.dwBufferBytes / 2 / 4 / 44.1;
    std::fprintf(stderr,
                 "audio: %llu refills, %llu late, refill time mean %.3f ms, max %.3f ms, budget %.1f ms\n",
                 static_cast<unsigned long long>(s.refills), static_cast<unsigned long long>(s.late),
                 s.refills ? s.total_ms / static_cast<double>(s.refills) : 0.0, s.max_ms, budget_ms);
}

// The notification interface, then the device, which takes its buffers with it. The events stay.
void audio_release() {
    if (g_audio.buffer && std::getenv("TARVIK_AUDIO_STATS")) audio_report();
    if (g_audio.notify) g_audio.notify->Release();
    if (g_audio.device) g_audio.device->Release();
    g_audio.notify = nullptr;
    g_audio.device = nullptr;
    g_audio.primary = nullptr;
    g_audio.buffer = nullptr;
}

constexpr PlatformAudioNative k_native = {
    .create = audio_create,
    .create_buffer = audio_create_buffer,
    .create_event = audio_create_event,
    .set_notifications = audio_set_notifications,
    .play = audio_play,
    .wait = audio_wait,
    .lock = audio_lock,
    .unlock = audio_unlock,
    .wake_end = audio_wake_end,
    .release = audio_release,
    .set_cooperative_level = audio_set_cooperative_level,
    .create_primary = audio_create_primary,
    .query_notify = audio_query_notify,
    .thread_start = audio_thread_start,
    .thread_join = audio_thread_join,
};
constexpr const PlatformAudioDevice k_device = {nullptr, nullptr, nullptr, false, &k_native};

}  // namespace

const PlatformAudioDevice* win32_audio_device() { return &k_device; }

// win32_audio.cpp -- the DirectSound device under the portable looping buffer: the device with
// priority for the owner window, the primary buffer set to the output format, and a looping
// secondary buffer of the portable buffer's size that plays by itself. Its play cursor is the
// play position the render thread follows, and every refill is copied into it.
#include "platform/win32/win32_internal.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstring>

namespace {

constexpr DWORD k_buffer_flags = DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;

// The device. The main thread opens and closes it; the render thread reads the play cursor and
// copies its refills while it plays.
struct Win32Audio {
    IDirectSound* device = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    const char* error = nullptr;  // the step that failed last
};

Win32Audio g_audio;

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

int audio_fail(int step, const char* text) {
    g_audio.error = text;
    return step;
}

// The steps of the start-up in order; the first that fails is the answer.
int audio_open(uint32_t bytes) {
    g_audio = Win32Audio{};
    HWND owner = GetForegroundWindow();
    if (!owner) owner = GetDesktopWindow();
    if (FAILED(DirectSoundCreate(nullptr, &g_audio.device, nullptr)))
        return audio_fail(AUDIO_STEP_DEVICE, "DirectSoundCreate failed");
    if (FAILED(g_audio.device->SetCooperativeLevel(owner, DSSCL_PRIORITY)))
        return audio_fail(AUDIO_STEP_PRIORITY, "SetCooperativeLevel failed");

    DSBUFFERDESC primary{};
    primary.dwSize = sizeof primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (FAILED(g_audio.device->CreateSoundBuffer(&primary, &g_audio.primary, nullptr)))
        return audio_fail(AUDIO_STEP_PRIMARY, "the primary buffer cannot be created");
    WAVEFORMATEX format = output_format();
    g_audio.primary->SetFormat(&format);  // the device may keep its own format: not examined

    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = k_buffer_flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &format;
    if (bytes == 0 || FAILED(g_audio.device->CreateSoundBuffer(&desc, &g_audio.buffer, nullptr)))
        return audio_fail(AUDIO_STEP_BUFFER, "the looping buffer cannot be created");
    return 0;
}

// Nothing written yet: the buffer starts silent.
void audio_start() { g_audio.buffer->Play(0, 0, DSBPLAY_LOOPING); }  // not examined

uint32_t audio_position() {
    DWORD play = 0;
    if (!g_audio.buffer || FAILED(g_audio.buffer->GetCurrentPosition(&play, nullptr))) return 0;
    return play;
}

// A refill never wraps, but the lock may hand out two regions: both are written.
void audio_copy(uint32_t offset, const uint8_t* bytes, uint32_t count) {
    void* region[2] = {nullptr, nullptr};
    DWORD region_bytes[2] = {0, 0};
    if (!g_audio.buffer ||
        FAILED(g_audio.buffer->Lock(offset, count, &region[0], &region_bytes[0], &region[1], &region_bytes[1], 0)))
        return;
    std::memcpy(region[0], bytes, region_bytes[0]);
    if (region[1]) std::memcpy(region[1], bytes + region_bytes[0], region_bytes[1]);
    g_audio.buffer->Unlock(region[0], region_bytes[0], region[1], region_bytes[1]);
}

// The device takes its buffers with it.
void audio_close() {
    if (g_audio.buffer) g_audio.buffer->Stop();
    if (g_audio.device) g_audio.device->Release();
    g_audio = Win32Audio{};
}

const char* audio_error() { return g_audio.error; }

const PlatformAudioDevice k_device = {.open = audio_open,
                                      .start = audio_start,
                                      .close = audio_close,
                                      .position = audio_position,
                                      .copy = audio_copy,
                                      .error = audio_error};

}  // namespace

const PlatformAudioDevice* win32_audio_device() { return &k_device; }

// web_audio.cpp -- the web backend's audio device: a looping buffer of 16-bit stereo frames
// played through Web Audio at 44100 Hz. The page's audio callback (web_library.js) pulls the
// frames it needs; the play position moves by those frames, and every notification offset it
// passes waits, for platform_audio_poll, until the refill hook makes the refills. There is no
// render thread: everything runs on the page's one thread.
#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "platform/web/web_platform.h"

extern "C" {
int web_audio_open(int frames);
void web_audio_close();
}

namespace {

constexpr uint32_t k_buffer_max = 0x0FFFFFFF;  // the largest looping buffer the device accepts
constexpr uint32_t k_bytes_per_frame = 4;
constexpr int k_callback_frames = 4096;  // frames the page asks for at a time (about 93 ms)

struct WebAudio {
    bool created = false;
    uint8_t* buffer = nullptr;
    uint32_t bytes = 0;
    bool events[2] = {false, false};
    bool notifications = false;
    uint32_t offsets[2] = {0, 0};
    bool playing = false;
    uint32_t position = 0;
    bool pending[2] = {false, false};  // passed, not yet refilled
    int order[2] = {-1, -1};           // pending notifications in the order they were passed
    std::vector<int16_t> out;          // the frames handed to the page
    void (*refill)() = nullptr;
};

WebAudio g_audio;

void audio_signal(int index) {
    if (g_audio.pending[index]) return;
    g_audio.pending[index] = true;
    g_audio.order[g_audio.order[0] < 0 ? 0 : 1] = index;
}

// Moves the play position over `bytes` bytes, copying them to `out`, and notes every
// notification offset reached.
void audio_pass(uint8_t* out, uint32_t bytes) {
    uint32_t done = 0;
    while (done < bytes) {
        uint32_t pos = g_audio.position;
        uint32_t next = g_audio.bytes;
        if (g_audio.notifications)
            for (uint32_t offset : g_audio.offsets)
                if (offset > pos && offset < next) next = offset;
        uint32_t n = std::min(bytes - done, next - pos);
        std::memcpy(out + done, g_audio.buffer + pos, n);
        done += n;
        pos += n;
        bool reached = pos == next;
        if (pos == g_audio.bytes) pos = 0;
        g_audio.position = pos;
        if (reached && g_audio.notifications)
            for (int k = 0; k < 2; ++k)
                if (g_audio.offsets[k] == pos) audio_signal(k);
    }
}

}  // namespace

void web_audio_set_refill(void (*refill)()) { g_audio.refill = refill; }

extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* web_audio_pull(int frames) {
    if (!g_audio.playing || frames <= 0) return nullptr;
    g_audio.out.resize(static_cast<size_t>(frames) * 2);
    audio_pass(reinterpret_cast<uint8_t*>(g_audio.out.data()), static_cast<uint32_t>(frames) * k_bytes_per_frame);
    // The halves just played are refilled now, before the position comes back to them.
    if (g_audio.refill) g_audio.refill();
    return g_audio.out.data();
}

int platform_audio_create() {
    if (g_audio.created) return 0;
    if (web_audio_open(k_callback_frames) != 0) return -1;
    g_audio.created = true;
    return 0;
}

int platform_audio_create_buffer(uint32_t bytes) {
    if (!g_audio.created || bytes == 0 || bytes > k_buffer_max) return -1;
    uint8_t* buffer = new (std::nothrow) uint8_t[bytes]();  // silent
    if (!buffer) return -1;
    delete[] g_audio.buffer;
    g_audio.buffer = buffer;
    g_audio.bytes = bytes;
    return 0;
}

int platform_audio_create_event(int index) {
    if (!g_audio.created || index < 0 || index > 1) return -1;
    g_audio.events[index] = true;
    return 0;
}

int platform_audio_set_notifications(uint32_t offset0, uint32_t offset1) {
    if (!g_audio.buffer || !g_audio.events[0] || !g_audio.events[1]) return -1;
    if (offset0 >= g_audio.bytes || offset1 >= g_audio.bytes || offset0 == offset1) return -1;
    g_audio.offsets[0] = offset0;
    g_audio.offsets[1] = offset1;
    g_audio.notifications = true;
    return 0;
}

void platform_audio_play() {
    if (!g_audio.buffer || g_audio.playing) return;
    g_audio.playing = true;
    g_audio.position = 0;
    // Starting at offset 0 passes a notification placed there.
    if (g_audio.notifications)
        for (int k = 0; k < 2; ++k)
            if (g_audio.offsets[k] == 0) audio_signal(k);
}

int platform_audio_poll() {
    int index = g_audio.order[0];
    if (index < 0) return -1;
    g_audio.order[0] = g_audio.order[1];
    g_audio.order[1] = -1;
    g_audio.pending[index] = false;
    return index;
}

int platform_audio_wait() { return -1; }  // no render thread waits here

uint8_t* platform_audio_lock(uint32_t offset, uint32_t bytes, uint32_t* locked) {
    *locked = 0;
    if (!g_audio.buffer || offset >= g_audio.bytes) return nullptr;
    *locked = std::min(bytes, g_audio.bytes - offset);
    return g_audio.buffer + offset;
}

void platform_audio_unlock(uint32_t, uint32_t) {}

void platform_audio_refill_now() {}

void platform_audio_wake_end() {}

void platform_audio_release() {
    if (g_audio.created) web_audio_close();
    delete[] g_audio.buffer;
    g_audio = WebAudio{};
}

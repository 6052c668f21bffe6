// web_audio.cpp -- the web backend's sound device: Web Audio at 44100 Hz over the portable looping
// buffer. The page's audio callback (web_library.js) pulls the frames it plays; the play position
// moves by those frames, and the refill function (platform_audio_set_refill) then refills the
// halves whose notifications were passed. There is no render thread: everything runs on the page's one thread.
#include <emscripten.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/web/web.h"
#include "platform/web/web_internal.h"

extern "C" {
int web_audio_open(int frames);
void web_audio_close();
}

namespace {

constexpr int k_callback_frames = 4096;  // frames the page asks for at a time (about 93 ms)

std::vector<int16_t> g_audio_out;  // the frames handed to the page

// Without Web Audio the page says so plainly and the album plays on without sound: the device
// counts as open, and nothing ever pulls from its buffer.
int web_device_open(uint32_t) {
    if (web_audio_open(k_callback_frames) != 0) web_no_sound();
    return 0;
}
void web_device_start() {}  // the page's callback pulls from the moment the buffer plays
void web_device_close() { web_audio_close(); }

const PlatformAudioDevice k_web_device = {.open = web_device_open, .start = web_device_start, .close = web_device_close};

void web_audio_take(const uint8_t* bytes, uint32_t count, void* context) {
    auto** out = static_cast<uint8_t**>(context);
    std::memcpy(*out, bytes, count);
    *out += count;
}

}  // namespace

const PlatformAudioDevice* web_audio_device() { return &k_web_device; }

// `frames` 16-bit stereo frames for the page, or null while the buffer does not play.
extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* web_audio_pull(int frames) {
    if (frames <= 0) return nullptr;
    g_audio_out.resize(static_cast<size_t>(frames) * 2);
    uint8_t* out = reinterpret_cast<uint8_t*>(g_audio_out.data());
    // The halves just played are refilled by the pass, before the position comes back to them.
    if (audio_loop_pass(static_cast<uint64_t>(frames) * 4, web_audio_take, &out) == 0) return nullptr;
    return g_audio_out.data();
}

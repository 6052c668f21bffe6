// sdl_audio.cpp -- the SDL sound device under the portable looping buffer: SDL's callback takes
// each block it is asked for from the buffer at the play position.
#include <SDL.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/sdl/sdl_internal.h"

namespace {

constexpr int k_device_frames = 512;  // SDL's own buffer: 11.6 ms

// The device, opened and closed by the main thread.
struct SdlAudio {
    bool subsystem = false;
    SDL_AudioDeviceID device = 0;
};

SdlAudio g_sdl_audio;

void sdl_audio_copy(const uint8_t* bytes, uint32_t count, void* context) {
    uint8_t** out = static_cast<uint8_t**>(context);
    std::memcpy(*out, bytes, count);
    *out += count;
}

// SDL's audio thread: the next len bytes at the play position (silence before the buffer plays).
void SDLCALL sdl_audio_callback(void*, Uint8* stream, int len) {
    uint8_t* out = stream;
    uint64_t passed = audio_loop_pass(static_cast<uint32_t>(len), sdl_audio_copy, &out);
    std::memset(stream + passed, 0, static_cast<size_t>(len) - passed);
}

int sdl_audio_open(uint32_t) {
    if (!g_sdl_audio.subsystem) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return AUDIO_STEP_DEVICE;
        g_sdl_audio.subsystem = true;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = k_device_frames;
    want.callback = sdl_audio_callback;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants.
    g_sdl_audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_sdl_audio.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_sdl_audio.subsystem = false;
        return AUDIO_STEP_DEVICE;
    }
    return 0;
}

void sdl_audio_start() { SDL_PauseAudioDevice(g_sdl_audio.device, 0); }

void sdl_audio_close() {
    if (g_sdl_audio.device) SDL_CloseAudioDevice(g_sdl_audio.device);  // waits for the callback to end
    if (g_sdl_audio.subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_sdl_audio = SdlAudio{};
}

const char* sdl_audio_error() { return SDL_GetError(); }

const PlatformAudioDevice k_sdl_audio_device = {.open = sdl_audio_open,
                                                .start = sdl_audio_start,
                                                .close = sdl_audio_close,
                                                .error = sdl_audio_error};

}  // namespace

const PlatformAudioDevice* sdl_audio_device() { return &k_sdl_audio_device; }

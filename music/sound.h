// sound.h -- the audio output: a looping buffer of two halves fed by a render thread that calls
// mixer_render for the half just played, and the pause handshake used at shutdown.
#pragma once

#include <atomic>
#include <cstdint>

struct SoundControl {
    std::atomic<int32_t> pause_request;
    std::atomic<int32_t> pause_ack;
};

extern SoundControl g_sound_control;
extern bool g_sound_muted;  // set by `tinvale --mute`: sound_open opens no device

void sound_open();
void sound_resume();
void sound_pause();
void sound_close();
int sound_render_block(SoundControl* control, int16_t* out, uint32_t frames);

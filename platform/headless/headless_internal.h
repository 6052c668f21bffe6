// headless_internal.h -- links between the parts of the headless backend: the virtual clock
// (headless.cpp) drives the virtual audio device (headless_audio.cpp) in lock-step.
#pragma once

#include <cstdint>
#include <string>

// Called by the virtual clock after it advanced to `now_ms`: moves the audio play position to
// match (44.1 frames per millisecond, exact over time), signals the render thread at every
// notification offset it passes and waits until that refill is done.
void headless_audio_advance(uint32_t now_ms);
// Records what the device plays into a WAV file (set before the device is opened). False, with
// the file and the reason on standard error, when the file cannot be created.
bool headless_audio_set_wav(const std::string& path);
// Finishes the WAV file; called by platform_shutdown. False, with the file and the reason on
// standard error, when it could not be written whole.
bool headless_audio_finish();

// The virtual audio device behind the platform_audio_ operations when running headless. Its play
// position moves only in headless_audio_advance, so every run plays and records the same bytes.
int headless_audio_create();
int headless_audio_create_buffer(uint32_t bytes);
int headless_audio_create_event(int index);
int headless_audio_set_notifications(uint32_t offset0, uint32_t offset1);
void headless_audio_play();
int headless_audio_wait();
uint8_t* headless_audio_lock(uint32_t offset, uint32_t bytes, uint32_t* locked);
void headless_audio_unlock(uint32_t offset, uint32_t locked);
void headless_audio_refill_now();
void headless_audio_wake_end();
void headless_audio_release();

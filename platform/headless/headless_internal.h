// headless_internal.h -- links between the parts of the headless backend: the virtual clock
// (headless.cpp) drives the virtual sound device (headless_audio.cpp) in lock-step.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// The virtual clock's time in milliseconds.
uint32_t headless_ticks();
// The virtual sound device, which the backend record brings. Its play
// position moves only in headless_audio_advance, so every run plays and records the same bytes.
const PlatformAudioDevice* headless_audio_device();
// Called by the virtual clock after it advanced to `now_ms`: moves the play position to match
// (44.1 frames per millisecond, exact over time), signals the render thread at every
// notification offset it passes and waits until that refill is done.
void headless_audio_advance(uint32_t now_ms);
// Records what the device plays into a WAV file (set before the device is opened). False, with
// the file and the reason on standard error, when the file cannot be created.
bool headless_audio_set_wav(const std::string& path);
// Finishes the WAV file; called by platform_shutdown. False, with the file and the reason on
// standard error, when it could not be written whole.
bool headless_audio_finish();

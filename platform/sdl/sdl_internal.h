// sdl_internal.h -- links between the parts of the SDL backend: the window's record brings the
// sound device of sdl_audio.cpp.
#pragma once

#include "platform/platform.h"

// SDL's sound device: its callback takes each block it is asked for from the looping buffer.
const PlatformAudioDevice* sdl_audio_device();

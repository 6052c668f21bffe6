// sdl_audio.h -- the SDL sound device, an emulated looping buffer handed to platform_audio_use.
#pragma once

#include "platform/platform.h"

const PlatformAudioDevice* sdl_audio_device();

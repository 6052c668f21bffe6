// win32_internal.h -- links between the parts of the Windows backend: the window's record brings
// the DirectSound device of win32_audio.cpp.
#pragma once

#include "platform/platform.h"

// DirectSound's looping buffer, fed with copies of the portable one's refills.
const PlatformAudioDevice* win32_audio_device();

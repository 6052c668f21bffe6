// web_internal.h -- links between the parts of the browser backend: the window's record brings
// the Web Audio device of web_audio.cpp.
#pragma once

#include "platform/platform.h"

// Web Audio over the looping buffer: the page's audio callback pulls the frames it plays.
const PlatformAudioDevice* web_audio_device();

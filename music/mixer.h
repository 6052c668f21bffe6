// mixer.h -- renders blocks of 44100 Hz 16-bit stereo frames from the loaded module.
#pragma once

#include <cstdint>

// out: n interleaved stereo frames, all zero on entry. Returns 0.
int mixer_render(int16_t* out, uint32_t n);

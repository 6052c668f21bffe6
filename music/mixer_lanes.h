// mixer_lanes.h -- the mixer's AVX2 paths. The flag effects of up to eight channels at once, one
// channel in each 32-bit lane of a 256-bit register: filter, sweep, LFO, smoothing and drive, then
// volume, declick, panning and echo send. The effects run frame after frame (each depends on the
// one before), so the speed comes from running eight channels side by side. And a channel without
// flags eight frames at a time: interpolation from a 16-byte window of the sample, panning and
// echo send. The mixer asks mixer_lanes_supported() first and otherwise uses its SSE2 paths.
#pragma once

#include <cstdint>

#include "music/player.h"  // Channel, MIXER_LANES and MIXER_LANE_STRIDE

struct MixerLane {
    Channel* ch;
    uint32_t active;   // frames with a value: always the first ones of the chunk
    bool ended;        // the position ran off a non-looping sample: last_out becomes 0
    bool reset_drive;  // the drive is cleared before every frame (the first channel with flags)
};

// Whether this processor runs the lanes.
bool mixer_lanes_supported();

// Mixes `frames` frames of `count` channels (1..8). values: each lane's interpolated values,
// lane k at values + k × MIXER_LANE_STRIDE; waves: the same for the LFO's shaped wave values
// (read for lanes with the LFO); mix: interleaved left and right sums; send: the echo sends.
// Reads the channels' filter, sweep, smoothing, drive and declick state and writes it back as
// the frames leave it.
void mixer_lanes_mix(const MixerLane* lanes, uint32_t count, uint32_t frames, const int32_t* values,
                     const int32_t* waves, int32_t* mix, int32_t* send);

// Interpolated values of the positions pos + step .. pos + span × step of a run whose second
// bytes all lie before `end`, the bytes of the sample that may be read.
void mixer_lanes_interpolate(const int8_t* data, uint32_t pos, uint32_t step, uint32_t span, uint32_t end,
                             int32_t* values);

// A channel without flags: mixes the first frames, in blocks of eight, of a run of `span` frames
// whose second bytes all lie before `end`, with left and right gains already multiplied by the
// volume, into the interleaved sums at mix, and (echo_send not 0) each frame's echo send
// ((gain_left + gain_right) × s >> 6) × echo_send >> 5 into send. Returns the frames mixed (0
// when the step or the sample is too large for the vector path), the last one's value in *last.
uint32_t mixer_lanes_mix_span(const int8_t* data, uint32_t pos, uint32_t step, uint32_t span, uint32_t end,
                              int32_t gain_left, int32_t gain_right, int32_t echo_send, int32_t* mix,
                              int32_t* send, int32_t* last);

// extended_rules.h -- what the pattern engine of extended modules (extended.cpp) shares with the
// rules of each tracker kept in files of their own (extended_xm.cpp): the voices a channel starts
// and lets go of, their gains, the samples and the vibrato waveforms. Internal to the engine.
#pragma once

#include <cstdint>

#include "music/extended_module.h"
#include "music/player.h"

// The sample numbered `number` (1..255) when it holds frames, null otherwise.
const ExtendedSample* extended_sample(const Player* player, uint32_t number);
// The sample an instrument's key map names for a note (1..120; 0 for the channel's last).
uint32_t extended_instrument_sample(const Player* player, uint32_t instrument, uint32_t note);
// Starts channel c's sample from frame `offset`; the note it played fades in the background.
void extended_channel_trigger(Player* player, uint32_t c, uint32_t offset);
// The channel's note fades out in the background; the channel's voice is free.
void extended_channel_release(Player* player, uint32_t c);
// Sends a voice toward new gains (0..512 a side): at once (a short ramp) when `fast`, over
// `frames` between two levels.
void extended_voice_aim(ExtendedVoice* voice, int32_t left, int32_t right, uint32_t frames, bool fast);
// A vibrato or tremolo waveform (0 sine, 1 ramp down, 2 square, 3 random) at a position of its
// 64-step cycle, -127..127.
int32_t extended_wave(uint8_t wave, uint8_t pos);
// A retrigger's volume after the change its parameter's high nibble names.
int32_t extended_retrig_volume(int32_t volume, uint32_t x);

// XM's rules (extended_xm.cpp): a row's cell on its first tick, the running effects and
// envelopes of every tick, and the channels' periods and volumes turned into their voices' steps
// and gains.
void xm_channel_reset(Player* player, uint32_t c);
void xm_channel_row(Player* player, uint32_t c, const ExtendedCell& cell);
void xm_channel_effects(Player* player, uint32_t c, uint32_t tick);
void xm_channels_output(Player* player);

// mixer.h -- renders blocks of 44100 Hz 16-bit stereo frames from a player's loaded module: the
// tick engine, the channels' samples and effects, the echo, the fade-out and the scope.
#pragma once

#include <array>
#include <cstdint>

struct Player;

extern const std::array<int8_t, 256> g_lfo_shape;  // the signed modulation wave

// Renders the player's song into out: n interleaved stereo frames, all zero on entry. A request of
// more than 65535 frames is rendered as consecutive blocks of at most 65535 frames. Players
// render independently; one player is rendered by one thread at a time.
void mixer_render(Player* player, int16_t* out, uint32_t n);

// Channels with flags are mixed eight at a time in vector lanes, and channels without flags eight
// frames at a time, when the processor has them (AVX2); otherwise one by one in 16-bit lanes;
// both give the same output. Turns the lanes off or back on for one player (for tests and
// benchmarks; not while it is rendered) and returns whether they are in use for it.
bool mixer_use_lanes(Player* player, bool on);

// extended.h -- the pattern engine of extended modules (music/extended_module.h): the song read
// row by row under its tracker's rules (S3M's so far: speed and tempo, the order list, jumps,
// breaks, loops and delays, the effects with their one shared memory, Amiga periods from the
// samples' base rates), and the mixer of its voices (extended_mixer.cpp): 16-bit samples with
// linear interpolation, forward, ping-pong and sustain loops, gains that ramp on changes.
#pragma once

#include <cstdint>

#include "music/player.h"

// Makes the player's extended module the one that plays: its channel count, its channels at
// their default panning, no voice playing, the song not started. (player_adopt clears the voices
// and the song itself: the music room's player cannot include the engine that includes it; the
// rest waits for extended_start.)
void extended_adopt(Player* player);
// Starts the song at its first order entry with its initial speed, tempo and global volume, after
// extended_adopt. player_start marks the song not started; extended_render calls this for its
// first tick, extended_song_frames before its walk.
void extended_start(Player* player);
// Renders n interleaved stereo frames of the song into out (mixer_block calls it in place of the
// other kinds' tick loop); sets *stop when the song ends in them: the frames after its end are
// silent.
void extended_render(Player* player, int16_t* out, uint32_t n, bool* stop);
// The frames the song plays from its start until it ends, ticked without mixing; -1 when it does
// not end within max_frames. The song ends where a row is about to be read again with the
// pattern-loop counters of every channel as they were when it was read before (the order list's
// end wraps to its start). Starts the song on the player and leaves it stopped.
int64_t extended_song_frames(Player* player, int64_t max_frames);

// The mixer (extended_mixer.cpp): adds `frames` frames (at most MIXER_CHUNK) of every voice into
// the player's scratch sums and writes them to out with the master volume. Voices of channels
// that are unheard advance without gain.
void extended_mix(Player* player, int16_t* out, uint32_t frames);
// The mixer's frames of one voice added into interleaved 32-bit sums, its gains times the master
// volume over 64 (0: unheard, the voice only moves on). Returns false once the voice has ended
// (it is then free).
bool extended_voice_mix(ExtendedVoice* voice, int32_t* mix, uint32_t frames, int32_t master);

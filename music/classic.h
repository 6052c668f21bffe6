// classic.h -- the pattern engine under the classic tracker's rules, for modules whose tag carries
// the classic mark: its effects with their memories and tick timing, the Amiga's period limits and
// clock, and its song position with pattern delay, pattern loop, break and jump.
#pragma once

#include <array>
#include <cstdint>

#include "music/channel.h"
#include "music/player.h"

// The Amiga PAL clock that turns a period into a pitch.
constexpr uint32_t CLASSIC_CLOCK = 3546895;
constexpr int32_t CLASSIC_PERIOD_MIN = 113;
constexpr int32_t CLASSIC_PERIOD_MAX = 856;

// The classic tracker's period table: 16 finetune rows of 60 notes as the album's
// `g_period_table`, with the classic tracker's own values in its three octaves (columns 12-47).
extern const std::array<uint16_t, PERIOD_TABLE_SIZE> g_classic_period_table;

// The step for period 1 at 44100 Hz, 16.16 fixed point.
constexpr uint32_t classic_step_base() { return uint32_t((uint64_t(CLASSIC_CLOCK) << 16) / 44100u); }

// Clears the song position and the classic state of every channel and sets the Amiga's clock
// (at the first tick of a song, after player_start).
void classic_start(Player* player);
// One tick of the song (the mixer's, in place of channels_tick, for a module with the classic
// mark): a row when one is due, every channel's effects, the position. Sets *ended when the song
// ends: when a row is about to be read again with the pattern-loop counters of every channel as
// they were when it was read before (the end of the order list wraps to its start), as the
// reference replayers end a song. The loop starts do not count; a pattern delay's repeats are not
// reads; F00 is ignored (the song plays on).
void classic_tick(Player* player, uint32_t channels, bool* ended);
// The mixer reached the frame that the last tick asked for (Player::event_frames): a sample has
// come round to its loop's end where a waiting instrument takes over.
void classic_event(Player* player, uint32_t channels);

// The frames the loaded song plays before it ends, ticked as the mixer ticks it but without
// mixing; -1 when it has not ended within max_frames. Starts the song on the player and leaves it
// stopped; the samples' invert-loop changes stay (load the module again before playing it). This
// is the song's length for every tool: tarvik convert, check and render, and the album's
// playlist, which moves on when the mixer's song ends at the same tick.
int64_t classic_song_frames(Player* player, int64_t max_frames);

// The same walk, telling row_seen (when not null) of each row read: its order entry, its row and
// the frames played up to the tick that reads it.
using ClassicRowSeen = void (*)(void* context, uint32_t order, uint32_t row, int64_t frame);
int64_t classic_song_walk(Player* player, int64_t max_frames, ClassicRowSeen row_seen, void* context);

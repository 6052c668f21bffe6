// channel.h -- the pattern engine: the period table, the row and tick behaviour of each cell's
// sample, period and effect on a player's channels (player.h), and the ticks that read the rows.
#pragma once

#include <array>
#include <cstdint>

#include "music/player.h"

constexpr int PERIOD_TABLE_SIZE = 960;  // 16 finetune rows of 60 notes

// Sample-name flag bits (letters after an at sign at the start of the name).
constexpr uint32_t FLAG_SMOOTH = 1;   // A
constexpr uint32_t FLAG_GLIDE = 2;    // S
constexpr uint32_t FLAG_DRIVE = 4;    // D
constexpr uint32_t FLAG_FILTER = 8;   // C
constexpr uint32_t FLAG_LFO = 16;     // R
constexpr uint32_t FLAG_SWEEP = 32;   // W

extern const uint16_t g_period_table[PERIOD_TABLE_SIZE];
extern const std::array<int8_t, 4096> g_period_note;  // note of each finetune-0 period, 0 elsewhere

// A cell's row on channel ch (one of the player's or a caller's) with the player's module.
void channel_row(const uint8_t* cell, Channel* ch, Player* player);
void channel_tick(Channel* ch, Player* player);
// A tick of the player's song: a row of `channels` cells when one is due (channel_row), then
// every channel's tick (a module with the classic mark is ticked by classic_tick instead, see
// classic.h). Sets *ended when the row ends the song.
void channels_tick(Player* player, uint32_t channels, bool* ended);

// Flag bits of a 22-byte sample name.
uint32_t channel_name_flags(const uint8_t* name);

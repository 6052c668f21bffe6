// channel.h -- the pattern engine: channel records, the period table, the row and tick
// behaviour of each cell's sample, period and effect, and the ticks that read the rows.
#pragma once

#include <array>
#include <cstdint>

struct Player;

constexpr int CHANNEL_MAX = 16;
constexpr int PERIOD_TABLE_SIZE = 960;  // 16 finetune rows of 60 notes

// Sample-name flag bits (letters after an at sign at the start of the name).
constexpr uint32_t FLAG_SMOOTH = 1;   // A
constexpr uint32_t FLAG_GLIDE = 2;    // S
constexpr uint32_t FLAG_DRIVE = 4;    // D
constexpr uint32_t FLAG_FILTER = 8;   // C
constexpr uint32_t FLAG_LFO = 16;     // R
constexpr uint32_t FLAG_SWEEP = 32;   // W

struct Channel {
    uint32_t flags;
    int32_t smooth_prev;
    uint32_t glide_target;
    int32_t glide_rate;
    int32_t drive;
    int32_t cutoff;
    int32_t filter_state;
    uint32_t lfo_shift;
    uint32_t lfo_speed;
    uint32_t lfo_phase;
    int32_t sweep;
    int32_t sweep_delta;
    int32_t sweep_rate;
    uint32_t step2;
    uint32_t pos2;
    int32_t ramp;
    int32_t ramp_from;
    int32_t last_out;
    uint32_t echo_send;
    const int8_t* data;
    int32_t period;
    uint32_t step;
    uint32_t pos;
    int32_t target_period;
    uint16_t sample;
    uint16_t length;
    uint16_t loop_start;
    uint16_t loop_length;
    uint16_t end;
    int16_t slide;
    int16_t slide_memory;
    uint16_t slide_max;
    uint16_t slide_min;
    uint16_t vol_up;
    uint16_t vol_down;
    uint16_t pan_left;
    uint16_t pan_right;
    int8_t volume;
};

extern Channel g_channels[CHANNEL_MAX];
extern const uint16_t g_period_table[PERIOD_TABLE_SIZE];
extern const std::array<int8_t, 4096> g_period_note;  // note of each finetune-0 period, 0 elsewhere

// Resets channels 0 to g_module.channel_count - 1 (after a module is adopted).
void channels_reset();
void channel_row(const uint8_t* cell, Channel* ch, Player* player);
void channel_tick(Channel* ch, Player* player);
// A tick of the song in g_module: a row of `channels` cells when one is due (channel_row), then
// every channel's tick. Sets *ended when the row ends the song.
void channels_tick(Player* player, uint32_t channels, bool* ended);

// Flag bits of a 22-byte sample name.
uint32_t channel_name_flags(const uint8_t* name);

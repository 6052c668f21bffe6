// channel.cpp -- the pattern engine: what a cell does to its channel at the row, and what a
// channel's slides and second position do on every tick.
#include "music/channel.h"

#include <array>

#include "music/module.h"

namespace {

// The note of each period of finetune row 0, 0 for every other period.
constexpr std::array<int8_t, 4096> period_notes() {
    // A cell's period has twelve bits, so 4096 entries cover 0 to 4095 and channel_row can index
    // with it unchecked. Where a period occurs twice in the row, the higher note wins.
    std::array<int8_t, 4096> notes{};
    for (int n = 0; n < 60; ++n) notes[g_period_table[n]] = int8_t(n);
    return notes;
}

}  // namespace

// Stands outside the unnamed namespaces because the extern declaration in channel.h gives it
// external linkage.
constexpr std::array<int8_t, 4096> g_period_note = period_notes();

namespace {

// Zero cells name no sample and no effect, yet channel_row still ends the running slides on them.
const uint8_t k_empty_pattern[MODULE_PATTERN_BYTES] = {};

constexpr uint32_t k_glide_up_target = 0x0FFFFFFF;
// Limits for effects 1 and 2; tone portamento sets its own pair with the target on one side.
constexpr uint16_t k_slide_highest = 1814;
constexpr uint16_t k_slide_lowest = 54;

// Period of `note` in finetune row `finetune`, the index kept inside the table.
uint16_t period_of(uint32_t finetune, uint32_t note) {
    // Effect 8 can ask for high notes: finetune 15 with note 72 gives 972, which is held at 959.
    uint32_t index = finetune * 60 + note;
    return g_period_table[index < PERIOD_TABLE_SIZE ? index : PERIOD_TABLE_SIZE - 1];
}

void channel_set_step(Channel* ch, const Player* player) {
    // Step and period are inverse, so half the period doubles the step. Period 0 keeps the old
    // step, which avoids a division by zero.
    if (ch->period != 0) ch->step = player->step_base / uint32_t(ch->period);
}

// Only sets up the slide; channel_tick moves the period and stops it at the target. From 428 to
// 381 with x 8 the slide is -8 and slide_min 381: the ticks give 420, 412, 404, 396, 388, then
// 380, which is held at 381. An x of 0 takes the amount from slide_memory.
void channel_tone_portamento(Channel* ch, const Player* player, uint32_t x) {
    if (ch->period != ch->target_period) {
        int16_t r = x != 0 ? int16_t(x) : ch->slide_memory;
        ch->slide_memory = r;
        if (ch->period > ch->target_period) {
            ch->slide = int16_t(-r);
            ch->slide_min = uint16_t(ch->target_period);
            ch->slide_max = 1900;
        } else {
            ch->slide = r;
            ch->slide_max = uint16_t(ch->target_period);
            ch->slide_min = 10;
        }
    }
    // channel_tick leaves the step of a FLAG_GLIDE channel alone, so the goal is also given as a
    // step and a rate.
    if (ch->target_period != 0) ch->glide_target = player->step_base / uint32_t(ch->target_period);
    ch->glide_rate = ch->slide_memory;
}

// Acts once, when the row is read, unlike the slides that channel_tick repeats. The high digit
// picks the command and the low one is the amount: 0xA4 adds 4 to the volume, so 62 becomes 64,
// not 66.
void channel_extended(Channel* ch, const Player* player, uint32_t x) {
    int32_t y = int32_t(x & 15);
    switch (x >> 4) {
    case 1:
        ch->period -= y;
        channel_set_step(ch, player);
        break;
    case 2:
        ch->period += y;
        channel_set_step(ch, player);
        break;
    case 10: {
        int32_t v = ch->volume + y;  // the volume as a signed byte, as the mixer reads it
        ch->volume = int8_t(v > 64 ? 64 : v);
        break;
    }
    case 11: {
        int32_t v = ch->volume - y;
        ch->volume = int8_t(v < 0 ? 0 : v);
        break;
    }
    default:
        break;
    }
}

}  // namespace

// Letters count up to a second at sign or index 19, and unknown ones are skipped. "@BASS" has no
// closing sign, so its A and S set FLAG_SMOOTH and FLAG_GLIDE.
uint32_t channel_name_flags(const uint8_t* name) {
    if (name[0] != 0x40) return 0;
    uint32_t flags = 0;
    for (int k = 1; k <= 19 && name[k] != 0x40; ++k) {
        switch (name[k]) {
        case 'A': flags |= FLAG_SMOOTH; break;
        case 'S': flags |= FLAG_GLIDE; break;
        case 'D': flags |= FLAG_DRIVE; break;
        case 'C': flags |= FLAG_FILTER; break;
        case 'R': flags |= FLAG_LFO; break;
        case 'W': flags |= FLAG_SWEEP; break;
        default: break;
        }
    }
    return flags;
}

void channel_row(const uint8_t* cell, Channel* ch, Player* player) {
    // The sample number is split over two bytes. The bytes 10 D6 2C 20 (hex) give sample 18,
    // period 214, effect 12 and parameter 32.
    uint32_t s = (cell[0] & 0xF0u) | (cell[2] >> 4);
    uint32_t p = (cell[0] & 0x0Fu) * 256 + cell[1];
    uint32_t e = cell[2] & 0x0Fu;
    uint32_t x = cell[3];

    // Sample numbers above 31 name no sample: there are 31 sample headers.
    if (s != 0 && s <= MODULE_SAMPLES) {
        // The cell's period is used only in this block, so a period without a sample number starts
        // no note.
        uint32_t i = s - 1;
        const uint8_t* h = module_sample_header(player->module.header, int(i));
        ch->sample = uint16_t(i);
        ch->flags = channel_name_flags(h);
        ch->echo_send = h[21] > 32 ? 0 : h[21];
        uint16_t note_period = period_of(module_sample_finetune(h), uint32_t(g_period_note[p]));
        // Set before the effect runs, because effect 3 on the same row slides towards it.
        if (p != 0) ch->target_period = note_period;
        // Effect 3 keeps the playing sample and its position. Otherwise a sample number without a
        // period changes data, loop and volume but lets the position run on.
        if (e != 3) {
            ch->glide_rate = 0;
            ch->data = player->module.samples[i];
            ch->length = module_sample_length(h);
            ch->loop_start = module_sample_loop_start(h);
            ch->loop_length = module_sample_loop_length(h);
            ch->volume = int8_t(h[25]);
            if (p != 0) {
                ch->period = note_period;
                ch->ramp_from = ch->last_out;
                ch->step = ch->glide_target = player->step_base / note_period;
                ch->pos = 0;
                ch->sweep = 0;
                ch->cutoff = 255;
                ch->ramp = 255;
            }
            // A loop length of 2 or less means no loop, and the sample plays to its length.
            ch->end = ch->loop_length > 2 ? uint16_t(ch->loop_start + ch->loop_length) : ch->length;
        }
    }

    // Slides last for one row, so they are cleared before the switch, where the effect may set
    // them again.
    ch->slide = 0;
    ch->vol_up = 0;
    ch->vol_down = 0;
    // Successive rows of effect 8 keep step2, which tells the later ones not to restart pos2.
    if (e != 8) ch->step2 = 0;

    switch (e) {
    case 1:
        // A falling period raises the pitch, hence the negative slide.
        ch->slide = x != 0 ? int16_t(-int32_t(x)) : ch->slide_memory;
        ch->slide_memory = ch->slide;
        ch->slide_max = k_slide_highest;
        ch->slide_min = k_slide_lowest;
        ch->glide_target = k_glide_up_target;
        ch->glide_rate = -ch->slide;
        break;
    case 2:
        ch->slide = x != 0 ? int16_t(x) : ch->slide_memory;
        ch->slide_memory = ch->slide;
        ch->slide_max = k_slide_highest;
        ch->slide_min = k_slide_lowest;
        ch->glide_target = 128;
        ch->glide_rate = ch->slide;
        break;
    case 3:
        channel_tone_portamento(ch, player, x);
        break;
    case 4:
        player->echo_level = x;
        break;
    case 6:
        ch->sweep_rate = int32_t(x * 64);
        break;
    case 7:
        ch->cutoff = int32_t(x);
        ch->lfo_speed = x * 131072;
        break;
    case 8:
        if (x == 255) {
            ch->pos2 = 0;
        } else {
            // Only the first row of a run copies the position; a note on this row has already set
            // it to 0.
            if (ch->step2 == 0) ch->pos2 = ch->pos;
            if (ch->period != 0) {
                const uint8_t* h = module_sample_header(player->module.header, ch->sample % MODULE_SAMPLES);
                uint32_t f = module_sample_finetune(h);
                ch->step2 = player->step_base / period_of(f, x + 12);
            }
        }
        break;
    case 9:
        // The position has 16 fraction bits, so x counts blocks of 256: 3 starts at 768. This must
        // follow the note start above, which clears the position.
        ch->pos = x << 24;
        break;
    case 10:
        ch->vol_up = uint16_t(x >> 4);
        ch->vol_down = uint16_t(x & 15);
        break;
    case 11:
        // Positions beyond the 128-entry order table restart the song.
        player->order_pos = uint16_t(x < 128 ? x : 0);
        player->row_pos = 0;
        break;
    case 12:
        ch->volume = int8_t(x);
        break;
    case 13:
        // row_pos counts cells, not rows: row 16 of a four-channel song is 64.
        player->order_pos = uint16_t(player->order_pos + 1);
        if (player->order_pos >= player->module.header[MODULE_SONG_LENGTH]) player->order_pos = 0;
        // Rows beyond the pattern's 64 continue at row 0 of that entry.
        player->row_pos = uint16_t(x < 64 ? x * player->channel_count : 0);
        break;
    case 14:
        channel_extended(ch, player, x);
        break;
    case 15:
        if (x <= 31) {
            player->speed = x;
            // channels_tick has already loaded the old speed, so the counter is set again for the
            // new one to govern this row.
            player->tick_count = int32_t(x);
        } else {
            player->tempo = x;
            // Length in 1/256 frames: 44100 Hz at tempo 125 gives 225792, which is 882 frames.
            player->tick_len = int32_t(uint32_t(player->sample_rate) * 6400u / (x * 10));
        }
        break;
    default:
        break;
    }
}

void channel_tick(Channel* ch, Player* player) {
    if (ch->vol_up != 0) {
        ch->volume = int8_t(uint8_t(ch->volume) + ch->vol_up);
        // A slide tops out at 63, although a cell or header can set 64: 60 plus 4 ends at 63.
        if (ch->volume > 63) {
            ch->volume = 63;
            ch->vol_up = 0;
        }
    }
    if (ch->vol_down != 0) {
        ch->volume = int8_t(uint8_t(ch->volume) - ch->vol_down);
        if (ch->volume < 0) {
            ch->volume = 0;
            ch->vol_down = 0;
        }
    }
    if (ch->slide != 0 && (ch->flags & FLAG_GLIDE) == 0) {
        ch->period += ch->slide;
        // Reaching either limit ends the slide, and the step is then computed from the limited
        // period.
        if (ch->period >= int32_t(ch->slide_max)) {
            ch->period = ch->slide_max;
            ch->slide = 0;
        }
        if (ch->period <= int32_t(ch->slide_min)) {
            ch->period = ch->slide_min;
            ch->slide = 0;
        }
        channel_set_step(ch, player);
    }
    if (ch->step2 != 0) {
        // Each tick puts the channel back at its second position while effect 8 holds.
        ch->pos = ch->pos2;
        ch->ramp_from = ch->last_out;
        ch->ramp = 255;
    }
}

void channels_tick(Player* player, uint32_t channels, bool* ended) {
    int32_t t = player->tick_count;
    player->tick_count = t - 1;
    if (t == 1) {
        // Reloaded before the cells are read, so that a speed effect among them can replace it.
        player->tick_count = int32_t(player->speed);
        uint32_t order = player->order_pos;
        const uint8_t* pattern = k_empty_pattern;
        if (order < 128) {
            uint32_t number = player->module.header[MODULE_ORDER_TABLE + order];
            if (number < MODULE_PATTERNS && player->module.patterns[number] != nullptr)
                pattern = player->module.patterns[number];
        }
        uint32_t row = player->row_pos;
        if (row + channels > channels * 64) row = 0;  // never read past the pattern
        // Moved on before the cells run, so a jump or break overwrites it. The local pattern and
        // row keep the remaining cells on the same row.
        player->row_pos = uint16_t(row + channels);
        for (uint32_t k = 0; k < channels; ++k)
            channel_row(pattern + (row + k) * 4, &player->channels[k], player);
        // With four channels, row 63 starts at 252 and leaves 256, which moves to the next order
        // entry. After a jump row_pos is 0, so the order does not advance again.
        if (player->row_pos >= channels * 64) {
            player->order_pos = uint16_t(player->order_pos + 1);
            if (player->order_pos >= player->module.header[MODULE_SONG_LENGTH]) {
                player->order_pos = 0;
                *ended = true;
            }
            player->row_pos = 0;
        }
    }
    // Runs on the row's own tick too, so a new slide takes its first step at once.
    for (uint32_t k = 0; k < channels; ++k) channel_tick(&player->channels[k], player);
}

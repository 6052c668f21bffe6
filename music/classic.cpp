// classic.cpp -- the classic tracker's pattern engine: rows read on tick 0 with their instrument,
// note and tick-0 effects; slides, vibrato, tremolo, arpeggio and the other running effects on the
// following ticks; the song position with its pattern delay, loop, break and jump.
#include "music/classic.h"

#include <cstdint>
#include <cstring>

#include "music/channel.h"
#include "music/module.h"

namespace {

const uint8_t k_empty_row[CHANNEL_MAX * MODULE_CELL_BYTES] = {};

// The positive half of the vibrato and tremolo sine, 32 steps of 0..255.
constexpr uint8_t k_sine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
// How much each invert-loop speed adds to its counter per tick; 128 turns one byte.
constexpr uint8_t k_funk[16] = {0, 5, 6, 7, 8, 10, 11, 13, 16, 19, 22, 26, 32, 43, 64, 128};

constexpr int k_notes = 60;         // columns of a finetune row of the period table
constexpr int k_classic_notes = 36; // the classic tracker's three octaves, from column 12

// The column of finetune row 0 holding the first period at or below p (59 below the table).
int classic_note_of(uint32_t p) {
    for (int c = 0; c < k_notes; ++c)
        if (g_classic_period_table[c] <= p) return c;
    return k_notes - 1;
}

int32_t classic_period(uint32_t finetune, int note) { return g_classic_period_table[(finetune & 15) * k_notes + note]; }

int32_t clamp_volume(int32_t v) { return v < 0 ? 0 : v > 64 ? 64 : v; }

// The vibrato and tremolo wave's size at a position (the sign comes from the position's top bit).
int32_t classic_wave(uint32_t wave, uint8_t pos) {
    uint32_t i = (pos >> 2) & 31;
    switch (wave & 3) {
    case 0: return k_sine[i];
    case 1: return pos >= 128 ? int32_t(255 - i * 8) : int32_t(i * 8);
    default: return 255;
    }
}

// Starts the channel's sample from `offset` bytes; an offset at or past the end plays the loop
// when there is one and nothing otherwise.
void classic_trigger(Channel* ch, ClassicChannel* cc, Player* player, uint32_t offset) {
    if (cc->sample == 0) return;
    const int i = cc->sample - 1;
    cc->playing = cc->sample;
    cc->swap = 0;
    const uint8_t* h = module_sample_header(player->module.header, i);
    ch->data = player->module.samples[i];
    ch->length = module_sample_length(h);
    ch->loop_start = module_sample_loop_start(h);
    ch->loop_length = module_sample_loop_length(h);
    ch->end = ch->loop_length > 2 ? uint16_t(ch->loop_start + ch->loop_length) : ch->length;
    ch->ramp_from = ch->last_out;
    ch->ramp = 255;
    ch->sweep = 0;
    ch->cutoff = 255;
    ch->pos = 0;
    if (offset != 0) {
        if (offset < ch->end) {
            ch->pos = offset << 16;
        } else if (ch->loop_length > 2) {
            ch->pos = uint32_t(ch->loop_start) << 16;
        } else {
            ch->pos = uint32_t(ch->length) << 16;
            ch->data = nullptr;
        }
    }
}

void classic_note(const uint8_t* cell, Channel* ch, ClassicChannel* cc, Player* player);
void classic_tick_song(Player* player, uint32_t channels, bool* ended);

// Invert loop: at its speed, turns the loop's bytes one at a time, from the loop start on.
void classic_funk(ClassicChannel* cc, Player* player) {
    if (cc->funk_speed == 0 || cc->sample == 0) return;
    cc->funk_count = uint8_t(cc->funk_count + k_funk[cc->funk_speed]);
    if (cc->funk_count < 128) return;
    cc->funk_count = 0;
    const uint8_t* h = module_sample_header(player->module.header, cc->sample - 1);
    const uint32_t start = module_sample_loop_start(h), length = module_sample_loop_length(h);
    if (length <= 2) return;
    uint32_t pos = cc->funk_pos + 1u;
    if (pos >= start + length) pos = start;
    cc->funk_pos = uint16_t(pos);
    if (player->walking) return;  // the song's timing does not depend on the sample's bytes
    int8_t* data = player->module.samples[cc->sample - 1];
    data[pos] = int8_t(-1 - data[pos]);
}

void classic_volume_slide(ClassicChannel* cc, uint32_t x) {
    cc->volume = uint8_t(x >> 4 ? clamp_volume(cc->volume + int32_t(x >> 4)) : clamp_volume(cc->volume - int32_t(x & 15)));
}

int32_t classic_tone_portamento(ClassicChannel* cc) {
    if (cc->porta_target != 0) {
        if (cc->period > cc->porta_target) {
            cc->period -= cc->porta_speed;
            if (cc->period <= cc->porta_target) cc->period = cc->porta_target;
        } else {
            cc->period += cc->porta_speed;
            if (cc->period >= cc->porta_target) cc->period = cc->porta_target;
        }
        if (cc->period == cc->porta_target) cc->porta_target = 0;
    }
    if (cc->glissando == 0) return cc->period;
    // Glissando: the output holds the semitone at or just below the period.
    for (int c = 12; c < 12 + k_classic_notes; ++c) {
        int32_t p = classic_period(cc->finetune, c);
        if (p <= cc->period) return p;
    }
    return cc->period;
}

// The vibrato's offset to the period on this tick; the wave moves on.
int32_t classic_vibrato(ClassicChannel* cc) {
    const int32_t d = classic_wave(cc->waves, cc->vib_pos) * cc->vib_depth >> 7;
    const int32_t offset = cc->vib_pos < 128 ? d : -d;
    cc->vib_pos = uint8_t(cc->vib_pos + cc->vib_speed * 4);
    return offset;
}

void classic_vibrato_memory(ClassicChannel* cc, uint32_t x) {
    if (x & 15) cc->vib_depth = uint8_t(x & 15);
    if (x >> 4) cc->vib_speed = uint8_t(x >> 4);
}

// Pans the channel to x (0 left to 255 right) with a constant sum: the sides share the
// channel's one level, so a channel sounds as loud wherever it stands.
void classic_set_pan(Channel* ch, uint32_t x) {
    ch->pan_right = uint16_t((x + 2) >> 2);
    ch->pan_left = uint16_t(64 - ch->pan_right);
}

// The extended effects E0x-EFx on a tick (0 for the tick that reads the row and for the first
// tick of each repeat of a pattern delay, where the tick-0 ones act again).
void classic_extended(Channel* ch, ClassicChannel* cc, Player* player, uint32_t tick) {
    ClassicSong& s = player->classic;
    const uint32_t y = cc->param & 15u;
    switch (cc->param >> 4) {
    case 1:
        if (tick == 0) cc->period -= int32_t(y);
        break;
    case 2:
        if (tick == 0) cc->period += int32_t(y);
        break;
    case 3: cc->glissando = uint8_t(y); break;
    case 4: cc->waves = uint8_t((cc->waves & 0xF0) | y); break;
    case 5: cc->finetune = uint8_t(y); break;
    case 6:
        if (tick != 0) break;
        if (y == 0) {
            cc->loop_row = s.row;
            break;
        }
        if (cc->loop_count == 0) {
            cc->loop_count = uint8_t(y);
        } else if (--cc->loop_count == 0) {
            break;
        }
        s.loop_to = cc->loop_row;
        s.loop_flag = true;
        break;
    case 7: cc->waves = uint8_t((cc->waves & 0x0F) | y << 4); break;
    case 8:
        if (tick == 0) classic_set_pan(ch, y * 17);
        break;
    case 9:
        // Retrigger every y ticks; a note on the row has already started on tick 0.
        if (y != 0 && !(tick == 0 && cc->note) && tick % y == 0) classic_trigger(ch, cc, player, 0);
        break;
    case 10:
        if (tick == 0) cc->volume = uint8_t(clamp_volume(cc->volume + int32_t(y)));
        break;
    case 11:
        if (tick == 0) cc->volume = uint8_t(clamp_volume(cc->volume - int32_t(y)));
        break;
    case 12:
        if (tick == y) cc->volume = 0;
        break;
    case 13:
        if (y != 0 && tick == y) classic_note(cc->delayed, ch, cc, player);
        break;
    case 14:
        if (tick == 0 && s.delay_left == 0) s.delay = uint8_t(y + 1);
        break;
    case 15:
        if (tick != 0) break;
        cc->funk_speed = uint8_t(y);
        classic_funk(cc, player);
        break;
    default: break;
    }
}

// The Amiga's range for a finetune: from its row's highest note (not above 113's pitch) to its
// lowest note.
int32_t classic_low_limit(uint32_t finetune) {
    const int32_t p = classic_period(finetune, 12 + k_classic_notes - 1);
    return p < CLASSIC_PERIOD_MIN ? CLASSIC_PERIOD_MIN : p;
}
int32_t classic_high_limit(uint32_t finetune) { return classic_period(finetune, 12); }

// Writes what the mixer plays: the output period (plus the vibrato's offset) as a step, and the
// output volume; with the Amiga's limits, the period and the note's period are kept inside them.
void classic_output(Channel* ch, ClassicChannel* cc, Player* player, int32_t period, int32_t volume,
                    int32_t vibrato = 0) {
    if (player->classic.limits && period > 0) {
        const int32_t low = classic_low_limit(cc->finetune), high = classic_high_limit(cc->finetune);
        period = period < low ? low : period > high ? high : period;
        if (cc->period > 0) cc->period = cc->period < low ? low : cc->period > high ? high : cc->period;
    }
    // The vibrato swings around the period inside the limits, and may leave them.
    if (period > 0) period += vibrato;
    if (period > 0) {
        ch->period = period;
        ch->step = player->step_base / uint32_t(period);
        ch->glide_target = ch->step;
    }
    ch->volume = int8_t(volume);
}

// The running effects on ticks after the row's (and on tick 0 of a pattern delay's repeats).
void classic_effects(Channel* ch, ClassicChannel* cc, Player* player, uint32_t tick) {
    classic_funk(cc, player);
    const uint32_t x = cc->param;
    int32_t period = cc->period;
    int32_t vibrato = 0;
    switch (cc->effect) {
    case 0:
        if (x != 0 && tick % 3 != 0) {
            // The note of the finetune's row at or just below the period, plus x or y. Past the
            // row's last note comes a step of period 0, where the sample stands still for the
            // tick, then the row again from its first note.
            const uint32_t add = tick % 3 == 1 ? x >> 4 : x & 15;
            int i = 0;
            while (i < k_classic_notes && classic_period(cc->finetune, 12 + i) > cc->period) ++i;
            const int j = i + int(add);
            if (j == k_classic_notes) {
                ch->step = ch->glide_target = 0;
                ch->volume = int8_t(cc->volume);
                return;
            }
            period = classic_period(cc->finetune, 12 + (j < k_classic_notes ? j : j - k_classic_notes - 1));
        }
        break;
    case 1:
        cc->period -= int32_t(x);
        period = cc->period;
        break;
    case 2:
        cc->period += int32_t(x);
        period = cc->period;
        break;
    case 3:
        if (x != 0) cc->porta_speed = uint8_t(x);
        period = classic_tone_portamento(cc);
        break;
    case 4:
        classic_vibrato_memory(cc, x);
        vibrato = classic_vibrato(cc);
        break;
    case 5:
        period = classic_tone_portamento(cc);
        classic_volume_slide(cc, x);
        break;
    case 6:
        vibrato = classic_vibrato(cc);
        classic_volume_slide(cc, x);
        break;
    case 7: {
        if (x & 15) cc->trem_depth = uint8_t(x & 15);
        if (x >> 4) cc->trem_speed = uint8_t(x >> 4);
        const int32_t d = classic_wave(cc->waves >> 4, cc->trem_pos) * cc->trem_depth >> 6;
        const int32_t v = clamp_volume(cc->trem_pos < 128 ? cc->volume + d : cc->volume - d);
        cc->trem_pos = uint8_t(cc->trem_pos + cc->trem_speed * 4);
        classic_output(ch, cc, player, period, v, vibrato);
        return;
    }
    case 10: classic_volume_slide(cc, x); break;
    case 14:
        classic_extended(ch, cc, player, tick);
        period = cc->period;
        break;
    default: break;
    }
    classic_output(ch, cc, player, period, cc->volume, vibrato);
}

// A cell's instrument, on tick 0 (also under a note delay, which holds back only the note).
void classic_instrument(const uint8_t* cell, Channel* ch, ClassicChannel* cc, Player* player) {
    const uint32_t sample = (cell[0] & 0xF0u) | (cell[2] >> 4);
    const uint32_t p = (cell[0] & 0x0Fu) * 256 + cell[1];
    const uint32_t e = cell[2] & 0x0Fu;

    // An instrument alone (or with tone portamento) sets its volume and finetune; a playing sample
    // gives way to it only at its loop's end (or its end).
    if (sample != 0 && sample <= MODULE_SAMPLES) {
        const uint8_t* h = module_sample_header(player->module.header, int(sample - 1));
        cc->sample = uint8_t(sample);
        cc->finetune = module_sample_finetune(h);
        cc->volume = uint8_t(h[SAMPLE_VOLUME] > 64 ? 64 : h[SAMPLE_VOLUME]);
        cc->funk_pos = module_sample_loop_start(h);
        ch->flags = channel_name_flags(h);
        ch->echo_send = h[SAMPLE_ECHO_SEND] > 32 ? 0 : h[SAMPLE_ECHO_SEND];
        if (player->classic.limits && (p == 0 || e == 3 || e == 5) && ch->data != nullptr) {
            // The playing sample named again leaves nothing waiting.
            cc->swap = uint8_t(sample != cc->playing ? sample : 0);
            cc->swap_pos = ch->pos;
        }
    }
}

// A cell's note (or tone portamento's goal): on tick 0, or at a note delay's tick.
void classic_note(const uint8_t* cell, Channel* ch, ClassicChannel* cc, Player* player) {
    const uint32_t p = (cell[0] & 0x0Fu) * 256 + cell[1];
    const uint32_t e = cell[2] & 0x0Fu;
    const uint32_t x = cell[3];
    if (e == 9 && x != 0) cc->offset = uint8_t(x);
    if (p != 0) {
        if (e == 14 && (x >> 4) == 5) cc->finetune = uint8_t(x & 15);
        const int32_t period = classic_period(cc->finetune, classic_note_of(p));
        if (e == 3 || e == 5) {
            cc->porta_target = period == cc->period ? 0 : period;
        } else {
            cc->period = period;
            if ((cc->waves & 4) == 0) cc->vib_pos = 0;
            if ((cc->waves & 0x40) == 0) cc->trem_pos = 0;
            classic_trigger(ch, cc, player, e == 9 ? cc->offset * 256u : 0u);
        }
    }
}

// The waiting instrument takes over the channel at its own loop (the playing sample's loop or the
// sample itself has just ended), or the channel falls silent when it has no loop. The frames
// played since the old loop came round carry over into the new one.
void classic_swap(Channel* ch, ClassicChannel* cc, Player* player) {
    const uint32_t past = ch->data != nullptr && ch->pos >= uint32_t(ch->loop_start) << 16
                              ? ch->pos - (uint32_t(ch->loop_start) << 16) : 0;
    const int i = cc->swap - 1;
    const uint8_t* h = module_sample_header(player->module.header, i);
    cc->playing = cc->swap;
    cc->swap = 0;
    ch->length = module_sample_length(h);
    ch->loop_start = module_sample_loop_start(h);
    ch->loop_length = module_sample_loop_length(h);
    if (ch->loop_length > 2) {
        ch->data = player->module.samples[i];
        ch->end = uint16_t(ch->loop_start + ch->loop_length);
        ch->pos = (uint32_t(ch->loop_start) << 16) + past % (uint32_t(ch->loop_length) << 16);
    } else {
        ch->data = nullptr;
        ch->pos = uint32_t(ch->length) << 16;
    }
}

// The frames until the channel's sample passes its loop's end (or its end), 0 when it has.
int64_t classic_frames_to_end(const Channel* ch) {
    if (ch->data == nullptr) return 0;
    const uint64_t end = uint64_t(ch->end) << 16;
    if (ch->pos >= end) return 0;
    if (ch->step == 0) return INT64_MAX;
    return int64_t((end - ch->pos + ch->step - 1) / ch->step);
}

// Hands the channels whose samples have come round to their waiting instruments, and asks the
// mixer to stop at the frame where the next one comes round before the next tick.
void classic_swaps(Player* player, uint32_t channels) {
    const int64_t to_tick = (int64_t(player->tick_len) - player->tick_pos) / 256 + 1;
    int64_t next = 0;
    for (uint32_t k = 0; k < channels; ++k) {
        ClassicChannel* cc = &player->classic_channels[k];
        if (cc->swap == 0) continue;
        Channel* ch = &player->channels[k];
        if (ch->data == nullptr || ch->pos < cc->swap_pos) {
            classic_swap(ch, cc, player);
            continue;
        }
        cc->swap_pos = ch->pos;
        const int64_t frames = classic_frames_to_end(ch);
        if (frames == 0) {
            classic_swap(ch, cc, player);
        } else if (frames < to_tick && (next == 0 || frames < next)) {
            next = frames;
        }
    }
    player->event_frames = int32_t(next);
}

// A row's cell on tick 0: its instrument and note unless a note delay holds them, and the tick-0
// effects.
void classic_row(const uint8_t* cell, Channel* ch, ClassicChannel* cc, Player* player) {
    ClassicSong& s = player->classic;
    const uint32_t p = (cell[0] & 0x0Fu) * 256 + cell[1];
    const uint32_t e = cell[2] & 0x0Fu;
    const uint32_t x = cell[3];
    // A note delayed past the row's last tick never started, but the next row without a note of
    // its own plays at its pitch.
    const uint32_t late = (cc->delayed[0] & 0x0Fu) * 256 + cc->delayed[1];
    if (s.limits && late != 0 && p == 0 && cc->effect == 14 && (cc->param >> 4) == 13 && (cc->param & 15u) >= player->speed)
        cc->period = classic_period(cc->finetune, classic_note_of(late));
    cc->effect = uint8_t(e);
    cc->param = uint8_t(x);
    cc->note = p != 0;
    for (int k = 0; k < 4; ++k) cc->delayed[k] = cell[k];
    classic_instrument(cell, ch, cc, player);
    if (!(e == 14 && (x >> 4) == 13 && (x & 15) != 0)) classic_note(cell, ch, cc, player);

    switch (e) {
    case 8: classic_set_pan(ch, x); break;
    case 11:
        s.jump_to = int16_t(x);
        s.break_row = 0;
        s.jump_flag = true;
        break;
    case 12: cc->volume = uint8_t(x > 64 ? 64 : x); break;
    case 13: {
        const uint32_t row = (x >> 4) * 10 + (x & 15);
        s.break_row = uint8_t(row > 63 ? 0 : row);
        s.jump_flag = true;
        break;
    }
    case 14: classic_extended(ch, cc, player, 0); break;
    case 15:
        if (x == 0) break;
        if (x < 32) {
            player->speed = x;
            s.counter = 0;
        } else {
            // The tick that reads the row keeps its length; the new one counts from the next
            // tick (the next row's first at speed 1).
            s.tempo_next = uint8_t(x);
        }
        break;
    default: break;
    }
    classic_output(ch, cc, player, cc->period, cc->volume);
}

// The next position: a jump's target or the one after (past the song's end, its start), at the
// break's row.
void classic_next_position(Player* player) {
    ClassicSong& s = player->classic;
    s.row = s.break_row;
    s.break_row = 0;
    s.jump_flag = false;
    uint32_t next = (s.jump_to >= 0 ? uint32_t(s.jump_to) : player->order_pos + 1u) & 127u;
    s.jump_to = -1;
    if (next >= player->module.header[MODULE_SONG_LENGTH]) next = 0;
    player->order_pos = uint16_t(next);
}

// Notes the row about to be read with its channels' pattern-loop counters; false when it was
// read before with the same counters (from there the song would play what it has played, for
// ever), or when the loops have read more different rows than are kept apart.
bool classic_visit(Player* player, uint32_t channels) {
    ClassicVisits& v = player->classic_visits;
    const uint32_t order = player->order_pos & 127u, row = player->classic.row & 63u;
    uint64_t counters = 0;
    for (uint32_t k = 0; k < channels; ++k) counters |= uint64_t(player->classic_channels[k].loop_count & 15u) << (4 * k);
    if (counters == 0) {
        const uint64_t bit = uint64_t(1) << row;
        if (v.plain[order] & bit) return false;
        v.plain[order] |= bit;
        return true;
    }
    const uint16_t where = uint16_t(order * 64 + row + 1);
    uint64_t h = (counters ^ (uint64_t(where) << 48)) * 0x9E3779B97F4A7C15ull;
    static_assert(CLASSIC_LOOPED_ROWS == 1 << 14, "the slot is the hash's top 14 bits");
    for (uint32_t i = uint32_t(h >> 50);; i = (i + 1) & (CLASSIC_LOOPED_ROWS - 1)) {
        if (v.where[i] == 0) {
            // Three quarters full keeps the search short.
            if (v.looped >= CLASSIC_LOOPED_ROWS / 4 * 3) return false;
            v.where[i] = where;
            v.counters[i] = counters;
            ++v.looped;
            return true;
        }
        if (v.where[i] == where && v.counters[i] == counters) return false;
    }
}

}  // namespace

void classic_start(Player* player) {
    ClassicSong& s = player->classic;
    s = ClassicSong{};
    s.started = true;
    player->step_base = classic_step_base();
    s.counter = uint8_t(player->speed - 1);
    s.jump_to = -1;
    std::memset(&player->classic_visits, 0, sizeof player->classic_visits);
    player->event_frames = 0;
    for (ClassicChannel& cc : player->classic_channels) cc = ClassicChannel{};
    player_setup_channels(player);
    // The Amiga's layout, repeated for every four channels: left, right, right, left, each a
    // quarter over to the other side, all at the same level.
    for (uint32_t k = 0; k < player->channel_count && k < CHANNEL_MAX; ++k)
        classic_set_pan(&player->channels[k], (k & 3) == 1 || (k & 3) == 2 ? 192 : 64);
    // A 4-channel song whose every note lies in the Amiga's three octaves is played as on the
    // Amiga: inside its period limits, with its swap of samples and its late note delays. Songs of
    // more channels come from trackers of the PC, which had none of these.
    s.limits = player->module.channel_count == 4;
    // A sample with no loop length at all (the Amiga's trackers write one word) was not meant for it.
    for (int i = 0; i < MODULE_SAMPLES; ++i) {
        const uint8_t* h = module_sample_header(player->module.header, i);
        if (module_sample_length(h) != 0 && module_sample_loop_length(h) == 0) s.limits = false;
    }
    const uint32_t cells = uint32_t(player->module.channel_count) * MODULE_ROWS;
    for (uint32_t n = 0; n <= player->module.pattern_count && s.limits; ++n) {
        const uint8_t* pattern = player->module.patterns[n];
        if (pattern == nullptr) continue;
        for (uint32_t c = 0; c < cells; ++c) {
            const uint32_t p = (pattern[4 * c] & 0x0Fu) * 256 + pattern[4 * c + 1];
            if (p != 0 && (p < uint32_t(CLASSIC_PERIOD_MIN) || p > uint32_t(CLASSIC_PERIOD_MAX))) {
                s.limits = false;
                break;
            }
        }
    }
}

void classic_tick(Player* player, uint32_t channels, bool* ended) {
    ClassicSong& s = player->classic;
    if (!s.started) classic_start(player);
    if (s.over) return;
    if (s.tempo_next != 0) {
        // A whole number of frames per tick, 2.5 s / tempo rounded down, as the reference
        // replayer counts them (125 gives 882 exactly).
        player->tempo = s.tempo_next;
        player->tick_len = int32_t(uint32_t(player->sample_rate) * 5u / (2u * s.tempo_next) * 256u);
        s.tempo_next = 0;
    }
    classic_tick_song(player, channels, ended);
    // The tick's mixing may stop where a waiting instrument takes over.
    if (s.over) player->event_frames = 0;
    else classic_swaps(player, channels);
}

void classic_event(Player* player, uint32_t channels) { classic_swaps(player, channels); }

namespace {

void classic_tick_song(Player* player, uint32_t channels, bool* ended) {
    ClassicSong& s = player->classic;
    if (++s.counter >= player->speed) {
        s.counter = 0;
        if (s.delay_left == 0 && !classic_visit(player, channels)) {
            // The song is over: the channels fall silent for the rest of the block.
            s.over = true;
            *ended = true;
            for (uint32_t k = 0; k < channels; ++k) player->channels[k].data = nullptr;
            return;
        }
        if (s.delay_left == 0) {
            ++s.rows;
            const uint8_t* cells = k_empty_row;
            const uint32_t number = player->module.header[MODULE_ORDER_TABLE + (player->order_pos & 127)];
            if (number <= player->module.pattern_count && player->module.patterns[number] != nullptr)
                cells = player->module.patterns[number] + s.row * channels * MODULE_CELL_BYTES;
            for (uint32_t k = 0; k < channels; ++k)
                classic_row(cells + k * MODULE_CELL_BYTES, &player->channels[k], &player->classic_channels[k], player);
        } else {
            for (uint32_t k = 0; k < channels; ++k)
                classic_effects(&player->channels[k], &player->classic_channels[k], player, 0);
        }
        // The row moves on at once; a pattern delay holds it, a pattern loop sends it back.
        ++s.row;
        if (s.delay != 0) {
            s.delay_left = s.delay;
            s.delay = 0;
        }
        if (s.delay_left != 0 && --s.delay_left != 0) --s.row;
        // A pattern loop goes back before a break or jump on its row takes effect.
        if (s.loop_flag) {
            s.loop_flag = false;
            s.row = s.loop_to;
            s.break_row = 0;
            s.jump_flag = false;
            s.jump_to = -1;
        }
        if (s.row >= MODULE_ROWS) classic_next_position(player);
    } else {
        for (uint32_t k = 0; k < channels; ++k)
            classic_effects(&player->channels[k], &player->classic_channels[k], player, s.counter);
    }
    if (s.jump_flag) classic_next_position(player);
}

}  // namespace

int64_t classic_song_walk(Player* player, int64_t max_frames, ClassicRowSeen row_seen, void* context) {
    player_start(player);
    const uint32_t channels = player->channel_count < CHANNEL_MAX ? player->channel_count : CHANNEL_MAX;
    int64_t frames = 0;
    bool ended = false;
    while (!ended && frames <= max_frames) {
        // As the mixer: the frames up to the next tick, then the tick.
        int64_t run = (int64_t(player->tick_len) - player->tick_pos) / 256 + 1;
        if (run < 0) run = 0;
        frames += run;
        player->tick_pos += int32_t(run * 256);
        if (player->tick_pos > player->tick_len) {
            player->tick_pos -= player->tick_len;
            // The row a tick reads is where the position stood before it.
            const uint32_t rows = player->classic.rows, order = player->order_pos, row = player->classic.row;
            classic_tick(player, channels, &ended);
            if (row_seen != nullptr && player->classic.rows != rows) row_seen(context, order, row, frames);
        }
    }
    player->state.store(0, std::memory_order_release);
    return ended ? frames : -1;
}

int64_t classic_song_frames(Player* player, int64_t max_frames) {
    return classic_song_walk(player, max_frames, nullptr, nullptr);
}

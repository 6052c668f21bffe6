// extended.cpp -- the pattern engine of extended modules under the multi-sample tracker's (S3M)
// rules: rows read on a row's first tick with their instrument, note, volume column and first-tick
// effects; slides, vibrato, tremolo, tremor, arpeggio and retrigger on the ticks after; the song
// position with its order list, jumps, breaks, pattern loops and delays, and its end where a row
// comes round again in the same state. Each tick ends by turning the channels' periods and
// volumes into their voices' steps and gains, which the mixer (extended_mixer.cpp) plays.
#include "music/extended.h"

#include <cstdlib>
#include <cstring>

#include "music/extended_module.h"
#include "music/extended_rules.h"
#include "music/player.h"

namespace {

// The periods of the octave from C, at a base rate of 8363 Hz, 32 times the octave above C-5's.
constexpr uint16_t k_octave_periods[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
// The period that plays a sample at its base rate, and the clock it divides.
constexpr uint64_t k_clock = 8363ull * 1712ull;
constexpr int32_t k_period_max = 1 << 24;

// One cycle of the vibrato and tremolo sine, 64 steps of -127..127 (as the references hold it).
constexpr int8_t k_sine[64] = {
    0,   12,  25,  37,  49,  60,  71,  81,  90,  98,  106,  112,  117,  122,  125,  126,
    127, 126, 125, 122, 117, 112, 106, 98,  90,  81,  71,   60,   49,   37,   25,   12,
    0,   -12, -25, -37, -49, -60, -71, -81, -90, -98, -106, -112, -117, -122, -125, -126,
    -127, -126, -125, -122, -117, -112, -106, -98, -90, -81, -71, -60, -49, -37, -25, -12};

// A fixed sequence of the random waveform's values (the same at every play).
int32_t random_wave(uint8_t pos) {
    uint32_t x = (pos + 1u) * 2654435761u;
    x ^= x >> 15;
    return int32_t(x % 255u) - 127;
}

// The value -127..127 of a vibrato or tremolo waveform (0 sine, 1 ramp down, 2 square, 3 random)
// at a position of its 64-step cycle.
int32_t wave_at(uint8_t wave, uint8_t pos) {
    pos &= 63;
    switch (wave & 3) {
    case 0: return k_sine[pos];
    case 1: return (pos < 32 ? 0 : 255) - int32_t(pos) * 4;
    case 2: return pos < 32 ? 127 : -127;
    default: return random_wave(pos);
    }
}

// The base rates of the tracker's finetunes (S2x), -8 to 7 in steps of a sixteenth of a semitone.
constexpr uint16_t k_finetune_rates[16] = {7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
                                           8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757};

constexpr uint32_t k_ramp_up = 16;     // frames a gain takes to rise from or to silence
constexpr uint32_t k_ramp_down = 42;
constexpr uint32_t k_ramp_max = 2048;  // the most frames a change between two levels takes

int32_t clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

const ExtendedSample* sample_of(const Player* player, uint32_t number) {
    const ExtendedModule* m = player->module.extended;
    if (number == 0 || number > m->samples.size()) return nullptr;
    const ExtendedSample* s = &m->samples[number - 1];
    return s->data.size() >= s->length && s->length != 0 ? s : nullptr;
}

// The Amiga period of a note (1..120) for a sample's base rate: C-5 plays at the base rate. The
// multi-sample tracker names its notes an octave lower (its C-4 plays at the base rate), and its
// modules keep its names.
int32_t note_period(const Player* player, uint32_t note, uint32_t c5_speed) {
    const uint32_t k = note - 1 + (player->module.extended->format == EXTENDED_S3M ? 12u : 0u);
    const uint64_t c5 = c5_speed != 0 ? c5_speed : 8363;
    const uint64_t p = 8363ull * (uint64_t(k_octave_periods[k % 12]) << 5) / (c5 << (k / 12));
    return int32_t(p < 1 ? 1 : p > uint64_t(k_period_max) ? k_period_max : p);
}

// 32.32 frames per output frame at 44100 Hz for a period.
int64_t period_step(int32_t period) {
    if (period <= 0) return 0;
    return int64_t((k_clock << 32) / (uint64_t(period) * 44100u));
}

// The voice's loop for its sample: the sustain loop while the key is held, then the sample's own.
void voice_set_loop(ExtendedVoice* v, const ExtendedSample& s) {
    v->loop = EXTENDED_LOOP_NONE;
    v->length = s.length;
    if ((s.flags & SAMPLE_SUSTAIN) && !v->released && s.sustain_end > s.sustain_start && s.sustain_end <= s.length) {
        v->loop = (s.flags & SAMPLE_SUSTAIN_PINGPONG) ? EXTENDED_LOOP_PINGPONG : EXTENDED_LOOP_FORWARD;
        v->loop_start = s.sustain_start;
        v->loop_end = s.sustain_end;
    } else if ((s.flags & SAMPLE_LOOP) && s.loop_end > s.loop_start && s.loop_end <= s.length) {
        v->loop = (s.flags & SAMPLE_PINGPONG) ? EXTENDED_LOOP_PINGPONG : EXTENDED_LOOP_FORWARD;
        v->loop_start = s.loop_start;
        v->loop_end = s.loop_end;
    }
    if (v->loop == EXTENDED_LOOP_NONE) v->backwards = false;
}

// Sends the voice toward new gains over a ramp: a short one from or to silence or when `fast`, one
// of `frames` (the tick) between two levels.
void voice_aim(ExtendedVoice* v, int32_t left, int32_t right, uint32_t frames, bool fast = false) {
    left <<= 16;
    right <<= 16;
    if (left == v->target_left && right == v->target_right) return;
    v->target_left = left;
    v->target_right = right;
    const bool between = (v->gain_left | v->gain_right) != 0 && (left | right) != 0 && !fast;
    const bool up = std::abs(left) + std::abs(right) > std::abs(v->gain_left) + std::abs(v->gain_right);
    uint32_t n = between ? frames : up ? k_ramp_up : k_ramp_down;
    if (n < k_ramp_up) n = k_ramp_up;
    if (n > k_ramp_max) n = k_ramp_max;
    v->ramp_frames = n;
    v->ramp_left = (left - v->gain_left) / int32_t(n);
    v->ramp_right = (right - v->gain_right) / int32_t(n);
}

// A free background voice, or null when all are in use.
ExtendedVoice* free_voice(Player* player) {
    for (int k = EXTENDED_CHANNELS_MAX; k < EXTENDED_VOICES; ++k)
        if (player->extended_voices[k].data == nullptr) return &player->extended_voices[k];
    return nullptr;
}

// The channel's sounding note moves to the background and fades out there, so that a new note
// does not cut it with a click.
void channel_release_voice(Player* player, uint32_t c) {
    ExtendedVoice* v = &player->extended_voices[c];
    if (v->data == nullptr) return;
    if ((v->gain_left | v->gain_right | v->target_left | v->target_right) != 0) {
        if (ExtendedVoice* b = free_voice(player)) {
            *b = *v;
            b->fading = true;
            voice_aim(b, 0, 0, 0);
        }
    }
    v->data = nullptr;
}

// Starts the channel's sample from frame `offset`.
void channel_trigger(Player* player, uint32_t c, uint32_t offset) {
    ExtendedChannel* ch = &player->extended_channels[c];
    const ExtendedSample* s = sample_of(player, ch->sample);
    channel_release_voice(player, c);
    if (s == nullptr) return;
    ExtendedVoice* v = &player->extended_voices[c];
    *v = ExtendedVoice{};
    v->channel = uint8_t(c);
    v->sample = ch->sample;
    v->data = s->data.data();
    voice_set_loop(v, *s);
    if (offset >= s->length) {
        // Past the end: the loop's start when there is one, nothing otherwise.
        if (v->loop == EXTENDED_LOOP_NONE) {
            v->data = nullptr;
            return;
        }
        offset = v->loop_start;
    }
    v->pos = int64_t(offset) << 32;
}

void tick_length(Player* player) {
    ExtendedSong& s = player->extended;
    // 2.5 s / tempo, rounded down to whole frames, as the reference renders them.
    s.tick_frames = 44100u * 5u / (2u * s.tempo);
}

// ---- the song position ----

// The next order entry from `order` on that holds a pattern: past "+++" entries, and from the
// start after "---" or the list's end. -1 when the list holds no pattern.
int next_playable(const ExtendedModule& m, uint32_t order) {
    const size_t n = m.orders.size();
    for (size_t tries = 0; tries <= n; ++tries, ++order) {
        if (order >= n || m.orders[order] == EXTENDED_ORDER_END) order = 0;
        if (n == 0) return -1;
        if (m.orders[order] != EXTENDED_ORDER_SKIP && m.orders[order] != EXTENDED_ORDER_END) return int(order);
    }
    return -1;
}

const ExtendedPattern* pattern_at(const ExtendedModule& m, uint32_t order) {
    const uint32_t p = m.orders[order];
    return p < m.patterns.size() ? &m.patterns[p] : nullptr;
}

uint16_t rows_at(const ExtendedModule& m, uint32_t order) {
    const ExtendedPattern* p = pattern_at(m, order);
    return p != nullptr && p->rows != 0 ? p->rows : 64;
}

// Notes the row about to be read with its channels' pattern-loop counters; false when it was read
// before in the same state, or when loops have read more rows than are kept apart.
bool song_visit(Player* player) {
    ExtendedVisits& v = player->extended_visits;
    const ExtendedSong& s = player->extended;
    const uint32_t where = uint32_t(s.order & 255) * 256u + (s.row & 255u);
    uint64_t h = 0;
    bool counting = false;
    for (int c = 0; c < EXTENDED_CHANNELS_MAX; ++c) {
        const uint8_t n = player->extended_channels[c].loop_count;
        if (n != 0) counting = true;
        h = (h ^ (uint64_t(n) + uint64_t(c) * 257u)) * 0x100000001B3ull;
    }
    if (!counting) {
        const uint64_t bit = uint64_t(1) << (where & 63);
        if (v.plain[where >> 6] & bit) return false;
        v.plain[where >> 6] |= bit;
        return true;
    }
    const uint64_t key = (h ^ (uint64_t(where) << 40)) * 0x9E3779B97F4A7C15ull;
    for (uint32_t i = uint32_t(key >> 50);; i = (i + 1) & (EXTENDED_LOOPED_ROWS - 1)) {
        if (v.where[i] == 0) {
            if (v.looped >= EXTENDED_LOOPED_ROWS / 4 * 3) return false;
            v.where[i] = where + 1;
            v.counters[i] = h;
            ++v.looped;
            return true;
        }
        if (v.where[i] == where + 1 && v.counters[i] == h) return false;
    }
}

// ---- effects ----

constexpr uint8_t fx(char letter) { return uint8_t(letter - 'A' + 1); }

// Whether an effect reads the shared memory when its parameter is 0.
bool shares_memory(uint8_t e) {
    switch (e) {
    case fx('D'): case fx('E'): case fx('F'): case fx('I'): case fx('J'): case fx('K'): case fx('L'):
    case fx('Q'): case fx('R'): case fx('S'): return true;
    default: return false;
    }
}

void volume_slide(Player* player, ExtendedChannel* ch, uint32_t tick) {
    const uint32_t x = ch->param >> 4, y = ch->param & 15u;
    const bool fast = player->module.extended->fast_volume_slides;
    int32_t v = ch->volume;
    if (y == 15 && x != 0) {
        if (tick == 0) v += int32_t(x);           // DxF: fine up
    } else if (x == 15 && y != 0) {
        if (tick == 0) v -= int32_t(y);           // DFy: fine down
    } else {
        // D0F and DF0 slide on the row's first tick as well.
        if (tick == 0 && !fast && (y == 15 || x == 15)) v += y == 15 ? -15 : 15;
        // The low nibble wins when both are set.
        if (tick != 0 || fast) v += y != 0 ? -int32_t(y) : int32_t(x);
    }
    ch->volume = uint8_t(clamp(v, 0, 64));
}

// E (sign 1) and F (-1), regular, fine (xF) and extra fine (xE); a note slid past the highest
// pitch is cut.
void portamento(Player* player, uint32_t c, uint32_t tick, int32_t sign) {
    ExtendedChannel* ch = &player->extended_channels[c];
    const uint32_t x = ch->param;
    if (x >= 0xF0) {
        if (tick == 0) ch->period += sign * int32_t(x & 15) * 4;
    } else if (x >= 0xE0) {
        if (tick == 0) ch->period += sign * int32_t(x & 15);
    } else if (tick != 0) {
        ch->period += sign * int32_t(x) * 4;
    }
    if (ch->period < 1) channel_release_voice(player, c);
    ch->period = clamp(ch->period, 1, k_period_max);
}

void tone_portamento(ExtendedChannel* ch, uint32_t tick) {
    if (tick == 0 || ch->porta_target == 0) return;
    const int32_t speed = int32_t(ch->porta_speed) * 4;
    if (ch->period < ch->porta_target) {
        ch->period += speed;
        if (ch->period >= ch->porta_target) ch->period = ch->porta_target;
    } else if (ch->period > ch->porta_target) {
        ch->period -= speed;
        if (ch->period <= ch->porta_target) ch->period = ch->porta_target;
    }
    if (ch->period == ch->porta_target) ch->porta_target = 0;
}

int32_t vibrato_offset(ExtendedChannel* ch, uint32_t tick) {
    const int32_t d = wave_at(ch->vib_wave, ch->vib_pos) * int32_t(ch->vib_depth) * 4;
    const int32_t offset = d / (ch->fine_vibrato ? 256 : 64);
    if (tick != 0) ch->vib_pos = uint8_t(ch->vib_pos + ch->vib_speed);
    return offset;
}

// Retrigger's volume changes, by the parameter's high nibble: a factor in sixteenths, or a step.
constexpr uint8_t k_retrig_factor[16] = {16, 16, 16, 16, 16, 16, 10, 8, 16, 16, 16, 16, 16, 16, 24, 32};
constexpr int8_t k_retrig_add[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};

int32_t retrig_volume(int32_t v, uint32_t x) {
    return k_retrig_factor[x] != 16 ? v * k_retrig_factor[x] / 16 : v + k_retrig_add[x];
}

void channel_note(Player* player, uint32_t c, const ExtendedCell& cell);

// The S commands on a tick.
void special(Player* player, uint32_t c, uint32_t tick) {
    ExtendedChannel* ch = &player->extended_channels[c];
    ExtendedSong& s = player->extended;
    const uint32_t x = ch->param & 15u;
    switch (ch->param >> 4) {
    case 2:
        // Finetune: the channel's base rate from the tracker's table, the note's period again.
        if (tick == 0) {
            ch->c5_speed = k_finetune_rates[x];
            if (ch->note != 0) ch->period = note_period(player, ch->note, ch->c5_speed);
        }
        break;
    case 3:
        if (tick == 0) ch->vib_wave = uint8_t(x & 3);
        break;
    case 4:
        if (tick == 0) ch->trem_wave = uint8_t(x & 3);
        break;
    case 8:
        if (tick == 0) {
            ch->pan = uint8_t((x * 64 + 7) / 15);
            ch->surround = false;
        }
        break;
    case 9:
        if (tick == 0 && x <= 1) ch->surround = x == 1;
        break;
    case 11: {
        if (tick != 0) break;
        // One loop for the whole song (the first channel's record keeps it); a finished loop's
        // next round starts after it.
        ExtendedChannel* loop = &player->extended_channels[0];
        if (x == 0) {
            loop->loop_row = uint8_t(s.row);
        } else if (loop->loop_count == 0) {
            loop->loop_count = uint8_t(x);
            s.loop = true;
            s.loop_to = loop->loop_row;
        } else if (--loop->loop_count != 0) {
            s.loop = true;
            s.loop_to = loop->loop_row;
        } else {
            loop->loop_row = uint8_t(s.row + 1);
        }
        break;
    }
    case 12:
        // The note stops (its volume stays for the next one); SC0 does nothing.
        if (x != 0 && tick == x) {
            channel_release_voice(player, c);
            ch->cut = true;
        }
        break;
    case 13:
        if (x != 0 && tick == x) channel_note(player, c, ch->delayed);
        break;
    case 14:
        if (tick == 0 && s.delay == 0) s.delay = uint16_t(x);
        break;
    default: break;
    }
}

// The running effects of a tick (every tick; the first tick's parts only on it).
void channel_effects(Player* player, uint32_t c, uint32_t tick) {
    ExtendedChannel* ch = &player->extended_channels[c];
    ExtendedSong& s = player->extended;
    const uint32_t x = ch->param;
    ch->out_period = ch->period;
    int32_t volume = ch->volume;
    switch (ch->effect) {
    case fx('D'): volume_slide(player, ch, tick); volume = ch->volume; break;
    case fx('E'): portamento(player, c, tick, 1); ch->out_period = ch->period; break;
    case fx('F'): portamento(player, c, tick, -1); ch->out_period = ch->period; break;
    case fx('G'): tone_portamento(ch, tick); ch->out_period = ch->period; break;
    case fx('I'): {
        const uint32_t on = (x >> 4) + 1, off = (x & 15) + 1;
        if (ch->tremor_count % (on + off) >= on) volume = 0;
        ++ch->tremor_count;
        break;
    }
    case fx('J'): {
        const uint32_t add = tick % 3 == 1 ? x >> 4 : tick % 3 == 2 ? x & 15 : 0;
        if (add != 0 && ch->note != 0)
            ch->out_period = note_period(player, ch->note + add > 120 ? 120 : ch->note + add, ch->c5_speed);
        break;
    }
    case fx('K'): volume_slide(player, ch, tick); volume = ch->volume; break;
    case fx('L'):
        tone_portamento(ch, tick);
        ch->out_period = ch->period;
        volume_slide(player, ch, tick);
        volume = ch->volume;
        break;
    case fx('Q'): {
        // Every `every` ticks counted from the note on, across rows; never after a note cut.
        const uint32_t every = (x & 15) != 0 ? x & 15 : 1;
        if (ch->retrig_count != 0 && ch->retrig_count % every == 0 && !ch->cut) {
            ch->volume = uint8_t(clamp(retrig_volume(ch->volume, x >> 4), 0, 64));
            volume = ch->volume;
            channel_trigger(player, c, 0);
        }
        ++ch->retrig_count;
        break;
    }
    case fx('S'): special(player, c, tick); volume = ch->volume; break;
    case fx('T'):
        if (tick != 0 && x < 0x20) {
            // A slide stays inside the tracker's range, 33 to 255 (a tempo of 32 can only be set).
            int32_t t = int32_t(s.tempo) + ((x >> 4) == 1 ? int32_t(x & 15) : -int32_t(x & 15));
            s.tempo = uint16_t(clamp(t, 33, 255));
        }
        break;
    default: break;
    }
    if (ch->vibrato) ch->out_period = ch->period + vibrato_offset(ch, tick);
    if (ch->tremolo) {
        // Not at volume 0; its position moves on after the row's first tick, as the vibrato's.
        if (volume > 0) volume += wave_at(ch->trem_wave, ch->trem_pos) * int32_t(ch->trem_depth) / 64;
        if (tick != 0) ch->trem_pos = uint8_t(ch->trem_pos + ch->trem_speed);
    }
    ch->out_volume = uint8_t(clamp(volume, 0, 64));
}

// The sample an instrument plays for a note (1..120, or 0 for the channel's last): itself in an
// S3M module, its key map's in a module with instruments (0 when it maps none).
uint32_t instrument_sample(const Player* player, uint32_t instrument, uint32_t note) {
    const ExtendedModule& m = *player->module.extended;
    if (!m.instruments) return instrument;
    if (instrument == 0 || instrument > m.instruments_list.size()) return 0;
    const uint32_t n = note >= 1 && note <= EXTENDED_NOTES ? note : 61;
    return m.instruments_list[instrument - 1].sample_of[n - 1];
}

// A cell's instrument, note and volume column: on the row's first tick, or at a note delay's.
void channel_note(Player* player, uint32_t c, const ExtendedCell& cell) {
    ExtendedChannel* ch = &player->extended_channels[c];
    const bool porta = ch->effect == fx('G') || ch->effect == fx('L');
    const bool note = cell.note >= 1 && cell.note <= EXTENDED_NOTES;
    // A volume the cell sets is reached at once (a short ramp), not over the tick.
    if (cell.instrument != 0) {
        ch->instrument = cell.instrument;
        ch->sample = uint8_t(instrument_sample(player, cell.instrument, note ? cell.note : ch->note));
        if (const ExtendedSample* s = sample_of(player, ch->sample)) ch->volume = s->volume > 64 ? 64 : s->volume;
        ch->fast_ramp = true;
    }
    if (note) {
        if (player->module.extended->instruments) ch->sample = uint8_t(instrument_sample(player, ch->instrument, cell.note));
        const ExtendedSample* s = sample_of(player, ch->sample);
        const uint32_t c5_speed = s != nullptr ? s->c5_speed : 8363;
        const int32_t period = note_period(player, cell.note, c5_speed);
        if (porta && player->extended_voices[c].data != nullptr) {
            ch->porta_target = period;
            ch->note = cell.note;
        } else {
            ch->note = cell.note;
            ch->c5_speed = c5_speed;
            ch->period = period;
            ch->porta_target = 0;
            ch->cut = false;
            if ((ch->vib_wave & 4) == 0) ch->vib_pos = 0;
            if ((ch->trem_wave & 4) == 0) ch->trem_pos = 0;
            ch->retrig_count = 0;
            ch->tremor_count = 0;
            channel_trigger(player, c, ch->effect == fx('O') ? uint32_t(ch->offset) << 8 : 0);
        }
    } else if (cell.note == EXTENDED_NOTE_CUT || cell.note == EXTENDED_NOTE_OFF) {
        channel_release_voice(player, c);
        ch->cut = true;
    }
    if (cell.volcmd == VOLCMD_VOLUME) {
        ch->volume = uint8_t(cell.volparam > 64 ? 64 : cell.volparam);
        ch->fast_ramp = true;
    }
    else if (cell.volcmd == VOLCMD_PANNING) ch->pan = uint8_t(cell.volparam > 64 ? 64 : cell.volparam);
}

// A row's cell on its first tick.
void channel_row(Player* player, uint32_t c, const ExtendedCell& cell) {
    ExtendedChannel* ch = &player->extended_channels[c];
    ExtendedSong& s = player->extended;
    uint8_t e = cell.effect, x = cell.param;
    // Only the S3M rules play so far: the effects of the other trackers are not read as its letters.
    if (e > 26 || player->module.extended->format != EXTENDED_S3M) e = x = 0;
    if (e != 0 && x == 0 && shares_memory(e)) x = ch->memory;
    if (e != 0 && cell.param != 0) {
        // Any effect's parameter is the memory, the tremolo's too.
        ch->memory = cell.param;
        ch->trem_depth = uint8_t(cell.param & 15);
        ch->trem_speed = uint8_t(cell.param >> 4);
    }
    ch->effect = e;
    ch->param = x;
    ch->vibrato = e == fx('H') || e == fx('U') || e == fx('K');
    ch->tremolo = e == fx('R');
    if (e == fx('H') || e == fx('U')) {
        if (x >> 4) ch->vib_speed = uint8_t(x >> 4);
        if (x & 15) ch->vib_depth = uint8_t(x & 15);
        ch->fine_vibrato = e == fx('U');
    } else if (e == fx('K')) {
        ch->fine_vibrato = false;
    }
    if (e == fx('G')) {
        if (x != 0) ch->porta_speed = x;
    }
    if (e == fx('O') && x != 0) ch->offset = x;
    ch->delayed = cell;
    const bool delayed = e == fx('S') && (x >> 4) == 13 && (x & 15) != 0;
    if (!delayed) channel_note(player, c, cell);

    switch (e) {
    case fx('A'):
        if (x != 0) s.speed = x;
        break;
    case fx('B'):
        s.next_order = x;
        if (!s.jump) s.next_row = 0;
        s.jump = true;
        break;
    case fx('C'): {
        if (!s.jump) s.next_order = uint16_t(s.order + 1);
        s.next_row = uint16_t((x >> 4) * 10 + (x & 15));
        s.jump = true;
        break;
    }
    case fx('T'):
        if (x >= 0x20) s.tempo = x;
        break;
    case fx('V'):
        if (x <= 64) {
            s.global_volume = x;
            s.global_set = true;
        }
        break;
    case fx('X'):
        if (x <= 0x80) {
            ch->pan = uint8_t((x + 1) / 2);
            ch->surround = false;
        } else if (x == 0xA4) {
            ch->pan = 32;
            ch->surround = true;
        }
        break;
    default: break;
    }
}

// Turns each channel's period and volume into its voice's step and gains.
void channels_output(Player* player) {
    const ExtendedModule& m = *player->module.extended;
    const ExtendedSong& s = player->extended;
    for (uint32_t c = 0; c < m.channels; ++c) {
        ExtendedChannel* ch = &player->extended_channels[c];
        ExtendedVoice* v = &player->extended_voices[c];
        if (v->data == nullptr) continue;
        v->step = period_step(clamp(ch->out_period, 1, k_period_max));
        const int32_t gain = ch->muted ? 0 : int32_t(ch->out_volume) * s.global_volume / 8;  // 0..512
        const int32_t pan = m.stereo ? ch->pan : 32;
        // Surround: the right side's phase turned over (a mono mix loses the channel).
        const int32_t right = gain * pan / 64;
        // What a row sets (its volumes, the global volume) is reached at once; what its running
        // effects change, over the tick.
        voice_aim(v, gain * (64 - pan) / 64, ch->surround && m.stereo ? -right : right, s.tick_frames,
                  ch->fast_ramp || s.global_set);
        ch->fast_ramp = false;
    }
}

// Reads the row at the song's position, or ends the song.
bool song_read_row(Player* player) {
    ExtendedSong& s = player->extended;
    const ExtendedModule& m = *player->module.extended;
    if (!song_visit(player)) return false;
    const ExtendedPattern* p = pattern_at(m, s.order);
    if (p != nullptr) {
        s.next_offset = extended_pattern_row(*p, s.next_offset, s.cells);
    } else {
        for (ExtendedCell& cell : s.cells) cell = ExtendedCell{};
    }
    return true;
}

// Moves to the position of the next row; false when there is none (an empty order list).
bool song_advance(Player* player) {
    ExtendedSong& s = player->extended;
    const ExtendedModule& m = *player->module.extended;
    uint32_t order = s.order, row = s.row + 1u;
    bool seek = false;
    const bool xm = m.format == EXTENDED_XM;
    if (s.loop) {
        row = s.loop_to;
        seek = true;
        // The extended tracker keeps a loop's start as the row to break to: a pattern that ends
        // after a loop hands it on to the next.
        if (xm) s.start_row = s.loop_to;
    } else if (s.jump) {
        order = s.next_order;
        row = s.next_row;
        seek = true;
    }
    s.loop = false;
    s.jump = false;
    if (seek || row >= s.rows) {
        if (!seek) {
            order = s.order + 1u;
            row = xm ? s.start_row : 0;
        }
        if (!seek || order != s.order) s.start_row = 0;
        if (order != s.order || !seek) {
            // Past "+++" entries, and round from "---" or the list's end, a break keeps its row.
            const int next = next_playable(m, order);
            if (next < 0) return false;
            order = uint32_t(next);
        }
        const uint16_t rows = rows_at(m, order);
        if (row >= rows) row = 0;
        s.order = uint16_t(order);
        s.rows = rows;
        s.row = uint16_t(row);
        const ExtendedPattern* p = pattern_at(m, order);
        s.next_offset = p != nullptr ? extended_pattern_seek(*p, int(row)) : 0;
        return true;
    }
    s.row = uint16_t(row);
    return true;
}

// One tick of the song; false when it has ended.
bool song_tick(Player* player) {
    ExtendedSong& s = player->extended;
    const ExtendedModule& m = *player->module.extended;
    const uint32_t speed = s.speed != 0 ? s.speed : 1;
    if (s.tick == 0) {
        if (!song_read_row(player)) return false;
        if (m.format == EXTENDED_XM) {
            for (uint32_t c = 0; c < m.channels; ++c) xm_channel_row(player, c, s.cells[c]);
        } else {
            for (uint32_t c = 0; c < m.channels; ++c) channel_row(player, c, s.cells[c]);
        }
    }
    // Ticks of a pattern delay's repeats run the effects as the row's later ticks do.
    const uint32_t tick = s.tick % speed;
    // A muted channel plays its effects unheard.
    const uint32_t effects_tick = s.tick == 0 ? 0 : (tick == 0 ? speed : tick);
    if (m.format == EXTENDED_XM) {
        for (uint32_t c = 0; c < m.channels; ++c) xm_channel_effects(player, c, effects_tick);
        tick_length(player);
        xm_channels_output(player);
    } else {
        for (uint32_t c = 0; c < m.channels; ++c) channel_effects(player, c, effects_tick);
        tick_length(player);
        channels_output(player);
    }
    s.global_set = false;
    ++s.tick;
    const uint32_t row_ticks = (s.speed != 0 ? s.speed : 1) * (1u + s.delay);
    if (s.tick >= row_ticks) {
        s.tick = 0;
        s.delay = 0;
        if (!song_advance(player)) s.over = true;
    }
    return true;
}

void song_end(Player* player) {
    ExtendedSong& s = player->extended;
    s.over = true;
    for (ExtendedVoice& v : player->extended_voices) v.data = nullptr;
}

}  // namespace

const ExtendedSample* extended_sample(const Player* player, uint32_t number) { return sample_of(player, number); }
uint32_t extended_instrument_sample(const Player* player, uint32_t instrument, uint32_t note) {
    return instrument_sample(player, instrument, note);
}
void extended_channel_trigger(Player* player, uint32_t c, uint32_t offset) { channel_trigger(player, c, offset); }
void extended_channel_release(Player* player, uint32_t c) { channel_release_voice(player, c); }
void extended_voice_aim(ExtendedVoice* voice, int32_t left, int32_t right, uint32_t frames, bool fast) {
    voice_aim(voice, left, right, frames, fast);
}
int32_t extended_wave(uint8_t wave, uint8_t pos) { return wave_at(wave, pos); }
int32_t extended_retrig_volume(int32_t volume, uint32_t x) { return retrig_volume(volume, x); }

void extended_adopt(Player* player) {
    const ExtendedModule* m = player->module.extended;
    player->channel_count = m != nullptr ? m->channels : 0;
    for (ExtendedVoice& v : player->extended_voices) v = ExtendedVoice{};
    player->extended = ExtendedSong{};
    for (uint32_t c = 0; c < EXTENDED_CHANNELS_MAX; ++c) {
        ExtendedChannel& ch = player->extended_channels[c];
        ch = ExtendedChannel{};
        ch.voice = uint16_t(c);
        ch.c5_speed = 8363;
        if (m == nullptr) continue;
        ch.pan = m->channel_pan[c] > 64 ? 64 : m->channel_pan[c];
        ch.muted = m->channel_muted[c];
        ch.surround = m->channel_surround[c];
        if (m->format == EXTENDED_XM) xm_channel_reset(player, c);
    }
}

void extended_start(Player* player) {
    const ExtendedModule* m = player->module.extended;
    extended_adopt(player);
    ExtendedSong& s = player->extended;
    std::memset(&player->extended_visits, 0, sizeof player->extended_visits);
    // The mixer's sums start cleared (it clears them as it writes them out).
    std::memset(player->scratch.mix, 0, sizeof player->scratch.mix);
    s.started = true;
    if (m == nullptr || m->channels == 0) {
        s.over = true;
        return;
    }
    s.speed = m->initial_speed != 0 ? m->initial_speed : 6;
    s.tempo = uint16_t(m->initial_tempo >= 32 ? m->initial_tempo : 125);
    s.global_volume = m->global_volume > 64 ? 64 : m->global_volume;
    const int first = next_playable(*m, 0);
    if (first < 0) {
        s.over = true;
        return;
    }
    s.order = uint16_t(first);
    s.rows = rows_at(*m, s.order);
}

void extended_render(Player* player, int16_t* out, uint32_t n, bool* stop) {
    ExtendedSong& s = player->extended;
    if (!s.started) extended_start(player);
    uint32_t done = 0;
    while (done < n) {
        if (s.frames_left == 0) {
            if (s.over || !song_tick(player)) {
                song_end(player);
                *stop = true;
                return;  // the rest of the block stays silent
            }
            s.frames_left = s.tick_frames;
            continue;
        }
        uint32_t run = n - done < s.frames_left ? n - done : s.frames_left;
        if (run > MIXER_CHUNK) run = MIXER_CHUNK;
        extended_mix(player, out + 2 * done, run);
        done += run;
        s.frames_left -= run;
    }
}

int64_t extended_song_frames(Player* player, int64_t max_frames) {
    player_start(player);
    ExtendedSong& s = player->extended;
    extended_start(player);
    int64_t frames = 0;
    bool ended = false;
    while (frames <= max_frames) {
        if (s.over || !song_tick(player)) {
            ended = true;
            break;
        }
        frames += s.tick_frames;
    }
    song_end(player);
    player->state.store(0, std::memory_order_release);
    return ended ? frames : -1;
}

// extended_xm.cpp -- the extended tracker's (XM) rules in the pattern engine of extended modules:
// periods from the linear frequency table or the Amiga one with the sample's relative note and
// finetune, instruments with key maps, volume and panning envelopes with sustain points and
// loops, key off and fade-out, the instrument's auto-vibrato, and the effects (numbered 0..35 as
// the reader stores them) with their separate memories and the volume column's commands. The
// song's position (jumps, breaks, loops, delays) is the engine's (extended.cpp); the channels
// set what it needs in the song record.
#include <cmath>
#include <cstdlib>

#include "music/extended_module.h"
#include "music/extended_rules.h"
#include "music/player.h"

namespace {

constexpr int32_t k_period_max = 1 << 24;
constexpr uint32_t k_fade_full = 32768;

int32_t clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Effect numbers: 0..9, then A = 10 .. Z = 35.
constexpr uint8_t fx(char c) { return c <= '9' ? uint8_t(c - '0') : uint8_t(c - 'A' + 10); }

const ExtendedModule& module_of(const Player* player) { return *player->module.extended; }

const ExtendedInstrument* instrument_of(const Player* player, uint32_t number) {
    const ExtendedModule& m = module_of(player);
    return number >= 1 && number <= m.instruments_list.size() ? &m.instruments_list[number - 1] : nullptr;
}

// The period of a note (1..120 as the record numbers them; XM's C-4 is 61) for the channel's
// relative note and finetune: the linear table's 64 steps a semitone from 7680 down, or the Amiga
// table's, where C-4 is 1712 and plays at 8363 Hz.
int32_t note_period(const Player* player, int32_t note, int32_t relative_note, int32_t finetune) {
    const int32_t real = clamp(note - 13 + relative_note, 0, 118);
    if (module_of(player).linear_slides) return 7680 - real * 64 - finetune / 2;
    const double p = 1712.0 * std::exp2(-(real - 48 + finetune / 128.0) / 12.0);
    return clamp(int32_t(std::lround(p)), 1, k_period_max);
}

// 32.32 frames per output frame at 44100 Hz for a period.
int64_t period_step(const Player* player, int32_t period) {
    double hz;
    if (module_of(player).linear_slides) {
        hz = 8363.0 * std::exp2((4608.0 - period) / 768.0);
    } else {
        if (period <= 0) return 0;
        hz = 8363.0 * 1712.0 / period;
    }
    return int64_t(hz / 44100.0 * 4294967296.0);
}

// The channel's period moved by `delta` period units (positive lowers the pitch), kept in range.
void slide(ExtendedChannel* ch, int32_t delta) { ch->period = clamp(ch->period + delta, 1, 32000); }

// The envelope's value at a tick: between its points, straight lines; past the last, the last.
int32_t envelope_at(const ExtendedEnvelope& e, uint32_t tick) {
    if (e.count == 0) return 0;
    if (tick <= e.ticks[0] || e.count == 1) return e.values[0];
    for (int p = 1; p < e.count; ++p) {
        if (tick > e.ticks[p]) continue;
        const int32_t t0 = e.ticks[p - 1], t1 = e.ticks[p];
        const int32_t v0 = e.values[p - 1], v1 = e.values[p];
        if (t1 <= t0) return v1;
        return v0 + (v1 - v0) * (int32_t(tick) - t0) / (t1 - t0);
    }
    return e.values[e.count - 1];
}

// The envelope's position after a tick: held at the sustain point while the key is held, back
// to the loop's start from its end.
uint16_t envelope_advance(const ExtendedEnvelope& e, uint16_t tick, bool key_off) {
    if (e.sustain && !key_off && tick == e.ticks[e.sustain_start]) return tick;
    if (tick < 0xFFFF) ++tick;
    if (e.loop && tick >= e.ticks[e.loop_end] && e.ticks[e.loop_end] >= e.ticks[e.loop_start] &&
        tick - 1 <= e.ticks[e.loop_end])
        tick = e.ticks[e.loop_start];
    return tick;
}

// Key off: the envelopes go on past their sustain points and the fade-out starts; without a
// volume envelope the note is silent at once.
void key_off(Player* player, uint32_t c) {
    ExtendedChannel* ch = &player->extended_channels[c];
    ch->key_off = true;
    const ExtendedInstrument* ins = instrument_of(player, ch->instrument);
    if (ins == nullptr || !ins->volume.on) ch->volume = 0;
}

// The instrument's start for a note: envelopes from their beginning, full fade, key held, the
// auto-vibrato from its sweep.
void instrument_restart(Player* player, ExtendedChannel* ch) {
    ch->key_off = false;
    ch->fade = k_fade_full;
    ch->volume_env_tick = 0;
    ch->pan_env_tick = 0;
    ch->autovib_pos = 0;
    const ExtendedInstrument* ins = instrument_of(player, ch->instrument);
    if (ins != nullptr && ins->vibrato_sweep != 0) {
        ch->autovib_amp = 0;
    } else {
        ch->autovib_amp = uint16_t(ins != nullptr ? ins->vibrato_depth << 8 : 0);
    }
}

// The multi-retrigger's and retrigger's restart of the note.
void retrigger(Player* player, uint32_t c) {
    ExtendedChannel* ch = &player->extended_channels[c];
    if (ch->cut) return;
    extended_channel_trigger(player, c, 0);
    instrument_restart(player, ch);
}

// Tone portamento toward the target on a tick after the first.
void tone_portamento(ExtendedChannel* ch) {
    if (ch->porta_target == 0) return;
    const int32_t speed = int32_t(ch->porta_speed) * 4;
    if (ch->period < ch->porta_target) {
        ch->period += speed;
        if (ch->period >= ch->porta_target) ch->period = ch->porta_target;
    } else if (ch->period > ch->porta_target) {
        ch->period -= speed;
        if (ch->period <= ch->porta_target) ch->period = ch->porta_target;
    }
}

void volume_slide(ExtendedChannel* ch, uint8_t x) {
    const int32_t v = (x >> 4) != 0 ? ch->volume + (x >> 4) : ch->volume - (x & 15);
    ch->volume = uint8_t(clamp(v, 0, 64));
}

void vibrato(ExtendedChannel* ch, uint32_t tick) {
    if (tick == 0) return;
    ch->out_period = ch->period + extended_wave(ch->vib_wave, ch->vib_pos) * int32_t(ch->vib_depth) / 16;
    ch->vib_pos = uint8_t(ch->vib_pos + ch->vib_speed);
}

// A cell's note, instrument and volume column on the row's first tick (or at a note delay's).
void channel_note(Player* player, uint32_t c, const ExtendedCell& cell) {
    ExtendedChannel* ch = &player->extended_channels[c];
    const uint8_t e = cell.effect, x = cell.param;
    const bool porta = e == fx('3') || e == fx('5') || cell.volcmd == VOLCMD_TONE_PORTAMENTO;
    const bool note = cell.note >= 1 && cell.note <= EXTENDED_NOTES;
    const ExtendedInstrument* named = cell.instrument != 0 ? instrument_of(player, cell.instrument) : nullptr;
    if (cell.instrument != 0) ch->instrument = cell.instrument;

    if (note && !porta) {
        ch->sample = uint8_t(extended_instrument_sample(player, ch->instrument, cell.note));
        const ExtendedSample* s = extended_sample(player, ch->sample);
        ch->note = cell.note;
        if (s == nullptr) {
            // A key the instrument maps to no sample: nothing plays.
            extended_channel_release(player, c);
            ch->cut = true;
        } else {
            ch->relative_note = s->relative_note;
            ch->finetune = s->finetune;
            if (e == fx('E') && (x >> 4) == 5) ch->finetune = int8_t(((x & 15) - 8) * 16);
            ch->period = note_period(player, cell.note, ch->relative_note, ch->finetune);
            ch->porta_target = 0;
            ch->cut = false;
            if ((ch->vib_wave & 4) == 0) ch->vib_pos = 0;
            if ((ch->trem_wave & 4) == 0) ch->trem_pos = 0;
            ch->retrig_count = 0;
            uint32_t offset = 0;
            if (e == fx('9')) {
                if (x != 0) ch->offset = x;
                offset = uint32_t(ch->offset) << 8;
            }
            if (offset >= s->length) {
                // Past the sample's end: nothing plays.
                extended_channel_release(player, c);
                ch->cut = true;
            } else {
                extended_channel_trigger(player, c, offset);
            }
        }
    } else if (note && porta) {
        if (ch->sample != 0) ch->porta_target = note_period(player, cell.note, ch->relative_note, ch->finetune);
        ch->note = cell.note;
    }

    if (cell.instrument != 0 && named != nullptr) {
        // An instrument resets the volume and panning to its sample's and starts its envelopes,
        // with a note or without.
        if (const ExtendedSample* s = extended_sample(player, ch->sample)) {
            ch->volume = s->volume > 64 ? 64 : s->volume;
            if (s->pan >= 0) ch->xm_pan = uint8_t(s->pan > 255 ? 255 : s->pan);
        }
        instrument_restart(player, ch);
        ch->fast_ramp = true;
    }
    if (cell.note == EXTENDED_NOTE_OFF) key_off(player, c);

    switch (cell.volcmd) {
    case VOLCMD_VOLUME:
        ch->volume = uint8_t(cell.volparam > 64 ? 64 : cell.volparam);
        ch->fast_ramp = true;
        break;
    case VOLCMD_PANNING: ch->xm_pan = uint8_t(clamp(cell.volparam * 4, 0, 255)); break;
    case VOLCMD_FINE_DOWN: ch->volume = uint8_t(clamp(ch->volume - cell.volparam, 0, 64)); break;
    case VOLCMD_FINE_UP: ch->volume = uint8_t(clamp(ch->volume + cell.volparam, 0, 64)); break;
    case VOLCMD_VIBRATO_SPEED:
        if (cell.volparam != 0) ch->vib_speed = cell.volparam;
        break;
    case VOLCMD_VIBRATO_DEPTH:
        if (cell.volparam != 0) ch->vib_depth = cell.volparam;
        break;
    case VOLCMD_TONE_PORTAMENTO:
        if (cell.volparam != 0) ch->porta_speed = cell.volparam;
        break;
    default: break;
    }
}

}  // namespace

void xm_channel_reset(Player* player, uint32_t c) {
    ExtendedChannel* ch = &player->extended_channels[c];
    ch->xm_pan = 128;
    ch->fade = k_fade_full;
    ch->env_volume = 64;
    ch->env_pan = 32;
    ch->out_xm_pan = 128;
}

void xm_channel_row(Player* player, uint32_t c, const ExtendedCell& cell) {
    ExtendedChannel* ch = &player->extended_channels[c];
    ExtendedSong& s = player->extended;
    const uint8_t e = cell.effect, x = cell.param;
    ch->effect = e;
    ch->param = x;
    ch->volcmd = cell.volcmd;
    ch->volparam = cell.volparam;
    ch->delayed = cell;
    ch->vibrato = false;
    ch->tremolo = false;
    const bool delayed = e == fx('E') && (x >> 4) == 13 && (x & 15) != 0;
    if (!delayed) channel_note(player, c, cell);

    // The effects' memories and what acts on the first tick.
    switch (e) {
    case 1:
        if (x != 0) ch->mem_porta_up = x;
        break;
    case 2:
        if (x != 0) ch->mem_porta_down = x;
        break;
    case 3:
        if (x != 0) ch->porta_speed = x;
        break;
    case 4:
        if (x >> 4) ch->vib_speed = uint8_t(x >> 4);
        if (x & 15) ch->vib_depth = uint8_t(x & 15);
        break;
    case 5: case 6: case 10:
        if (x != 0) ch->mem_volume_slide = x;
        break;
    case 7:
        if (x >> 4) ch->trem_speed = uint8_t(x >> 4);
        if (x & 15) ch->trem_depth = uint8_t(x & 15);
        break;
    case 8: ch->xm_pan = x; break;
    case 11:
        s.next_order = x;
        if (!s.jump) s.next_row = 0;
        s.jump = true;
        break;
    case 12:
        ch->volume = uint8_t(x > 64 ? 64 : x);
        ch->fast_ramp = true;
        break;
    case 13:
        if (!s.jump) s.next_order = uint16_t(s.order + 1);
        s.next_row = uint16_t((x >> 4) * 10 + (x & 15));
        s.jump = true;
        break;
    case 14: {
        const uint8_t y = x & 15;
        switch (x >> 4) {
        case 1:
            if (y) ch->mem_fine_up = y;
            slide(ch, -int32_t(ch->mem_fine_up) * 4);
            break;
        case 2:
            if (y) ch->mem_fine_down = y;
            slide(ch, int32_t(ch->mem_fine_down) * 4);
            break;
        case 4: ch->vib_wave = uint8_t(y & 7); break;
        case 5:
            ch->finetune = int8_t((y - 8) * 16);
            break;
        case 6:
            // XM's pattern loops are the channel's own.
            if (y == 0) {
                ch->loop_row = uint8_t(s.row);
            } else if (ch->loop_count == 0) {
                ch->loop_count = y;
                s.loop = true;
                s.loop_to = ch->loop_row;
            } else if (--ch->loop_count != 0) {
                s.loop = true;
                s.loop_to = ch->loop_row;
            }
            break;
        case 7: ch->trem_wave = uint8_t(y & 7); break;
        case 10:
            if (y) ch->mem_fine_volume_up = y;
            ch->volume = uint8_t(clamp(ch->volume + ch->mem_fine_volume_up, 0, 64));
            break;
        case 11:
            if (y) ch->mem_fine_volume_down = y;
            ch->volume = uint8_t(clamp(ch->volume - ch->mem_fine_volume_down, 0, 64));
            break;
        case 14:
            if (s.delay == 0) s.delay = y;
            break;
        default: break;
        }
        break;
    }
    case 15:
        if (x >= 32) s.tempo = x;
        else if (x != 0) s.speed = x;
        break;
    case 16:
        s.global_volume = uint8_t(x > 64 ? 64 : x);
        s.global_set = true;
        break;
    case 17:
        if (x != 0) ch->mem_global_slide = x;
        break;
    case 21: {
        // The envelopes' position.
        ch->volume_env_tick = x;
        ch->pan_env_tick = x;
        break;
    }
    case 25:
        if (x != 0) ch->mem_pan_slide = x;
        break;
    case 27:
        if (x & 15) ch->mem_retrig = uint8_t((ch->mem_retrig & 0xF0) | (x & 15));
        if (x >> 4) ch->mem_retrig = uint8_t((ch->mem_retrig & 15) | (x & 0xF0));
        break;
    case 29:
        if (x != 0) ch->mem_tremor = x;
        break;
    case 33: {
        const uint8_t y = x & 15;
        if ((x >> 4) == 1) {
            if (y) ch->mem_extra_up = y;
            slide(ch, -int32_t(ch->mem_extra_up));
        } else if ((x >> 4) == 2) {
            if (y) ch->mem_extra_down = y;
            slide(ch, int32_t(ch->mem_extra_down));
        }
        break;
    }
    default: break;
    }
}

void xm_channel_effects(Player* player, uint32_t c, uint32_t tick) {
    ExtendedChannel* ch = &player->extended_channels[c];
    ExtendedSong& s = player->extended;
    const uint8_t x = ch->param;
    const uint8_t y = x & 15;
    ch->out_period = ch->period;

    // The volume column after the first tick.
    if (tick != 0) {
        const uint8_t v = ch->volparam;
        switch (ch->volcmd) {
        case VOLCMD_SLIDE_DOWN: ch->volume = uint8_t(clamp(ch->volume - v, 0, 64)); break;
        case VOLCMD_SLIDE_UP: ch->volume = uint8_t(clamp(ch->volume + v, 0, 64)); break;
        case VOLCMD_PAN_SLIDE_LEFT: ch->xm_pan = uint8_t(clamp(ch->xm_pan - v, 0, 255)); break;
        case VOLCMD_PAN_SLIDE_RIGHT: ch->xm_pan = uint8_t(clamp(ch->xm_pan + v, 0, 255)); break;
        case VOLCMD_TONE_PORTAMENTO: tone_portamento(ch); ch->out_period = ch->period; break;
        case VOLCMD_VIBRATO_DEPTH: vibrato(ch, tick); break;
        default: break;
        }
    }

    int32_t volume_add = 0;
    switch (ch->effect) {
    case 0:
        if (x != 0 && ch->note != 0) {
            // The tracker counts a row's ticks down: the ticks after the first play y, x, the
            // note, y, x...
            const uint32_t left = (player->extended.speed > tick ? player->extended.speed - tick : 0) % 3;
            const uint32_t add = tick == 0 ? 0 : left == 1 ? x >> 4 : left == 2 ? y : 0;
            if (module_of(player).linear_slides) ch->out_period = ch->period - int32_t(add) * 64;
            else ch->out_period = int32_t(std::lround(ch->period * std::exp2(-double(add) / 12.0)));
        }
        break;
    case 1:
        if (tick != 0) slide(ch, -int32_t(ch->mem_porta_up) * 4);
        ch->out_period = ch->period;
        break;
    case 2:
        if (tick != 0) slide(ch, int32_t(ch->mem_porta_down) * 4);
        ch->out_period = ch->period;
        break;
    case 3:
        if (tick != 0) tone_portamento(ch);
        ch->out_period = ch->period;
        break;
    case 4: vibrato(ch, tick); break;
    case 5:
        if (tick != 0) {
            tone_portamento(ch);
            volume_slide(ch, ch->mem_volume_slide);
        }
        ch->out_period = ch->period;
        break;
    case 6:
        if (tick != 0) volume_slide(ch, ch->mem_volume_slide);
        vibrato(ch, tick);
        break;
    case 7:
        if (tick != 0) {
            ch->tremolo_add = int8_t(extended_wave(ch->trem_wave, ch->trem_pos) * int32_t(ch->trem_depth) / 32);
            ch->trem_pos = uint8_t(ch->trem_pos + ch->trem_speed);
        } else if (ch->delayed.instrument != 0 || ch->volcmd == VOLCMD_VOLUME) {
            ch->tremolo_add = 0;
        }
        // The row's first tick keeps the last tick's volume, unless the row sets one.
        volume_add = ch->tremolo_add;
        break;
    case 10:
        if (tick != 0) volume_slide(ch, ch->mem_volume_slide);
        break;
    case 14:
        switch (x >> 4) {
        case 9:
            if (y != 0 && tick != 0 && tick % y == 0) retrigger(player, c);
            break;
        case 12:
            if (tick == y) ch->volume = 0;
            break;
        case 13:
            if (y != 0 && tick == y) channel_note(player, c, ch->delayed);
            break;
        default: break;
        }
        break;
    case 17:
        if (tick != 0) {
            const uint8_t m = ch->mem_global_slide;
            const int32_t g = (m >> 4) != 0 ? s.global_volume + (m >> 4) : s.global_volume - (m & 15);
            s.global_volume = uint8_t(clamp(g, 0, 64));
        }
        break;
    case 20:
        if (tick == x) key_off(player, c);
        break;
    case 25:
        if (tick != 0) {
            const uint8_t m = ch->mem_pan_slide;
            const int32_t p = (m >> 4) != 0 ? ch->xm_pan + (m >> 4) : ch->xm_pan - (m & 15);
            ch->xm_pan = uint8_t(clamp(p, 0, 255));
        }
        break;
    case 27: {
        // Every `every` ticks counted from the note on (its first tick counts), across rows.
        const uint32_t every = ch->mem_retrig & 15;
        // (Not on a first tick whose volume column holds a command.)
        if (every != 0 && !(tick == 0 && ch->volcmd != VOLCMD_NONE)) {
            if (++ch->retrig_count >= every) {
                ch->retrig_count = 0;
                ch->volume = uint8_t(clamp(extended_retrig_volume(ch->volume, ch->mem_retrig >> 4), 0, 64));
                // A volume or panning in the row's volume column is set again at each retrigger.
                if (ch->volcmd == VOLCMD_VOLUME) ch->volume = uint8_t(ch->volparam > 64 ? 64 : ch->volparam);
                if (ch->volcmd == VOLCMD_PANNING) ch->xm_pan = uint8_t(clamp(ch->volparam * 4, 0, 255));
                retrigger(player, c);
            }
        }
        break;
    }
    case 29:
        if (tick != 0) {
            const uint32_t on = (ch->mem_tremor >> 4) + 1u, off = (ch->mem_tremor & 15u) + 1u;
            ++ch->tremor_count;
            ch->tremor_count = uint8_t(ch->tremor_count % (on + off));
        }
        break;
    default: break;
    }

    // Envelopes, fade-out and auto-vibrato.
    const ExtendedInstrument* ins = instrument_of(player, ch->instrument);
    ch->env_volume = 64;
    ch->env_pan = 32;
    int32_t autovib = 0;
    if (ins != nullptr) {
        if (ins->volume.on) {
            ch->env_volume = uint8_t(clamp(envelope_at(ins->volume, ch->volume_env_tick), 0, 64));
            ch->volume_env_tick = envelope_advance(ins->volume, ch->volume_env_tick, ch->key_off);
            if (ch->key_off) ch->fade = ch->fade > ins->fadeout ? ch->fade - ins->fadeout : 0;
        }
        if (ins->panning.on) {
            ch->env_pan = uint8_t(clamp(envelope_at(ins->panning, ch->pan_env_tick) + 32, 0, 64));
            ch->pan_env_tick = envelope_advance(ins->panning, ch->pan_env_tick, ch->key_off);
        }
        if (ins->vibrato_depth != 0 && ins->vibrato_rate != 0) {
            const uint16_t full = uint16_t(ins->vibrato_depth << 8);
            if (ch->autovib_amp < full && !ch->key_off) {
                const uint32_t step = ins->vibrato_sweep != 0 ? full / ins->vibrato_sweep : full;
                ch->autovib_amp = uint16_t(ch->autovib_amp + step > full ? full : ch->autovib_amp + step);
            }
            const uint8_t pos = ch->autovib_pos;
            int32_t wave;
            switch (ins->vibrato_type & 3) {
            case 1: wave = pos < 128 ? 64 : -64; break;
            case 2: wave = ((pos >> 1) + 64) % 128 - 64; break;
            case 3: wave = ((128 - (pos >> 1)) + 64) % 128 - 64; break;
            default: wave = extended_wave(0, uint8_t(pos >> 2)) / 2; break;
            }
            autovib = wave * int32_t(ch->autovib_amp) >> 14;
            ch->autovib_pos = uint8_t(ch->autovib_pos + ins->vibrato_rate);
        }
    }
    ch->out_period = clamp(ch->out_period + autovib, 1, 32000);

    int32_t volume = clamp(ch->volume + volume_add, 0, 64);
    if (ch->effect == 29) {
        // On for x + 1 ticks, off for y + 1, counted on the ticks after each row's first.
        const uint32_t on = (ch->mem_tremor >> 4) + 1u, off = (ch->mem_tremor & 15u) + 1u;
        // A row's first tick that sets the volume (an instrument, the volume column) is heard.
        const bool set = tick == 0 && (ch->delayed.instrument != 0 || ch->volcmd == VOLCMD_VOLUME);
        if (!set && (ch->tremor_count + on + off - 1) % (on + off) >= on) volume = 0;
    }
    ch->out_volume = uint8_t(volume);
    const int32_t pan = ch->xm_pan;
    ch->out_xm_pan = clamp(pan + (int32_t(ch->env_pan) - 32) * (128 - std::abs(pan - 128)) / 32, 0, 255);
}

void xm_channels_output(Player* player) {
    const ExtendedModule& m = module_of(player);
    const ExtendedSong& s = player->extended;
    for (uint32_t c = 0; c < m.channels; ++c) {
        ExtendedChannel* ch = &player->extended_channels[c];
        ExtendedVoice* v = &player->extended_voices[c];
        if (v->data == nullptr) continue;
        if (ch->key_off && ch->fade == 0) {
            // Faded out: the voice is free.
            extended_channel_release(player, c);
            continue;
        }
        v->step = period_step(player, ch->out_period);
        // 0..512: volume, envelope, fade-out and global volume.
        const int64_t g = int64_t(ch->out_volume) * ch->env_volume * ch->fade * s.global_volume;
        const int32_t gain = ch->muted ? 0 : int32_t(g / (int64_t(64) * 32768 * 8));
        const int32_t pan = ch->out_xm_pan;
        extended_voice_aim(v, gain * (256 - pan) / 256, gain * pan / 256, s.tick_frames, true);
        ch->fast_ramp = false;
    }
}

// extended_mixer.cpp -- the mixer of extended modules: each voice's 16-bit sample read at a 32.32
// position with linear interpolation, in spans of frames that stay clear of the loop's or the
// sample's end (no test per frame), its gains ramping toward their targets, summed into the
// player's scratch and written out with the master volume. Nothing is allocated here.
#include <cstring>

#include "music/extended.h"
#include "music/player.h"

namespace {

constexpr int k_frac_bits = 14;  // the interpolation's fraction

// The interpolated value between frames a and b at a 32.32 position's fraction.
inline int32_t lerp(int32_t a, int32_t b, int64_t pos) {
    const int32_t f = int32_t(uint32_t(pos) >> (32 - k_frac_bits));
    return a + (((b - a) * f) >> k_frac_bits);
}

// Mixes `n` frames moving forward (kForward) or backward from pos, every one of whose frame
// index and the one after lie inside the data; the gains ramp while ramp_frames lasts (kRamp).
template <bool kForward, bool kRamp>
void mix_run(ExtendedVoice* v, int32_t* mix, uint32_t n) {
    const int16_t* d = v->data;
    int64_t pos = v->pos;
    const int64_t step = kForward ? v->step : -v->step;
    if (kRamp) {
        int32_t gl = v->gain_left, gr = v->gain_right;
        const int32_t dl = v->ramp_left, dr = v->ramp_right;
        for (uint32_t k = 0; k < n; ++k) {
            const int64_t i = pos >> 32;
            const int32_t s = lerp(d[i], d[i + 1], pos);
            mix[2 * k] += (s * (gl >> 16));
            mix[2 * k + 1] += (s * (gr >> 16));
            gl += dl;
            gr += dr;
            pos += step;
        }
        v->gain_left = gl;
        v->gain_right = gr;
    } else {
        const int32_t gl = v->gain_left >> 16, gr = v->gain_right >> 16;
        for (uint32_t k = 0; k < n; ++k) {
            const int64_t i = pos >> 32;
            const int32_t s = lerp(d[i], d[i + 1], pos);
            mix[2 * k] += s * gl;
            mix[2 * k + 1] += s * gr;
            pos += step;
        }
    }
    v->pos = pos;
}

// One frame at the loop's or the sample's last frame, whose next value is the loop's first (a
// forward loop), the same frame (ping-pong, turning there) or silence (no loop).
void mix_edge(ExtendedVoice* v, int32_t* mix, bool heard) {
    const int64_t i = v->pos >> 32;
    const int32_t a = v->data[i];
    int32_t b = 0;
    if (v->loop == EXTENDED_LOOP_FORWARD) b = v->data[v->loop_start];
    else if (v->loop == EXTENDED_LOOP_PINGPONG) b = a;
    if (heard) {
        const int32_t s = lerp(a, b, v->pos);
        mix[0] += s * (v->gain_left >> 16);
        mix[1] += s * (v->gain_right >> 16);
    }
    if (v->ramp_frames != 0) {
        v->gain_left += v->ramp_left;
        v->gain_right += v->ramp_right;
    }
    v->pos += v->backwards ? -v->step : v->step;
}

// The frames, at most `limit`, that a position moving by step keeps strictly below `bound`
// (forward) or at or above it (backward).
inline uint32_t frames_within(int64_t pos, int64_t step, int64_t bound, bool forward, uint32_t limit) {
    if (step <= 0) return limit;
    const int64_t room = forward ? bound - pos : pos - bound;
    if (room <= 0) return 0;
    const int64_t n = forward ? (room + step - 1) / step : room / step + 1;
    return n < int64_t(limit) ? uint32_t(n) : limit;
}

// Runs n frames of the voice, in ramp and steady parts.
template <bool kForward>
void mix_span(ExtendedVoice* v, int32_t* mix, uint32_t n, bool heard) {
    while (n > 0) {
        if (v->ramp_frames != 0) {
            const uint32_t m = n < v->ramp_frames ? n : v->ramp_frames;
            if (heard) mix_run<kForward, true>(v, mix, m);
            else {
                v->pos += (kForward ? v->step : -v->step) * int64_t(m);
                v->gain_left += v->ramp_left * int32_t(m);
                v->gain_right += v->ramp_right * int32_t(m);
            }
            v->ramp_frames -= m;
            if (v->ramp_frames == 0) {
                v->gain_left = v->target_left;
                v->gain_right = v->target_right;
            }
            mix += 2 * m;
            n -= m;
            continue;
        }
        if (heard) mix_run<kForward, false>(v, mix, n);
        else v->pos += (kForward ? v->step : -v->step) * int64_t(n);
        return;
    }
}

}  // namespace

bool extended_voice_mix(ExtendedVoice* v, int32_t* mix, uint32_t frames, bool heard) {
    uint32_t j = 0;
    while (j < frames) {
        if (v->data == nullptr) return false;
        if (v->fading && v->ramp_frames == 0 && v->target_left == 0 && v->target_right == 0) {
            v->data = nullptr;
            return false;
        }
        const bool looping = v->loop != EXTENDED_LOOP_NONE;
        const uint32_t end = looping ? v->loop_end : v->length;
        const int64_t last = int64_t(end - 1) << 32;  // the position of the end's last frame
        const uint32_t left = frames - j;
        if (!v->backwards) {
            if (v->pos < last) {
                const uint32_t m = frames_within(v->pos, v->step, last, true, left);
                mix_span<true>(v, mix + 2 * j, m, heard);
                j += m;
                continue;
            }
            if ((v->pos >> 32) < int64_t(end)) {
                mix_edge(v, mix + 2 * j, heard);
                if (v->ramp_frames != 0 && --v->ramp_frames == 0) {
                    v->gain_left = v->target_left;
                    v->gain_right = v->target_right;
                }
                ++j;
                continue;
            }
            // Past the end: round the loop, turn back, or end.
            if (!looping || v->loop_end <= v->loop_start) {
                v->data = nullptr;
                return false;
            }
            const int64_t start = int64_t(v->loop_start) << 32, stop = int64_t(v->loop_end) << 32;
            const int64_t span = stop - start;
            if (v->loop == EXTENDED_LOOP_FORWARD) {
                v->pos = start + (v->pos - start) % span;
            } else {
                // Mirrored at the loop's last frame: the frame past it reads as the one before.
                int64_t back = 2 * (stop - (int64_t(1) << 32)) - v->pos;
                if (back < start) back = start;
                v->pos = back;
                v->backwards = true;
            }
            continue;
        }
        // Backward (ping-pong): down to the loop's start.
        const int64_t start = int64_t(v->loop_start) << 32;
        if (v->pos >= start && (v->pos >> 32) + 1 < int64_t(end)) {
            const uint32_t m = frames_within(v->pos, v->step, start, false, left);
            mix_span<false>(v, mix + 2 * j, m, heard);
            j += m;
            continue;
        }
        if (v->pos >= start) {
            mix_edge(v, mix + 2 * j, heard);
            if (v->ramp_frames != 0 && --v->ramp_frames == 0) {
                v->gain_left = v->target_left;
                v->gain_right = v->target_right;
            }
            ++j;
            continue;
        }
        v->pos = start + (start - v->pos);
        v->backwards = false;
    }
    return true;
}

void extended_mix(Player* player, int16_t* out, uint32_t frames) {
    int32_t* mix = player->scratch.mix;
    std::memset(mix, 0, 2 * frames * sizeof(int32_t));
    const uint32_t unheard = player->unheard;
    for (ExtendedVoice& v : player->extended_voices) {
        if (v.data == nullptr) continue;
        const bool heard = v.channel >= 32 || ((unheard >> v.channel) & 1) == 0;
        extended_voice_mix(&v, mix, frames, heard);
    }
    // 512 at full volume on one side: a full-scale sample there gives half the output's range at
    // the master volume of 64.
    const int64_t master = player->master_volume;
    for (uint32_t k = 0; k < 2 * frames; ++k) {
        const int64_t v = (int64_t(mix[k]) * master) >> 16;
        out[k] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}

// extended_mixer.cpp -- the mixer of extended modules: each voice's 16-bit sample read at a 32.32
// position with linear interpolation, in spans of frames that stay clear of the loop's or the
// sample's end (no test per frame), its gains (with the master volume) ramping toward their
// targets, summed into the player's scratch and written out. Nothing is allocated here.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "music/extended.h"
#include "music/player.h"

namespace {

constexpr int k_frac_bits = 14;  // the interpolation's fraction

// The interpolated value between frames a and b at a 32.32 position's fraction.
inline int32_t lerp(int32_t a, int32_t b, int64_t pos) {
    const int32_t f = int32_t(uint32_t(pos) >> (32 - k_frac_bits));
    return a + (((b - a) * f) >> k_frac_bits);
}

// A 16.16 gain with the master volume in it (64 leaves it as it is); the runs take it in 17.15.
inline int32_t with_master(int32_t gain, int32_t master) { return int32_t((int64_t(gain) >> 6) * master); }

// The mixer's gains for a run: left and right, 16.16, with the master volume, and their steps.
struct RunGains {
    int32_t left, right, step_left, step_right;
};

// Mixes `n` frames moving forward (kForward) or backward from pos, every one of whose frame
// index and the one after lie inside the data; the gains move by their steps each frame (kRamp).
// With SSE2, four frames at a time: the frame pairs (a, b) gathered as 32-bit words, weighted by
// (16384 - f, f) in one multiply-add ((a * (16384 - f) + b * f) >> 14 is the scalar lerp exactly),
// then multiplied by the pair of gains in another.
template <bool kForward, bool kRamp>
void mix_run(ExtendedVoice* v, int32_t* mix, uint32_t n, RunGains g) {
    const int16_t* d = v->data;
    int64_t pos = v->pos;
    const int64_t step = kForward ? v->step : -v->step;
    uint32_t k = 0;
#if defined(__SSE2__)
    const uint32_t step_low = uint32_t(step);
    __m128i fractions = _mm_set_epi32(int32_t(uint32_t(pos) + 3 * step_low), int32_t(uint32_t(pos) + 2 * step_low),
                                      int32_t(uint32_t(pos) + step_low), int32_t(uint32_t(pos)));
    const __m128i fraction_step = _mm_set1_epi32(int32_t(4 * step_low));
    const __m128i one = _mm_set1_epi32(1 << k_frac_bits);
    const __m128i low_half = _mm_set1_epi32(0xFFFF);
    // The gains of frames k and k + 1 as (left, right, left, right), 16.16.
    __m128i gains = _mm_set_epi32(g.right + (kRamp ? g.step_right : 0), g.left + (kRamp ? g.step_left : 0), g.right, g.left);
    const __m128i gain_step = _mm_set_epi32(2 * g.step_right, 2 * g.step_left, 2 * g.step_right, 2 * g.step_left);
    const int64_t step2 = 2 * step, step3 = 3 * step, step4 = 4 * step;
    int32_t* out = mix;
    for (uint32_t blocks = n / 4; blocks != 0; --blocks, out += 8) {
        // The four pairs, each an unaligned 32-bit word.
        int32_t w0, w1, w2, w3;
        std::memcpy(&w0, d + (pos >> 32), 4);
        std::memcpy(&w1, d + ((pos + step) >> 32), 4);
        std::memcpy(&w2, d + ((pos + step2) >> 32), 4);
        std::memcpy(&w3, d + ((pos + step3) >> 32), 4);
        pos += step4;
        const __m128i pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(w0), _mm_cvtsi32_si128(w1)),
                                                 _mm_unpacklo_epi32(_mm_cvtsi32_si128(w2), _mm_cvtsi32_si128(w3)));
        const __m128i f = _mm_srli_epi32(fractions, 32 - k_frac_bits);
        fractions = _mm_add_epi32(fractions, fraction_step);
        const __m128i weights = _mm_or_si128(_mm_slli_epi32(f, 16), _mm_sub_epi32(one, f));
        const __m128i values = _mm_srai_epi32(_mm_madd_epi16(pairs, weights), k_frac_bits);
        const __m128i first = _mm_unpacklo_epi32(values, values);   // s0 s0 s1 s1
        const __m128i second = _mm_unpackhi_epi32(values, values);  // s2 s2 s3 s3
        __m128i g01 = _mm_and_si128(_mm_srai_epi32(gains, 15), low_half);
        if (kRamp) gains = _mm_add_epi32(gains, gain_step);
        __m128i g23 = kRamp ? _mm_and_si128(_mm_srai_epi32(gains, 15), low_half) : g01;
        if (kRamp) gains = _mm_add_epi32(gains, gain_step);
        __m128i* sums = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(sums, _mm_add_epi32(_mm_loadu_si128(sums), _mm_madd_epi16(first, g01)));
        _mm_storeu_si128(sums + 1, _mm_add_epi32(_mm_loadu_si128(sums + 1), _mm_madd_epi16(second, g23)));
    }
    k = n / 4 * 4;
    if (kRamp) {
        g.left += int32_t(k) * g.step_left;
        g.right += int32_t(k) * g.step_right;
    }
#endif
    for (; k < n; ++k) {
        const int64_t i = pos >> 32;
        const int32_t s = lerp(d[i], d[i + 1], pos);
        mix[2 * k] += s * (g.left >> 15);
        mix[2 * k + 1] += s * (g.right >> 15);
        if (kRamp) {
            g.left += g.step_left;
            g.right += g.step_right;
        }
        pos += step;
    }
    v->pos = pos;
}

// The gains of the voice as they stand, with the master volume.
inline RunGains run_gains(const ExtendedVoice* v, int32_t master) {
    return {with_master(v->gain_left, master), with_master(v->gain_right, master),
            with_master(v->ramp_left, master), with_master(v->ramp_right, master)};
}

// Ends a frame of the ramp: the gains take their step, and reach their targets with the last.
inline void ramp_frames_done(ExtendedVoice* v, uint32_t m) {
    v->gain_left += v->ramp_left * int32_t(m);
    v->gain_right += v->ramp_right * int32_t(m);
    v->ramp_frames -= m;
    if (v->ramp_frames == 0) {
        v->gain_left = v->target_left;
        v->gain_right = v->target_right;
    }
}

// One frame at the loop's or the sample's last frame, whose next value is the loop's first (a
// forward loop), the same frame (ping-pong, turning there) or silence (no loop).
void mix_edge(ExtendedVoice* v, int32_t* mix, int32_t master) {
    const int64_t i = v->pos >> 32;
    const int32_t a = v->data[i];
    int32_t b = 0;
    if (v->loop == EXTENDED_LOOP_FORWARD) b = v->data[v->loop_start];
    else if (v->loop == EXTENDED_LOOP_PINGPONG) b = a;
    if (master != 0) {
        const int32_t s = lerp(a, b, v->pos);
        mix[0] += s * (with_master(v->gain_left, master) >> 15);
        mix[1] += s * (with_master(v->gain_right, master) >> 15);
    }
    if (v->ramp_frames != 0) ramp_frames_done(v, 1);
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

// Runs n frames of the voice, in ramp and steady parts; a silent part only moves the position.
template <bool kForward>
void mix_span(ExtendedVoice* v, int32_t* mix, uint32_t n, int32_t master) {
    while (n > 0) {
        if (v->ramp_frames != 0) {
            const uint32_t m = n < v->ramp_frames ? n : v->ramp_frames;
            if (master != 0) mix_run<kForward, true>(v, mix, m, run_gains(v, master));
            else v->pos += (kForward ? v->step : -v->step) * int64_t(m);
            ramp_frames_done(v, m);
            mix += 2 * m;
            n -= m;
            continue;
        }
        if (master != 0 && (v->gain_left | v->gain_right) != 0) mix_run<kForward, false>(v, mix, n, run_gains(v, master));
        else v->pos += (kForward ? v->step : -v->step) * int64_t(n);
        return;
    }
}

}  // namespace

bool extended_voice_mix(ExtendedVoice* v, int32_t* mix, uint32_t frames, int32_t master) {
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
                mix_span<true>(v, mix + 2 * j, m, master);
                j += m;
                continue;
            }
            if ((v->pos >> 32) < int64_t(end)) {
                mix_edge(v, mix + 2 * j, master);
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
            mix_span<false>(v, mix + 2 * j, m, master);
            j += m;
            continue;
        }
        if (v->pos >= start) {
            mix_edge(v, mix + 2 * j, master);
            ++j;
            continue;
        }
        v->pos = start + (start - v->pos);
        v->backwards = false;
    }
    return true;
}

void extended_mix(Player* player, int16_t* out, uint32_t frames) {
    // The sums are all zero on entry (extended_start clears them) and are cleared again as they
    // are written out.
    int32_t* mix = player->scratch.mix;
    const uint32_t unheard = player->unheard;
    const int32_t master = player->master_volume;
    for (ExtendedVoice& v : player->extended_voices) {
        if (v.data == nullptr) continue;
        const bool heard = v.channel >= 32 || ((unheard >> v.channel) & 1) == 0;
        extended_voice_mix(&v, mix, frames, heard ? master : 0);
    }
    // Gains of 512 at full volume on one side, times the master volume over 64, summed at twice
    // that (a bit of the ramps' fraction kept): a full-scale sample there gives half the output's
    // range at the master volume of 64.
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; k + 8 <= 2 * frames; k += 8) {
        __m128i* sums = reinterpret_cast<__m128i*>(mix + k);
        const __m128i a = _mm_srai_epi32(_mm_loadu_si128(sums), 11);
        const __m128i b = _mm_srai_epi32(_mm_loadu_si128(sums + 1), 11);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(a, b));
        _mm_storeu_si128(sums, zero);
        _mm_storeu_si128(sums + 1, zero);
    }
#endif
    for (; k < 2 * frames; ++k) {
        const int32_t v = mix[k] >> 11;
        out[k] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        mix[k] = 0;
    }
}

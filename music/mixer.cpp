// mixer.cpp -- the mixer: renders a block in runs of frames between tick boundaries (the ticks
// themselves are the pattern engine's, channels_tick), mixes each channel's sample with its
// effects, runs the echo line (echo.cpp), and applies the output volume, the fade-out and the
// scope. All working state is the player's (its scratch record); nothing is allocated here.
#include "music/mixer.h"

#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "music/channel.h"
#include "music/classic.h"
#include "music/echo.h"
#include "music/extended.h"
#include "music/mixer_lanes.h"
#include "music/module.h"
#include "music/player.h"

namespace {

constexpr uint32_t k_block_max = 65535;
constexpr uint32_t k_chunk = MIXER_CHUNK;

// The modulation wave as stored: a half sine from 0 up to 255 and back, unsigned.
constexpr uint8_t k_lfo_half_sine[256] = {
      0,   3,   6,   9,  12,  15,  18,  21,  25,  28,  31,  34,  37,  40,  43,  46,
     49,  52,  56,  59,  62,  65,  68,  71,  74,  77,  80,  83,  86,  89,  92,  95,
     97, 100, 103, 106, 109, 112, 115, 117, 120, 123, 126, 128, 131, 134, 136, 139,
    142, 144, 147, 149, 152, 154, 157, 159, 162, 164, 167, 169, 171, 174, 176, 178,
    180, 183, 185, 187, 189, 191, 193, 195, 197, 199, 201, 203, 205, 207, 209, 211,
    212, 214, 216, 217, 219, 221, 222, 224, 225, 227, 228, 229, 231, 232, 233, 235,
    236, 237, 238, 239, 240, 242, 243, 243, 244, 245, 246, 247, 248, 249, 249, 250,
    251, 251, 252, 252, 253, 253, 254, 254, 254, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 254, 254, 254, 253, 253, 252, 252, 251,
    251, 250, 249, 249, 248, 247, 246, 245, 245, 244, 243, 242, 241, 240, 238, 237,
    236, 235, 234, 232, 231, 230, 228, 227, 225, 224, 222, 221, 219, 218, 216, 214,
    213, 211, 209, 207, 205, 203, 201, 200, 198, 196, 194, 191, 189, 187, 185, 183,
    181, 179, 176, 174, 172, 169, 167, 165, 162, 160, 157, 155, 152, 150, 147, 145,
    142, 139, 137, 134, 131, 129, 126, 123, 120, 118, 115, 112, 109, 106, 104, 101,
     98,  95,  92,  89,  86,  83,  80,  77,  74,  71,  68,  65,  62,  59,  56,  53,
     50,  47,  44,  41,  37,  34,  31,  28,  25,  22,  19,  16,  12,   9,   6,   3,
};

// The signed wave: the stored bytes moved down by 128.
constexpr std::array<int8_t, 256> lfo_shape() {
    std::array<int8_t, 256> w{};
    for (int i = 0; i < 256; ++i) w[size_t(i)] = int8_t(uint8_t(k_lfo_half_sine[i] + 128));
    return w;
}

}  // namespace

constexpr std::array<int8_t, 256> g_lfo_shape = lfo_shape();

namespace {

// Whether this processor runs the lanes: asked once, by the first chunk.
bool mixer_lanes_available() {
    static const bool available = mixer_lanes_supported();
    return available;
}

// 32-bit arithmetic that wraps: a filter whose coefficient leaves 0..256 grows without bound,
// and its values then wrap around as 32-bit words.
inline int32_t wrap_mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Echo send of a panned value.
inline int32_t echo_send_of(const Channel& ch, int32_t v) {
    return wrap_mul(wrap_mul(int32_t(ch.pan_left) + int32_t(ch.pan_right), v) >> 6, int32_t(ch.echo_send)) >> 5;
}

// The declick ramp: from the value the channel had toward the new one.
inline int32_t declick(int32_t v, int32_t ramp, int32_t ramp_from) {
    return wrap_add(wrap_mul(255 - ramp, v), wrap_mul(ramp_from, ramp)) >> 8;
}

// An output sample: sat((sum × M) >> 8).
inline int16_t output_sample(int32_t sum, int32_t master) {
    return int16_t(echo_saturate(wrap_mul(sum, master) >> 8));
}

// The second value of the interpolation at the last byte before `end`, when the position did
// not wrap in this frame.
inline int32_t tail_value(const Channel& ch) {
    return ch.loop_length > 2 ? ch.data[ch.loop_start] : 0;
}

// Moves a looping position back into the loop: as many loop lengths as needed.
inline uint32_t loop_back(uint32_t pos, uint32_t i, uint32_t end, uint32_t loop_length) {
    uint32_t times = (i - end) / loop_length + 1;
    return pos - times * (loop_length << 16);
}

// Positions below this value have their second interpolation byte inside the sample.
inline uint64_t inner_limit(uint32_t end) { return end >= 1 ? uint64_t(end - 1) << 16 : 0; }

// How many of the next frames, at most limit, keep a position moving by step below inner (with
// pos + step below it).
inline uint32_t inner_frames(uint32_t pos, uint32_t step, uint64_t inner, uint32_t limit) {
    if (step == 0) return limit;
    uint64_t fit = (inner - 1 - pos) / step;
    return fit < limit ? uint32_t(fit) : limit;
}

// The same while a glide moves the step. A glide that closes in (a rate of 0 or more, with step
// and target non-negative and no sum past the largest signed word) keeps the step between the
// two, so frames at the larger of them keep below inner. A glide that moves away from its target
// (a negative rate) has no such bound: 0, and the caller tests frame by frame.
inline uint32_t glide_inner_frames(uint32_t pos, uint32_t step, uint32_t glide_target, int32_t glide_rate,
                                   uint64_t inner, uint32_t limit) {
    const uint32_t top = step > glide_target ? step : glide_target;
    if (glide_rate < 0 || int32_t(step) < 0 || int32_t(glide_target) < 0 || top == 0 ||
        uint64_t(glide_target) + uint32_t(glide_rate) > uint64_t(INT32_MAX))
        return 0;
    return inner_frames(pos, top, inner, limit);
}

// Interpolated value at byte i of a position whose fraction is f: the byte after it, at the
// last byte before `end`, is the tail unless the position has just wrapped into the loop.
inline int32_t interpolate_at(const int8_t* data, uint32_t i, int32_t f, uint32_t end, bool wrapped, int32_t tail) {
    int32_t next = (i + 1 < end || wrapped) ? data[i + 1] : tail;
    return ((data[i] * (65535 - f)) >> 16) + ((next * f) >> 16);
}

// Interpolated sample value of position pos (the next byte inside the sample).
inline int32_t interpolate(const int8_t* data, uint32_t pos) {
    uint32_t i = pos >> 16;
    int32_t f = int32_t(pos & 0xFFFF);
    return ((data[i] * (65535 - f)) >> 16) + ((data[i + 1] * f) >> 16);
}

#if defined(__SSE2__)
// Fractions of the positions pos + step .. pos + 8 × step, in 16-bit lanes.
inline __m128i first_fractions(uint32_t pos, uint32_t step) {
    __m128i f = _mm_set_epi16(int16_t(8 * step), int16_t(7 * step), int16_t(6 * step), int16_t(5 * step),
                              int16_t(4 * step), int16_t(3 * step), int16_t(2 * step), int16_t(step));
    return _mm_add_epi16(f, _mm_set1_epi16(int16_t(pos)));
}

// The next eight positions of a run at a fixed step: the 32-bit positions, whose high halves
// are the byte indices, and their fractions in 16-bit lanes.
struct Positions8 {
    __m128i lo;
    __m128i hi;
    __m128i fractions;
    __m128i advance;
    __m128i advance_fractions;
};

// The positions pos + step .. pos + 8 × step.
inline Positions8 positions8_start(uint32_t pos, uint32_t step) {
    Positions8 p;
    p.lo = _mm_add_epi32(_mm_set1_epi32(int32_t(pos)), _mm_set_epi32(int32_t(4 * step), int32_t(3 * step),
                                                                     int32_t(2 * step), int32_t(step)));
    p.hi = _mm_add_epi32(p.lo, _mm_set1_epi32(int32_t(4 * step)));
    p.fractions = first_fractions(pos, step);
    p.advance = _mm_set1_epi32(int32_t(8 * step));
    p.advance_fractions = _mm_set1_epi16(int16_t(8 * step));
    return p;
}

inline void positions8_next(Positions8& p) {
    p.lo = _mm_add_epi32(p.lo, p.advance);
    p.hi = _mm_add_epi32(p.hi, p.advance);
    p.fractions = _mm_add_epi16(p.fractions, p.advance_fractions);
}

// Interpolated values of the eight positions.
// (a × u) >> 16 with u unsigned is the signed high product of a and u, plus a where u has its top
// bit set.
inline __m128i interpolate8(const int8_t* data, const Positions8& p) {
    auto word = [&](int i) {  // the byte at index i and the one after it
        uint16_t w;
        std::memcpy(&w, data + i, 2);
        return int(w);
    };
    __m128i words = _mm_cvtsi32_si128(word(_mm_extract_epi16(p.lo, 1)));
    words = _mm_insert_epi16(words, word(_mm_extract_epi16(p.lo, 3)), 1);
    words = _mm_insert_epi16(words, word(_mm_extract_epi16(p.lo, 5)), 2);
    words = _mm_insert_epi16(words, word(_mm_extract_epi16(p.lo, 7)), 3);
    words = _mm_insert_epi16(words, word(_mm_extract_epi16(p.hi, 1)), 4);
    words = _mm_insert_epi16(words, word(_mm_extract_epi16(p.hi, 3)), 5);
    words = _mm_insert_epi16(words, word(_mm_extract_epi16(p.hi, 5)), 6);
    words = _mm_insert_epi16(words, word(_mm_extract_epi16(p.hi, 7)), 7);
    const __m128i f = p.fractions;
    __m128i a = _mm_srai_epi16(_mm_slli_epi16(words, 8), 8);
    __m128i b = _mm_srai_epi16(words, 8);
    __m128i u = _mm_xor_si128(f, _mm_set1_epi16(-1));
    __m128i t1 = _mm_add_epi16(_mm_mulhi_epi16(a, u), _mm_and_si128(a, _mm_srai_epi16(u, 15)));
    __m128i t2 = _mm_add_epi16(_mm_mulhi_epi16(b, f), _mm_and_si128(b, _mm_srai_epi16(f, 15)));
    return _mm_add_epi16(t1, t2);
}
#endif

// Interpolated values of the positions pos + step .. pos + span × step, all before the last byte.
void interpolate_span(const int8_t* data, uint32_t pos, uint32_t step, uint32_t span, int16_t* values) {
    uint32_t k = 0;
#if defined(__SSE2__)
    Positions8 positions = positions8_start(pos, step);
    for (; k + 8 <= span; k += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + k), interpolate8(data, positions));
        positions8_next(positions);
    }
    pos += k * step;
#endif
    for (; k < span; ++k) {
        pos += step;
        values[k] = int16_t(interpolate(data, pos));
    }
}

// Mixes `span` frames of a channel whose positions pos + step .. pos + span * step all have
// their second byte inside the sample, with left and right gains already multiplied by the
// volume, into the interleaved sums at mix, and with kSend each frame's echo send
// ((gain_left × s + gain_right × s) >> 6) × echo_send >> 5 into the sends at send. Returns the
// value of the last frame.
template <bool kSend>
int32_t mix_span(const int8_t* data, uint32_t pos, uint32_t step, uint32_t span, int32_t gain_left,
                 int32_t gain_right, int32_t echo_send, int32_t* mix, int32_t* send) {
    int32_t s = 0;
    uint32_t k = 0;
#if defined(__SSE2__)
    // Eight frames at a time in 16-bit lanes.
    const __m128i gains = _mm_set_epi16(0, int16_t(gain_right), 0, int16_t(gain_left), 0,
                                        int16_t(gain_right), 0, int16_t(gain_left));
    const __m128i pan_gains = _mm_set_epi16(int16_t(gain_right), int16_t(gain_left), int16_t(gain_right),
                                            int16_t(gain_left), int16_t(gain_right), int16_t(gain_left),
                                            int16_t(gain_right), int16_t(gain_left));
    const __m128i send_gain = _mm_set1_epi16(int16_t(echo_send));
    const __m128i send_low = _mm_set1_epi32(echo_send & 0xFFFF);
    // With |gain_left + gain_right| below 16384 the shifted sums t = ((gain_left + gain_right) × s)
    // >> 6 of 8-bit values s fit 16 bits, so that one multiply-add of t's low half gives t × echo_send.
    const bool narrow = gain_left + gain_right > -16384 && gain_left + gain_right < 16384;
    // The send of four frames from their pairs (s s): the pair's sum of products, shifted, times
    // echo_send (below 65536), otherwise as the low half's full product plus the high half's low
    // product moved up.
    auto send_of = [&](__m128i pairs) {
        __m128i t = _mm_srai_epi32(_mm_madd_epi16(pairs, pan_gains), 6);
        __m128i p = narrow ? _mm_madd_epi16(t, send_low)
                           : _mm_add_epi32(_mm_mullo_epi16(t, send_gain),
                                           _mm_slli_epi32(_mm_mulhi_epu16(t, send_gain), 16));
        return _mm_srai_epi32(p, 5);
    };
    Positions8 positions = positions8_start(pos, step);
    for (; k + 8 <= span; k += 8) {
        __m128i values8 = interpolate8(data, positions);
        positions8_next(positions);
        __m128i pairs_lo = _mm_unpacklo_epi16(values8, values8);  // s0 s0 s1 s1 s2 s2 s3 s3
        __m128i pairs_hi = _mm_unpackhi_epi16(values8, values8);
        __m128i q[4] = {_mm_unpacklo_epi32(pairs_lo, pairs_lo), _mm_unpackhi_epi32(pairs_lo, pairs_lo),
                        _mm_unpacklo_epi32(pairs_hi, pairs_hi), _mm_unpackhi_epi32(pairs_hi, pairs_hi)};
        for (int m = 0; m < 4; ++m) {
            __m128i* dst = reinterpret_cast<__m128i*>(mix + 2 * k + 4 * m);
            _mm_storeu_si128(dst, _mm_add_epi32(_mm_loadu_si128(dst), _mm_madd_epi16(q[m], gains)));
        }
        if (kSend) {
            __m128i* sends = reinterpret_cast<__m128i*>(send + k);
            _mm_storeu_si128(sends, _mm_add_epi32(_mm_loadu_si128(sends), send_of(pairs_lo)));
            _mm_storeu_si128(sends + 1, _mm_add_epi32(_mm_loadu_si128(sends + 1), send_of(pairs_hi)));
        }
        s = int16_t(_mm_extract_epi16(values8, 7));
    }
    pos += k * step;
#endif
    for (; k < span; ++k) {
        pos += step;
        s = interpolate(data, pos);
        const int32_t left = gain_left * s;
        const int32_t right = gain_right * s;
        mix[2 * k] = wrap_add(mix[2 * k], left);
        mix[2 * k + 1] = wrap_add(mix[2 * k + 1], right);
        if (kSend) send[k] = wrap_add(send[k], wrap_mul(wrap_add(left, right) >> 6, echo_send) >> 5);
    }
    return s;
}

// Adds v = volume × s of `span` frames, panned, into the interleaved sums at mix and the echo
// sends at send (when echo_send is not 0). kWide: the values may leave 16 bits (a filter's).
template <bool kWide>
void add_span(const int32_t* s, uint32_t span, int32_t volume, int32_t pan_left, int32_t pan_right,
              int32_t echo_send, int32_t* mix, int32_t* send) {
    uint32_t k = 0;
#if defined(__SSE2__)
    const int32_t gain_left = pan_left * volume;
    const int32_t gain_right = pan_right * volume;
    if (gain_left == int16_t(gain_left) && gain_right == int16_t(gain_right) && echo_send >= 0 &&
        echo_send < 65536) {
        // Eight frames at a time while the values fit 16-bit lanes: the products of 16-bit
        // values and gains are the wrapped 32-bit products of the frame procedure, and
        // s × gain_left + s × gain_right is the send's (pan_left + pan_right) × v.
        const __m128i gains = _mm_set_epi16(0, int16_t(gain_right), 0, int16_t(gain_left), 0,
                                            int16_t(gain_right), 0, int16_t(gain_left));
        const __m128i pan_gains = _mm_set_epi16(int16_t(gain_right), int16_t(gain_left), int16_t(gain_right),
                                                int16_t(gain_left), int16_t(gain_right), int16_t(gain_left),
                                                int16_t(gain_right), int16_t(gain_left));
        const __m128i send_gain = _mm_set1_epi16(int16_t(echo_send));
        // The 32-bit product of a send value and echo_send (below 65536): the low half's full
        // product plus the high half's low product moved up.
        auto send_of = [&](__m128i pairs) {
            __m128i t = _mm_srai_epi32(_mm_madd_epi16(pairs, pan_gains), 6);
            __m128i p = _mm_add_epi32(_mm_mullo_epi16(t, send_gain), _mm_slli_epi32(_mm_mulhi_epu16(t, send_gain), 16));
            return _mm_srai_epi32(p, 5);
        };
        const int32_t* values = s;
        const int32_t* values_end = s + (span & ~7u);
        __m128i* sums = reinterpret_cast<__m128i*>(mix);
        __m128i* sends = reinterpret_cast<__m128i*>(send);
        for (; values != values_end; values += 8, sums += 4, sends += 2) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 4));
            __m128i values8 = _mm_packs_epi32(a, b);
            __m128i pairs_lo = _mm_unpacklo_epi16(values8, values8);  // s0 s0 s1 s1 s2 s2 s3 s3
            __m128i pairs_hi = _mm_unpackhi_epi16(values8, values8);
            if (kWide) {
                __m128i same = _mm_and_si128(_mm_cmpeq_epi32(a, _mm_srai_epi32(pairs_lo, 16)),
                                             _mm_cmpeq_epi32(b, _mm_srai_epi32(pairs_hi, 16)));
                if (_mm_movemask_epi8(same) != 0xFFFF) break;  // a value beyond 16 bits: the rest one by one
            }
            __m128i q[4] = {_mm_unpacklo_epi32(pairs_lo, pairs_lo), _mm_unpackhi_epi32(pairs_lo, pairs_lo),
                            _mm_unpacklo_epi32(pairs_hi, pairs_hi), _mm_unpackhi_epi32(pairs_hi, pairs_hi)};
            for (int m = 0; m < 4; ++m)
                _mm_storeu_si128(sums + m, _mm_add_epi32(_mm_loadu_si128(sums + m), _mm_madd_epi16(q[m], gains)));
            if (echo_send != 0) {
                _mm_storeu_si128(sends, _mm_add_epi32(_mm_loadu_si128(sends), send_of(pairs_lo)));
                _mm_storeu_si128(sends + 1, _mm_add_epi32(_mm_loadu_si128(sends + 1), send_of(pairs_hi)));
            }
        }
        k = uint32_t(values - s);
    }
#endif
    const int32_t pan_sum = pan_left + pan_right;
    for (; k < span; ++k) {
        int32_t v = wrap_mul(volume, s[k]);
        mix[2 * k] = wrap_add(mix[2 * k], wrap_mul(pan_left, v));
        mix[2 * k + 1] = wrap_add(mix[2 * k + 1], wrap_mul(pan_right, v));
        if (echo_send != 0)
            send[k] = wrap_add(send[k], wrap_mul(wrap_mul(pan_sum, v) >> 6, echo_send) >> 5);
    }
}

// Output samples from the sums and, when given, the echo's values to add:
// sat((((sum >> 4) + echo) × M) >> 8), two values per frame.
void mix_output(int16_t* out, uint32_t count, const int32_t* mix, int32_t master, const int32_t* echo) {
    uint32_t k = 0;
#if defined(__SSE2__)
    if (master >= 0) {
        // sum × M as 32-bit words from 16-bit products: the low half times M, plus the high
        // half's low product moved up.
        const __m128i m = _mm_set1_epi16(int16_t(master));
        const __m128i low = _mm_set1_epi16(-32765);
        const __m128i high = _mm_set1_epi16(32765);
        auto scaled = [&](uint32_t at) {
            __m128i t = _mm_srai_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(mix + at)), 4);
            if (echo != nullptr)
                t = _mm_add_epi32(t, _mm_load_si128(reinterpret_cast<const __m128i*>(echo + at)));
            __m128i p = _mm_add_epi32(_mm_mullo_epi16(t, m), _mm_slli_epi32(_mm_mulhi_epu16(t, m), 16));
            return _mm_srai_epi32(p, 8);
        };
        for (; k + 8 <= count; k += 8) {
            __m128i v = _mm_packs_epi32(scaled(k), scaled(k + 4));
            v = _mm_min_epi16(_mm_max_epi16(v, low), high);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
        }
    }
#endif
    for (; k < count; ++k)
        out[k] = output_sample((mix[k] >> 4) + (echo != nullptr ? echo[k] : 0), master);
}

// A channel without flags and without a second position: the common case. Frames whose
// position stays before the last byte need no end test and no declick, and run in a tight loop;
// the others take the full steps one frame at a time.
template <bool kSend>
void channel_mix_plain(Channel& ch, MixerScratch& scratch, uint32_t frames, bool lanes) {
    int32_t* const mix = scratch.mix;
    int32_t* const mix_send = scratch.send;
    const int8_t* data = ch.data;
    const uint32_t end = ch.end;
    const uint32_t step = ch.step;
    const bool looping = ch.loop_length > 2;
    const int32_t tail = tail_value(ch);
    const int32_t volume = ch.volume;
    const int32_t pan_left = ch.pan_left;
    const int32_t pan_right = ch.pan_right;
    const uint64_t inner = inner_limit(end);
    uint32_t pos = ch.pos;
    int32_t ramp = ch.ramp;
    int32_t last = ch.last_out;
    uint32_t j = 0;
    while (j < frames) {
        if (ramp <= 0 && uint64_t(pos) + step < inner) {
            uint32_t span = inner_frames(pos, step, inner, frames - j);
            int32_t s = 0;
            // Eight frames at a time in the vector lanes where they can, the rest in 16-bit lanes.
            const uint32_t wide = lanes ? mixer_lanes_mix_span(data, pos, step, span, end, pan_left * volume,
                                                               pan_right * volume, kSend ? int32_t(ch.echo_send) : 0,
                                                               mix + 2 * j, mix_send + j, &s)
                                        : 0;
            if (wide < span)
                s = mix_span<kSend>(data, pos + wide * step, step, span - wide, pan_left * volume,
                                    pan_right * volume, int32_t(ch.echo_send), mix + 2 * (j + wide),
                                    mix_send + j + wide);
            last = volume * s;
            pos += step * span;
            j += span;
            continue;
        }
        pos += step;
        uint32_t i = pos >> 16;
        bool wrapped = false;
        if (i >= end) {
            if (!looping) {
                pos = uint32_t(ch.length) << 16;
                data = nullptr;
                last = 0;
                break;
            }
            pos = loop_back(pos, i, end, ch.loop_length);
            i = pos >> 16;
            wrapped = true;
        }
        int32_t s = interpolate_at(data, i, int32_t(pos & 0xFFFF), end, wrapped, tail);
        int32_t v = volume * s;
        if (ramp > 0) {
            v = declick(v, ramp, ch.ramp_from);
            ramp -= 4;
        }
        last = v;
        mix[2 * j] = wrap_add(mix[2 * j], wrap_mul(pan_left, v));
        mix[2 * j + 1] = wrap_add(mix[2 * j + 1], wrap_mul(pan_right, v));
        if (kSend) mix_send[j] = wrap_add(mix_send[j], echo_send_of(ch, v));
        ++j;
    }
    ch.data = data;
    ch.pos = pos;
    ch.ramp = ramp;
    ch.last_out = last;
}

// The glide's step after a frame: toward the target by the rate, not beyond it (compared as
// signed words).
inline uint32_t glide_step(uint32_t step, uint32_t glide_target, uint32_t glide_rate) {
    int32_t target = int32_t(glide_target);
    if (int32_t(step) < target) {
        step += glide_rate;
        if (int32_t(step) > target) step = glide_target;
    }
    if (int32_t(step) > target) {
        step -= glide_rate;
        if (int32_t(step) < target) step = glide_target;
    }
    return step;
}

// How many of the next frames, at most limit, keep a sweep that moves by delta each frame
// inside 65536..0xFF0000.
inline uint32_t sweep_steady(int32_t sweep, int32_t delta, uint32_t limit) {
    constexpr int64_t low = 65536;
    constexpr int64_t high = 0xFF0000;
    const int64_t first = int64_t(sweep) + delta;
    if (first < low || first > high) return 0;
    if (delta == 0) return limit;
    int64_t n = delta > 0 ? (high - sweep) / delta : (int64_t(sweep) - low) / -int64_t(delta);
    return n < int64_t(limit) ? uint32_t(n) : limit;
}

// Any channel, frame by frame in the full order: second position, main position,
// interpolation, the flags' effects, volume, declick, panning and echo send. F is the channel's
// flag bits, so that each combination gets its own loop; the fields live in locals meanwhile.
template <uint32_t F>
void channel_mix_full(Channel& ch, MixerScratch& scratch, bool first, uint32_t frames) {
    int32_t* const mix = scratch.mix;
    int32_t* const mix_send = scratch.send;
    int16_t* const span_values = scratch.span_values;
    int32_t* const span_effects = scratch.span_effects;
    constexpr bool kFilter = (F & FLAG_FILTER) != 0;
    constexpr bool kSweep = kFilter && (F & FLAG_SWEEP) != 0;
    constexpr bool kLfo = kFilter && (F & FLAG_LFO) != 0;
    constexpr bool kSmooth = (F & FLAG_SMOOTH) != 0;
    constexpr bool kGlide = (F & FLAG_GLIDE) != 0;
    constexpr bool kDrive = (F & FLAG_DRIVE) != 0;
    // Values after the effects may leave 16 bits only through the filter or a smoothing whose
    // previous value came from elsewhere; the drive's limit brings them back.
    constexpr bool kWide = (kFilter || kSmooth) && !kDrive;
    const bool reset_drive = first && ch.flags != 0;
    const bool looping = ch.loop_length > 2;
    const uint32_t end = ch.end;
    const uint32_t loop_length = ch.loop_length;
    const uint32_t length = ch.length;
    const uint32_t shift = ch.lfo_shift & 255;
    const int32_t volume = ch.volume;
    const int32_t pan_left = ch.pan_left;
    const int32_t pan_right = ch.pan_right;
    const int32_t echo_send = int32_t(ch.echo_send);
    const int32_t pan_sum = pan_left + pan_right;  // pan_left × v + pan_right × v in one product
    const int32_t ramp_from = ch.ramp_from;
    const int32_t cutoff = ch.cutoff;
    const int32_t sweep_rate = ch.sweep_rate;
    const uint32_t lfo_speed = ch.lfo_speed;
    const uint32_t glide_target = ch.glide_target;
    const uint32_t glide_rate = uint32_t(ch.glide_rate);
    const uint32_t step2 = ch.step2;
    const int8_t* data = ch.data;
    const int32_t tail = data != nullptr ? tail_value(ch) : 0;
    uint32_t pos = ch.pos;
    uint32_t pos2 = ch.pos2;
    uint32_t step = ch.step;
    int32_t ramp = ch.ramp;
    int32_t last = ch.last_out;
    int32_t filter_state = ch.filter_state;
    int32_t sweep = ch.sweep;
    int32_t sweep_delta = ch.sweep_delta;
    uint32_t lfo_phase = ch.lfo_phase;
    int32_t smooth_prev = ch.smooth_prev;
    int32_t drive = ch.drive;

    // The flags' effects on one interpolated value, in their order.
    // kTurn: the sweep may leave its bounds in this frame, so they are tested.
    auto effects = [&](int32_t s, auto turn) {
        if (kFilter) {
            int32_t k = cutoff;
            if (kSweep) {
                sweep += sweep_delta;
                // Both bounds in one unsigned comparison: outside 65536..0xFF0000 the sweep turns.
                if (decltype(turn)::value && uint32_t(sweep) - 65536u > 0xFF0000u - 65536u)
                    sweep_delta = sweep < 65536 ? sweep_rate : -sweep_rate;
                k = sweep >> 16;
            }
            int32_t e = wrap_sub(filter_state, wrap_mul(s, 256));
            int32_t y = wrap_sub(filter_state, wrap_mul(e, k) >> 8);
            filter_state = y;
            if (kLfo) {
                lfo_phase += lfo_speed;
                int32_t w = g_lfo_shape[(lfo_phase >> 16) & 255];
                int32_t shaped = shift < 31 ? (w >> shift) : (w < 0 ? -1 : 0);
                y = wrap_add(y, wrap_mul(shaped, e) >> 7);
            }
            s = y >> 8;
        }
        if (kSmooth) {
            int32_t d = wrap_sub(smooth_prev, s);
            if (uint32_t(d) + 32 > 64) s = wrap_add(s, smooth_prev) >> 1;  // |d| > 32
            smooth_prev = s;
        }
        if (kGlide) step = glide_step(step, glide_target, glide_rate);  // applies from the next frame
        if (kDrive) {
            drive = wrap_add(drive, s);
            drive = drive < -64 ? -64 : (drive > 64 ? 64 : drive);
            s = drive;
        }
        return s;
    };
    // Panning into the sums, and the echo send.
    auto add = [&](uint32_t j, int32_t v) {
        mix[2 * j] = wrap_add(mix[2 * j], wrap_mul(pan_left, v));
        mix[2 * j + 1] = wrap_add(mix[2 * j + 1], wrap_mul(pan_right, v));
        if (echo_send != 0)
            mix_send[j] = wrap_add(mix_send[j], wrap_mul(wrap_mul(pan_sum, v) >> 6, echo_send) >> 5);
    };

    const uint64_t inner = inner_limit(end);
    for (uint32_t j = 0; j < frames; ++j) {
        if ((!kGlide || step == glide_target) && step2 == 0 && ramp <= 0 && data != nullptr &&
            uint64_t(pos) + step < inner) {
            // A run of frames without end test or declick, at a step that stays (a glide that
            // has reached its target leaves it): the interpolation first, for all of them at
            // once, then the effects frame by frame.
            uint32_t span = inner_frames(pos, step, inner, frames - j);
            interpolate_span(data, pos, step, span, span_values);
            pos += step * span;
            auto run = [&](auto reset) {
                uint32_t k = 0;
                if constexpr (!kSweep) {
#pragma GCC unroll 4
                    for (; k < span; ++k) {
                        if (decltype(reset)::value) drive = 0;
                        span_effects[k] = effects(span_values[k], std::false_type{});
                    }
                    return;
                }
                while (true) {
                    // Frames whose sweep stays inside its bounds need no turn test.
                    uint32_t steady = sweep_steady(sweep, sweep_delta, span - k);
#pragma GCC unroll 4
                    for (uint32_t steady_end = k + steady; k < steady_end; ++k) {
                        if (decltype(reset)::value) drive = 0;
                        span_effects[k] = effects(span_values[k], std::false_type{});
                    }
                    if (k == span) break;
                    if (decltype(reset)::value) drive = 0;
                    span_effects[k] = effects(span_values[k], std::true_type{});
                    if (++k == span) break;
                }
            };
            if (reset_drive) run(std::true_type{});
            else run(std::false_type{});
            last = wrap_mul(volume, span_effects[span - 1]);
            add_span<kWide>(span_effects, span, volume, pan_left, pan_right, echo_send, mix + 2 * j,
                              mix_send + j);
            j += span - 1;
            continue;
        }
        if (kGlide && step2 == 0 && ramp <= 0 && data != nullptr && uint64_t(pos) + step < inner) {
            // A run of frames without end test or declick while the glide moves the step: one
            // frame at a time up to the first position near the end.
            uint32_t k = 0;
            for (const uint32_t safe = glide_inner_frames(pos, step, glide_target, int32_t(glide_rate), inner, frames - j); k < safe; ++k) {
                pos += step;
                if (reset_drive) drive = 0;
                span_effects[k] = effects(interpolate(data, pos), std::true_type{});
            }
            while (j + k < frames && uint64_t(pos) + step < inner) {
                pos += step;
                if (reset_drive) drive = 0;
                span_effects[k++] = effects(interpolate(data, pos), std::true_type{});
            }
            last = wrap_mul(volume, span_effects[k - 1]);
            add_span<kWide>(span_effects, k, volume, pan_left, pan_right, echo_send, mix + 2 * j,
                              mix_send + j);
            j += k - 1;
            continue;
        }
        if (reset_drive) drive = 0;
        if (data == nullptr) break;  // silent from here; later frames would only clear drive

        if (step2 != 0) {
            pos2 += step2;
            if ((pos2 >> 16) >= end) {
                if (looping) {
                    pos2 -= loop_length << 16;
                } else {
                    pos2 = length << 16;
                    data = nullptr;
                    continue;
                }
            }
        }

        pos += step;
        uint32_t i = pos >> 16;
        bool wrapped = false;
        if (i >= end) {
            if (!looping) {
                pos = length << 16;
                if (step2 == 0) data = nullptr;
                last = 0;
                continue;
            }
            pos = loop_back(pos, i, end, loop_length);
            i = pos >> 16;
            wrapped = true;
        }
        int32_t s = interpolate_at(data, i, int32_t(pos & 0xFFFF), end, wrapped, tail);

        s = effects(s, std::true_type{});

        int32_t v = wrap_mul(volume, s);
        if (ramp > 0) {
            v = declick(v, ramp, ramp_from);
            ramp -= 4;
        }
        last = v;
        add(j, v);
    }

    ch.data = data;
    ch.pos = pos;
    ch.pos2 = pos2;
    ch.step = step;
    ch.ramp = ramp;
    ch.last_out = last;
    ch.filter_state = filter_state;
    ch.sweep = sweep;
    ch.sweep_delta = sweep_delta;
    ch.lfo_phase = lfo_phase;
    ch.smooth_prev = smooth_prev;
    ch.drive = drive;
}

// The interpolated values of a channel's frames for the lanes, with the position steps, the
// loop and end tests and the glide of the frame procedure. Frames after a non-looping end have
// no value, so the values are always the first `lane.active` frames; a channel with a second
// position comes here only with a looping sample, which never ends.
template <bool kGlide>
void channel_values(Channel& ch, uint32_t frames, int32_t* values, int32_t* waves, MixerLane& lane) {
    const bool looping = ch.loop_length > 2;
    const uint32_t end = ch.end;
    const uint32_t loop_length = ch.loop_length;
    const uint32_t glide_target = ch.glide_target;
    const uint32_t glide_rate = uint32_t(ch.glide_rate);
    const uint32_t step2 = ch.step2;
    const int8_t* data = ch.data;
    const int32_t tail = data != nullptr ? tail_value(ch) : 0;
    uint32_t pos = ch.pos;
    uint32_t pos2 = ch.pos2;
    uint32_t step = ch.step;
    bool ended = false;
    auto glide = [&] { step = glide_step(step, glide_target, glide_rate); };
    const uint64_t inner = inner_limit(end);
    uint32_t n = 0;
    while (n < frames && data != nullptr) {
        if (step2 == 0 && uint64_t(pos) + step < inner) {
            if (!kGlide || step == glide_target) {
                // A run at a step that stays, without end test.
                uint32_t span = inner_frames(pos, step, inner, frames - n);
                mixer_lanes_interpolate(data, pos, step, span, end, values + n);
                pos += step * span;
                n += span;
                continue;
            }
            // The glide moves the step: frames that stay before the last byte need no end test.
            const uint32_t safe = glide_inner_frames(pos, step, glide_target, int32_t(glide_rate), inner, frames - n);
            for (uint32_t k = 0; k < safe; ++k) {
                pos += step;
                values[n++] = interpolate(data, pos);
                glide();
            }
            while (n < frames && uint64_t(pos) + step < inner) {
                pos += step;
                values[n++] = interpolate(data, pos);
                glide();
            }
            continue;
        }
        if (step2 != 0) {  // looping here
            pos2 += step2;
            if ((pos2 >> 16) >= end) pos2 -= loop_length << 16;
        }
        pos += step;
        uint32_t i = pos >> 16;
        bool wrapped = false;
        if (i >= end) {
            if (!looping) {  // and without a second position
                pos = uint32_t(ch.length) << 16;
                data = nullptr;
                ended = true;
                break;
            }
            pos = loop_back(pos, i, end, loop_length);
            i = pos >> 16;
            wrapped = true;
        }
        values[n++] = interpolate_at(data, i, int32_t(pos & 0xFFFF), end, wrapped, tail);
        if (kGlide) glide();
    }
    ch.data = data;
    ch.pos = pos;
    ch.pos2 = pos2;
    ch.step = step;
    lane.active = n;
    lane.ended = ended;

    if ((ch.flags & FLAG_FILTER) && (ch.flags & FLAG_LFO)) {
        // The LFO's wave values of the same frames (a shift of 31 or more leaves the sign).
        const uint32_t shift = (ch.lfo_shift & 255) < 31 ? (ch.lfo_shift & 255) : 31;
        const uint32_t speed = ch.lfo_speed;
        uint32_t phase = ch.lfo_phase;
        for (uint32_t k = 0; k < n; ++k) {
            phase += speed;
            waves[k] = int32_t(g_lfo_shape[(phase >> 16) & 255]) >> shift;
        }
        ch.lfo_phase = phase;
    }
}

using ChannelMix = void (*)(Channel&, MixerScratch&, bool, uint32_t);

template <uint32_t... F>
constexpr std::array<ChannelMix, sizeof...(F)> channel_mix_table(std::integer_sequence<uint32_t, F...>) {
    return {&channel_mix_full<F>...};
}

// One loop for each combination of the six flag bits.
constexpr std::array<ChannelMix, 64> k_channel_mix = channel_mix_table(std::make_integer_sequence<uint32_t, 64>{});

// Mixes `frames` frames (at most one chunk) into out, M being the master volume.
void mixer_mix_chunk(Player* player, uint32_t channels, Echo& echo, int32_t master, int16_t* out,
                     uint32_t frames) {
    MixerScratch& scratch = player->scratch;
    std::memset(scratch.mix, 0, 2 * frames * sizeof(int32_t));
    std::memset(scratch.send, 0, frames * sizeof(int32_t));
    // Unheard channels mix with no gain and no send for this chunk; the ticks see their own.
    struct Gains {
        uint16_t left, right;
        uint32_t send;
    } heard_gains[CHANNEL_MAX];
    const uint32_t unheard = player->unheard;
    for (uint32_t k = 0; unheard != 0 && k < channels; ++k) {
        if (((unheard >> k) & 1) == 0) continue;
        Channel& ch = player->channels[k];
        heard_gains[k] = {ch.pan_left, ch.pan_right, ch.echo_send};
        ch.pan_left = ch.pan_right = 0;
        ch.echo_send = 0;
    }
    bool sending = false;
    const bool use_lanes = !player->lanes_off && mixer_lanes_available();
    MixerLane lanes[MIXER_LANES];
    uint32_t lane_count = 0;
    for (uint32_t k = 0; k < channels; ++k) {
        Channel& ch = player->channels[k];
        bool first = k == 0;
        if (ch.data != nullptr && ch.echo_send != 0) sending = true;
        if (ch.flags == 0 && ch.step2 == 0) {
            if (ch.data == nullptr) continue;
            if (ch.echo_send != 0) channel_mix_plain<true>(ch, scratch, frames, use_lanes);
            else channel_mix_plain<false>(ch, scratch, frames, use_lanes);
        } else if (use_lanes && (ch.step2 == 0 || ch.loop_length > 2)) {
            // Positions and values now, the effects later for up to eight channels at once.
            MixerLane& lane = lanes[lane_count];
            lane.ch = &ch;
            lane.reset_drive = first && ch.flags != 0;
            int32_t* values = scratch.lane_values + lane_count * MIXER_LANE_STRIDE;
            int32_t* waves = scratch.lane_waves + lane_count * MIXER_LANE_STRIDE;
            if (ch.flags & FLAG_GLIDE) channel_values<true>(ch, frames, values, waves, lane);
            else channel_values<false>(ch, frames, values, waves, lane);
            if (lane.active == 0) {
                // Silent all through: only what the passing frames do to the state.
                if (lane.reset_drive) ch.drive = 0;
                if (lane.ended) ch.last_out = 0;
                continue;
            }
            if (++lane_count == MIXER_LANES) {
                mixer_lanes_mix(lanes, lane_count, frames, scratch.lane_values, scratch.lane_waves, scratch.mix,
                            scratch.send);
                lane_count = 0;
            }
        } else {
            k_channel_mix[ch.flags & 63](ch, scratch, first, frames);
        }
    }
    if (lane_count != 0)
        mixer_lanes_mix(lanes, lane_count, frames, scratch.lane_values, scratch.lane_waves, scratch.mix,
                            scratch.send);

    const bool echoing = echo_run(player->echo, echo, scratch.send, sending, scratch.echo_out, frames);
    mix_output(out, 2 * frames, scratch.mix, master, echoing ? scratch.echo_out : nullptr);
    for (uint32_t k = 0; unheard != 0 && k < channels; ++k) {
        if (((unheard >> k) & 1) == 0) continue;
        Channel& ch = player->channels[k];
        ch.pan_left = heard_gains[k].left;
        ch.pan_right = heard_gains[k].right;
        ch.echo_send = heard_gains[k].send;
    }
}

// One block of at most 65535 frames.
void mixer_block(Player* player, int16_t* out, uint32_t n) {
    bool stop = false;
    if (player->state.load(std::memory_order_acquire) == 2 && player->module.extended != nullptr) {
        extended_render(player, out, n, &stop);
    } else if (player->state.load(std::memory_order_acquire) == 2) {
        uint32_t channels = player->channel_count;
        if (channels > CHANNEL_MAX) channels = CHANNEL_MAX;
        const int32_t master = player->master_volume;
        Echo echo;
        echo.level = int32_t(player->echo_level);
        // The line must hold the delay and leave room for the 34-frame input offset.
        uint32_t length = uint32_t(player->tick_len >> 8) * player->echo_delay;
        if (length < 64) length = 64;
        if (length > 2 * ECHO_VALUES) length = 2 * ECHO_VALUES;
        echo.length = length;
        // Read as it stands: a position left at or past a length that a tempo rise has just
        // shortened comes back by one length per frame.
        echo.pos = player->echo_pos;

        uint32_t done = 0;
        while (done < n) {
            int64_t c = (int64_t(player->tick_len) - player->tick_pos) / 256 + 1;
            if (c < 0) c = 0;
            if (player->event_frames > 0 && c > player->event_frames) c = player->event_frames;
            if (c > n - done) c = n - done;
            uint32_t run = uint32_t(c);
            for (uint32_t start = 0; start < run; start += k_chunk) {
                uint32_t frames = run - start < k_chunk ? run - start : k_chunk;
                mixer_mix_chunk(player, channels, echo, master, out + 2 * (done + start), frames);
            }
            done += run;
            player->tick_pos += int32_t(run * 256);
            // An event of the classic pattern engine between two ticks.
            if (player->event_frames > 0 && (player->event_frames -= int32_t(run)) == 0)
                classic_event(player, channels);
            if (player->tick_pos > player->tick_len) {
                player->tick_pos -= player->tick_len;
                if (player->module.classic) classic_tick(player, channels, &stop);
                else channels_tick(player, channels, &stop);
            }
        }
        player->echo_pos = echo.pos;
    }

    int32_t fade = player->fade.load(std::memory_order_relaxed);
    if (fade > 0) {
        uint32_t j = 0;
        for (; j < n && fade > 0; ++j) {
            int32_t gain = fade >> 3;
            out[2 * j] = int16_t((out[2 * j] * gain) >> 16);
            out[2 * j + 1] = int16_t((out[2 * j + 1] * gain) >> 16);
            fade -= 20;
        }
        if (fade <= 0) {
            fade = 0;
            stop = true;
            std::memset(out + 2 * j, 0, (n - j) * 2 * sizeof(int16_t));
        }
        player->fade.store(fade, std::memory_order_relaxed);
    }

    for (uint32_t m = 0; m < PLAYER_SCOPE_SIZE && 4 * m < n; ++m) {
        player->scope_prev[m].store(player->scope[m].load(std::memory_order_relaxed),
                                    std::memory_order_relaxed);
        int32_t mono = (out[8 * m] + out[8 * m + 1]) / 2;
        player->scope[m].store(int8_t(mono >> 8), std::memory_order_relaxed);
    }

    // The end of a song or a fade becomes visible only now that the block is finished.
    if (stop) player->state.store(0, std::memory_order_release);
}

}  // namespace

void mixer_render(Player* player, int16_t* out, uint32_t n) {
    while (n > 0) {
        uint32_t block = n < k_block_max ? n : k_block_max;
        mixer_block(player, out, block);
        out += 2 * block;
        n -= block;
    }
}

bool mixer_use_lanes(Player* player, bool on) {
    player->lanes_off = !on;
    return on && mixer_lanes_available();
}

// echo.cpp -- the echo delay line: one value for every two frames, fed by the channels' sends 34
// frames behind the write position, fed back from the next value, heard at once on the left and
// 32 frames later on the right.
#include "music/echo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void echo_clear(EchoLine* line) {
    for (int16_t& v : line->values) v = 0;
    line->zero = true;
    line->saturated = false;
}

namespace {

inline int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// A sum as the line stores it, noting in *clipped when it had to be clipped.
inline int32_t clip(int32_t v, bool* clipped) {
    const int32_t s = echo_saturate(v);
    *clipped |= s != v;
    return s;
}

}  // namespace

bool echo_run(EchoLine& echo_line, Echo& echo, const int32_t* send_in, bool sending, int32_t* out, uint32_t frames) {
    const uint32_t x = echo.length;
    uint32_t p = echo.pos;
    if (!sending && echo_line.zero) {
        // An all-zero delay line with nothing sent stays zero and adds nothing.
        if (p < x) {
            p = (p + frames) % x;
        } else {
            for (uint32_t j = 0; j < frames; ++j) {
                p += 1;
                if (p >= x) p -= x;
            }
        }
        echo.pos = p;
        return false;
    }
    echo_line.zero = false;

    // The delay line holds one value per two frames.
    int16_t* line = echo_line.values;
    const int32_t level = echo.level;
    bool clipped = false;
    auto echo_frame = [&](uint32_t j) {
        uint32_t q = p >= 34 ? p - 34 : p + x - 34;
        if ((q & 1) == 0) line[q >> 1] = int16_t(clip(wrap_add(line[q >> 1], send_in[j]), &clipped));
        if ((p & 1) == 0) {
            uint32_t r = p + 2;
            if (r >= x) r -= x;
            line[p >> 1] = int16_t(clip(((line[r >> 1] + line[p >> 1]) * level) >> 8, &clipped));
        }
        uint32_t r = p >= 32 ? p - 32 : p + x - 32;
        out[2 * j] = 2 * line[p >> 1];
        out[2 * j + 1] = 2 * line[r >> 1];
        p += 1;
        if (p >= x) p -= x;
    };
    uint32_t j = 0;
    if ((x & 1) == 0 && p < x) {
        // With an even length the frames pair up: the even frame sends and feeds back, the odd
        // one after it reads the same two values of the line.
        if (p & 1) echo_frame(j++);
        while (j + 2 <= frames) {
            // Pairs whose indices need no wrap (p - 34 ≥ 0 and p + 2 < X) in a straight run,
            // the others one by one.
            if (p < 34 || p + 2 >= x) {
                uint32_t q = p >= 34 ? p - 34 : p + x - 34;
                line[q >> 1] = int16_t(clip(wrap_add(line[q >> 1], send_in[j]), &clipped));
                uint32_t r = p + 2;
                if (r >= x) r -= x;
                int32_t now = clip(((line[r >> 1] + line[p >> 1]) * level) >> 8, &clipped);
                line[p >> 1] = int16_t(now);
                uint32_t back = p >= 32 ? p - 32 : p + x - 32;
                int32_t later = line[back >> 1];
                out[2 * j] = 2 * now;
                out[2 * j + 1] = 2 * later;
                out[2 * j + 2] = 2 * now;
                out[2 * j + 3] = 2 * later;
                p += 2;
                if (p >= x) p -= x;
                j += 2;
                continue;
            }
            uint32_t pairs = (x - p) / 2 - 1;
            if (pairs > (frames - j) / 2) pairs = (frames - j) / 2;
            int16_t* at = line + (p >> 1);
            const int32_t* send = send_in + j;
            int32_t* echo_out = out + 2 * j;
            const int32_t* send_end = send + 2 * pairs;
#if defined(__SSE2__)
            if (level == int16_t(level)) {
                // Eight pairs at a time. A pair reads the line's old values at and after its
                // own place, the value fed back 16 places before (read before the sends of
                // the same eight pairs land there) and adds its send 17 places before.
                const __m128i lv = _mm_set1_epi16(int16_t(level));
                const __m128i low = _mm_set1_epi16(-32765);
                const __m128i high = _mm_set1_epi16(32765);
                // Lanes clipped so far: beyond the line's range before the clamp.
                __m128i over = _mm_setzero_si128();
                auto clamp = [&](__m128i v) {
                    over = _mm_or_si128(over, _mm_or_si128(_mm_cmpgt_epi16(v, high), _mm_cmplt_epi16(v, low)));
                    return _mm_min_epi16(_mm_max_epi16(v, low), high);
                };
                auto widen = [](__m128i v, __m128i w) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, w), 16); };
                for (; send + 16 <= send_end; send += 16, at += 8, echo_out += 32) {
                    __m128i later = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 16));
                    // The even frames' sends.
                    auto evens = [](const int32_t* s) {
                        __m128i a = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), 0x08);
                        __m128i b = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4)), 0x08);
                        return _mm_unpacklo_epi64(a, b);
                    };
                    __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 17));
                    __m128i sum_lo = _mm_add_epi32(widen(old, old), evens(send));
                    __m128i sum_hi = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(old, old), 16), evens(send + 8));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at - 17), clamp(_mm_packs_epi32(sum_lo, sum_hi)));
                    __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
                    __m128i fed_lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cur, next), lv), 8);
                    __m128i fed_hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cur, next), lv), 8);
                    __m128i now = clamp(_mm_packs_epi32(fed_lo, fed_hi));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), now);
                    // Each pair's two frames: 2 × now, 2 × later, twice.
                    __m128i halves[2] = {_mm_unpacklo_epi16(now, later), _mm_unpackhi_epi16(now, later)};
                    for (int h = 0; h < 2; ++h) {
                        __m128i w0 = _mm_slli_epi32(widen(halves[h], halves[h]), 1);
                        __m128i w1 = _mm_slli_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(halves[h], halves[h]), 16), 1);
                        __m128i* o = reinterpret_cast<__m128i*>(echo_out + 16 * h);
                        _mm_storeu_si128(o, _mm_unpacklo_epi64(w0, w0));
                        _mm_storeu_si128(o + 1, _mm_unpackhi_epi64(w0, w0));
                        _mm_storeu_si128(o + 2, _mm_unpacklo_epi64(w1, w1));
                        _mm_storeu_si128(o + 3, _mm_unpackhi_epi64(w1, w1));
                    }
                }
                clipped |= _mm_movemask_epi8(over) != 0;
            }
#endif
            for (; send != send_end; send += 2) {
                at[-17] = int16_t(clip(wrap_add(at[-17], send[0]), &clipped));
                int32_t now = clip(((at[1] + at[0]) * level) >> 8, &clipped);
                at[0] = int16_t(now);
                int32_t later = at[-16];
                echo_out[0] = 2 * now;
                echo_out[1] = 2 * later;
                echo_out[2] = 2 * now;
                echo_out[3] = 2 * later;
                echo_out += 4;
                ++at;
            }
            p += 2 * pairs;
            j += 2 * pairs;
        }
    }
    for (; j < frames; ++j) echo_frame(j);
    echo.pos = p;
    if (clipped) echo_line.saturated = true;
    return true;
}


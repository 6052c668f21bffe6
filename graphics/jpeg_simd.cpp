// jpeg_simd.cpp -- the block transform with level shift and the colour conversion of whole rows
// (and of row pairs that share chroma) in SSE2, with AVX2 and SSSE3 forms chosen at run time, bit
// for bit the same as the scalar jpeg_idct, jpeg_sample and jpeg_ycc_to_rgb (the tests hold them
// together); other targets use the scalar code.
#include "graphics/jpeg.h"

#ifdef __SSE2__
#include <immintrin.h>
#endif

bool g_jpeg_sse2_only = false;

#ifdef __SSE2__

namespace {

// (a x k) modulo 2^32, shifted right by 9 with sign, per 32-bit lane.
inline __m128i jpeg_mul9(__m128i a, int k) {
    const __m128i kk = _mm_set1_epi32(k);
    __m128i even = _mm_mul_epu32(a, kk);
    __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), kk);
    __m128i p = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                   _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    return _mm_srai_epi32(p, 9);
}

// The one-dimensional transform on x[0..7], four lanes at a time.
inline void jpeg_idct_1d(__m128i* x) {
    const __m128i t10 = _mm_add_epi32(x[0], x[4]), t11 = _mm_sub_epi32(x[0], x[4]);
    const __m128i t13 = _mm_add_epi32(x[2], x[6]);
    const __m128i t12 = _mm_sub_epi32(jpeg_mul9(_mm_sub_epi32(x[2], x[6]), 724), t13);
    const __m128i a0 = _mm_add_epi32(t10, t13), a3 = _mm_sub_epi32(t10, t13);
    const __m128i a1 = _mm_add_epi32(t11, t12), a2 = _mm_sub_epi32(t11, t12);
    const __m128i z13 = _mm_add_epi32(x[5], x[3]), z10 = _mm_sub_epi32(x[5], x[3]);
    const __m128i z11 = _mm_add_epi32(x[1], x[7]), z12 = _mm_sub_epi32(x[1], x[7]);
    const __m128i b7 = _mm_add_epi32(z11, z13);
    const __m128i z5 = jpeg_mul9(_mm_add_epi32(z10, z12), 946);
    const __m128i b6 = _mm_sub_epi32(_mm_sub_epi32(z5, jpeg_mul9(z10, 1337)), b7);
    const __m128i b5 = _mm_sub_epi32(jpeg_mul9(_mm_sub_epi32(z11, z13), 724), b6);
    const __m128i b4 = _mm_add_epi32(_mm_sub_epi32(jpeg_mul9(z12, 554), z5), b5);
    x[0] = _mm_add_epi32(a0, b7);
    x[7] = _mm_sub_epi32(a0, b7);
    x[1] = _mm_add_epi32(a1, b6);
    x[6] = _mm_sub_epi32(a1, b6);
    x[2] = _mm_add_epi32(a2, b5);
    x[5] = _mm_sub_epi32(a2, b5);
    x[4] = _mm_add_epi32(a3, b4);
    x[3] = _mm_sub_epi32(a3, b4);
}

inline void jpeg_transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

// lo[r] holds columns 0..3 of row r, hi[r] columns 4..7.
inline void jpeg_transpose8(__m128i* lo, __m128i* hi) {
    jpeg_transpose4(lo[0], lo[1], lo[2], lo[3]);
    jpeg_transpose4(hi[0], hi[1], hi[2], hi[3]);
    jpeg_transpose4(lo[4], lo[5], lo[6], lo[7]);
    jpeg_transpose4(hi[4], hi[5], hi[6], hi[7]);
    for (int i = 0; i < 4; ++i) {
        __m128i t = hi[i];
        hi[i] = lo[4 + i];
        lo[4 + i] = t;
    }
}

}  // namespace

namespace {

// Zeroes 64 values with vector stores written out one by one (a loop of them would become a
// string store, slow for so few bytes).
inline void jpeg_clear_sse2(int32_t* w) {
    const __m128i z = _mm_setzero_si128();
    __m128i* p = reinterpret_cast<__m128i*>(w);
    _mm_storeu_si128(p + 0, z);
    _mm_storeu_si128(p + 1, z);
    _mm_storeu_si128(p + 2, z);
    _mm_storeu_si128(p + 3, z);
    _mm_storeu_si128(p + 4, z);
    _mm_storeu_si128(p + 5, z);
    _mm_storeu_si128(p + 6, z);
    _mm_storeu_si128(p + 7, z);
    _mm_storeu_si128(p + 8, z);
    _mm_storeu_si128(p + 9, z);
    _mm_storeu_si128(p + 10, z);
    _mm_storeu_si128(p + 11, z);
    _mm_storeu_si128(p + 12, z);
    _mm_storeu_si128(p + 13, z);
    _mm_storeu_si128(p + 14, z);
    _mm_storeu_si128(p + 15, z);
}

__attribute__((target("avx2"))) inline void jpeg_clear_avx2(int32_t* w) {
    const __m256i z = _mm256_setzero_si256();
    __m256i* p = reinterpret_cast<__m256i*>(w);
    _mm256_storeu_si256(p + 0, z);
    _mm256_storeu_si256(p + 1, z);
    _mm256_storeu_si256(p + 2, z);
    _mm256_storeu_si256(p + 3, z);
    _mm256_storeu_si256(p + 4, z);
    _mm256_storeu_si256(p + 5, z);
    _mm256_storeu_si256(p + 6, z);
    _mm256_storeu_si256(p + 7, z);
}

// kClear: w is zeroed once read (the scan's block, which is not const).
template <bool kClear>
void jpeg_idct_sse2(const int32_t* w, uint8_t* out, int stride) {
    // The loads written out: a loop of them would be taken for a block copy through memory.
    const __m128i* p = reinterpret_cast<const __m128i*>(w);
    __m128i lo[8] = {_mm_loadu_si128(p + 0), _mm_loadu_si128(p + 2), _mm_loadu_si128(p + 4), _mm_loadu_si128(p + 6),
                     _mm_loadu_si128(p + 8), _mm_loadu_si128(p + 10), _mm_loadu_si128(p + 12), _mm_loadu_si128(p + 14)};
    __m128i hi[8] = {_mm_loadu_si128(p + 1), _mm_loadu_si128(p + 3), _mm_loadu_si128(p + 5), _mm_loadu_si128(p + 7),
                     _mm_loadu_si128(p + 9), _mm_loadu_si128(p + 11), _mm_loadu_si128(p + 13), _mm_loadu_si128(p + 15)};
    if constexpr (kClear) jpeg_clear_sse2(const_cast<int32_t*>(w));
    jpeg_idct_1d(lo);
    jpeg_idct_1d(hi);
    jpeg_transpose8(lo, hi);
    jpeg_idct_1d(lo);
    jpeg_idct_1d(hi);
    jpeg_transpose8(lo, hi);
    // (value >> 12) + 128 clamped to 0..255; the saturations only ever meet values beyond that range.
    const __m128i bias = _mm_set1_epi16(128);
    for (int r = 0; r < 8; ++r) {
        __m128i s = _mm_packs_epi32(_mm_srai_epi32(lo[r], 12), _mm_srai_epi32(hi[r], 12));
        s = _mm_adds_epi16(s, bias);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * stride), _mm_packus_epi16(s, s));
    }
}

// The same with eight lanes: one register per row, pmulld for the products.
__attribute__((target("avx2"))) inline __m256i jpeg_mul9_avx2(__m256i a, int k) {
    return _mm256_srai_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(k)), 9);
}

__attribute__((target("avx2"))) inline void jpeg_idct_1d_avx2(__m256i* x) {
    const __m256i t10 = _mm256_add_epi32(x[0], x[4]), t11 = _mm256_sub_epi32(x[0], x[4]);
    const __m256i t13 = _mm256_add_epi32(x[2], x[6]);
    const __m256i t12 = _mm256_sub_epi32(jpeg_mul9_avx2(_mm256_sub_epi32(x[2], x[6]), 724), t13);
    const __m256i a0 = _mm256_add_epi32(t10, t13), a3 = _mm256_sub_epi32(t10, t13);
    const __m256i a1 = _mm256_add_epi32(t11, t12), a2 = _mm256_sub_epi32(t11, t12);
    const __m256i z13 = _mm256_add_epi32(x[5], x[3]), z10 = _mm256_sub_epi32(x[5], x[3]);
    const __m256i z11 = _mm256_add_epi32(x[1], x[7]), z12 = _mm256_sub_epi32(x[1], x[7]);
    const __m256i b7 = _mm256_add_epi32(z11, z13);
    const __m256i z5 = jpeg_mul9_avx2(_mm256_add_epi32(z10, z12), 946);
    const __m256i b6 = _mm256_sub_epi32(_mm256_sub_epi32(z5, jpeg_mul9_avx2(z10, 1337)), b7);
    const __m256i b5 = _mm256_sub_epi32(jpeg_mul9_avx2(_mm256_sub_epi32(z11, z13), 724), b6);
    const __m256i b4 = _mm256_add_epi32(_mm256_sub_epi32(jpeg_mul9_avx2(z12, 554), z5), b5);
    x[0] = _mm256_add_epi32(a0, b7);
    x[7] = _mm256_sub_epi32(a0, b7);
    x[1] = _mm256_add_epi32(a1, b6);
    x[6] = _mm256_sub_epi32(a1, b6);
    x[2] = _mm256_add_epi32(a2, b5);
    x[5] = _mm256_sub_epi32(a2, b5);
    x[4] = _mm256_add_epi32(a3, b4);
    x[3] = _mm256_sub_epi32(a3, b4);
}

__attribute__((target("avx2"))) inline void jpeg_transpose8_avx2(__m256i* r) {
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

template <bool kClear>
__attribute__((target("avx2"))) void jpeg_idct_avx2(const int32_t* w, uint8_t* out, int stride) {
    // The loads written out: a loop of them would be taken for a block copy through memory.
    const __m256i* in = reinterpret_cast<const __m256i*>(w);
    __m256i r[8] = {_mm256_loadu_si256(in + 0), _mm256_loadu_si256(in + 1), _mm256_loadu_si256(in + 2),
                    _mm256_loadu_si256(in + 3), _mm256_loadu_si256(in + 4), _mm256_loadu_si256(in + 5),
                    _mm256_loadu_si256(in + 6), _mm256_loadu_si256(in + 7)};
    if constexpr (kClear) jpeg_clear_avx2(const_cast<int32_t*>(w));
    jpeg_idct_1d_avx2(r);
    jpeg_transpose8_avx2(r);
    jpeg_idct_1d_avx2(r);
    // r[c] now holds column c, rows 0-7 in its lanes. Level shift and clamp as in the SSE2 form,
    // then transpose the bytes: the packs leave, per 128-bit half, columns 0-3 (a) or 4-7 (b)
    // of rows 0-3 (low half) or 4-7 (high half) at byte 4 x column + row.
    const __m256i bias = _mm256_set1_epi16(128);
    __m256i p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = _mm256_adds_epi16(_mm256_packs_epi32(_mm256_srai_epi32(r[2 * i], 12), _mm256_srai_epi32(r[2 * i + 1], 12)),
                                 bias);
    // Byte 4 x column + row to byte 4 x row + column.
    const __m256i rows = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                          0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i a = _mm256_shuffle_epi8(_mm256_packus_epi16(p[0], p[1]), rows);
    const __m256i b = _mm256_shuffle_epi8(_mm256_packus_epi16(p[2], p[3]), rows);
    // Rows 0, 1 | 4, 5 and rows 2, 3 | 6, 7, eight bytes each.
    const __m256i lo = _mm256_unpacklo_epi32(a, b), hi = _mm256_unpackhi_epi32(a, b);
    const __m128i q[4] = {_mm256_castsi256_si128(lo), _mm256_castsi256_si128(hi), _mm256_extracti128_si256(lo, 1),
                          _mm256_extracti128_si256(hi, 1)};
    for (int i = 0; i < 4; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (2 * i) * stride), q[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (2 * i + 1) * stride), _mm_unpackhi_epi64(q[i], q[i]));
    }
}

bool jpeg_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !g_jpeg_sse2_only;
}

bool jpeg_has_ssse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has && !g_jpeg_sse2_only;
}

}  // namespace

void jpeg_idct_samples(const int32_t* w, uint8_t* out, int stride) {
    if (jpeg_has_avx2())
        jpeg_idct_avx2<false>(w, out, stride);
    else
        jpeg_idct_sse2<false>(w, out, stride);
}

void jpeg_idct_samples_clear(int32_t* w, uint8_t* out, int stride) {
    if (jpeg_has_avx2())
        jpeg_idct_avx2<true>(w, out, stride);
    else
        jpeg_idct_sse2<true>(w, out, stride);
}

namespace {

// M(x, k) = (x k) >> 9 for |x| <= 128 as a high-half product: (x << 7) k >> 16 is the same floor.
inline __m128i jpeg_colour_term(__m128i x, short k) { return _mm_mulhi_epi16(_mm_slli_epi16(x, 7), _mm_set1_epi16(k)); }

// Keeps bytes 0-2, 4-6, 8-10 and 12-14 (four pixels of red, green, blue, pad) as 12 bytes.
inline __m128i jpeg_pack_pixels(__m128i x) {
    const __m128i m0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0);
    const __m128i m1 = _mm_setr_epi32(static_cast<int>(0xFF000000u), 0x0000FFFF, 0, 0);
    const __m128i m2 = _mm_setr_epi32(0, static_cast<int>(0xFFFF0000u), 0x000000FF, 0);
    const __m128i m3 = _mm_setr_epi32(0, 0, static_cast<int>(0xFFFFFF00u), 0);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(x, m0), _mm_and_si128(_mm_srli_si128(x, 1), m1)),
                        _mm_or_si128(_mm_and_si128(_mm_srli_si128(x, 2), m2), _mm_and_si128(_mm_srli_si128(x, 3), m3)));
}

// Red, green and blue of 16 pixels from 16 luma and 16 (or 8 spread over 16) chroma samples.
inline void jpeg_ycc_16(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, bool half, __m128i* R,
                        __m128i* G, __m128i* B) {
    const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128);
    const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    __m128i vb, vr;
    if (half) {
        vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
        vr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
        vb = _mm_unpacklo_epi8(vb, vb);
        vr = _mm_unpacklo_epi8(vr, vr);
    } else {
        vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
        vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
    }
    __m128i rgb[2][3];
    for (int h = 0; h < 2; ++h) {
        const __m128i yy = h ? _mm_unpackhi_epi8(vy, zero) : _mm_unpacklo_epi8(vy, zero);
        const __m128i b = _mm_sub_epi16(h ? _mm_unpackhi_epi8(vb, zero) : _mm_unpacklo_epi8(vb, zero), centre);
        const __m128i r = _mm_sub_epi16(h ? _mm_unpackhi_epi8(vr, zero) : _mm_unpacklo_epi8(vr, zero), centre);
        rgb[h][0] = _mm_add_epi16(yy, jpeg_colour_term(r, 717));
        rgb[h][1] = _mm_sub_epi16(_mm_sub_epi16(yy, jpeg_colour_term(r, 365)), jpeg_colour_term(b, 176));
        rgb[h][2] = _mm_add_epi16(yy, jpeg_colour_term(b, 907));
    }
    *R = _mm_packus_epi16(rgb[0][0], rgb[1][0]);
    *G = _mm_packus_epi16(rgb[0][1], rgb[1][1]);
    *B = _mm_packus_epi16(rgb[0][2], rgb[1][2]);
}

void jpeg_ycc_row_sse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, bool half, uint8_t* out, int width) {
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    // Each step stores 4 bytes past its 48, so it runs while two more pixels follow.
    for (; x + 18 <= width; x += 16) {
        __m128i R, G, B;
        jpeg_ycc_16(y + x, cb + (half ? x / 2 : x), cr + (half ? x / 2 : x), half, &R, &G, &B);
        const __m128i rg_lo = _mm_unpacklo_epi8(R, G), rg_hi = _mm_unpackhi_epi8(R, G);
        const __m128i bz_lo = _mm_unpacklo_epi8(B, zero), bz_hi = _mm_unpackhi_epi8(B, zero);
        uint8_t* o = out + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), jpeg_pack_pixels(_mm_unpacklo_epi16(rg_lo, bz_lo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), jpeg_pack_pixels(_mm_unpackhi_epi16(rg_lo, bz_lo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), jpeg_pack_pixels(_mm_unpacklo_epi16(rg_hi, bz_hi)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 36), jpeg_pack_pixels(_mm_unpackhi_epi16(rg_hi, bz_hi)));
    }
    for (; x < width; ++x) {
        const int c = half ? x / 2 : x;
        jpeg_ycc_pixel(y[x], cb[c], cr[c], out + 3 * x);
    }
}

// Byte shuffles that interleave 16 reds, greens and blues into 48 bytes: k_interleave[chunk][channel],
// written twice over, one for each 128-bit half of a 256-bit register (SSSE3 reads the first).
struct JpegInterleave {
    alignas(32) int8_t mask[3][3][32];
};

constexpr JpegInterleave jpeg_make_interleave() {
    JpegInterleave m{};
    for (int chunk = 0; chunk < 3; ++chunk)
        for (int ch = 0; ch < 3; ++ch)
            for (int j = 0; j < 32; ++j) {
                const int i = chunk * 16 + j % 16;
                m.mask[chunk][ch][j] = static_cast<int8_t>(i % 3 == ch ? i / 3 : -128);
            }
    return m;
}

constexpr JpegInterleave k_interleave = jpeg_make_interleave();

__attribute__((target("ssse3"))) void jpeg_ycc_row_ssse3(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                         bool half, uint8_t* out, int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i R, G, B;
        jpeg_ycc_16(y + x, cb + (half ? x / 2 : x), cr + (half ? x / 2 : x), half, &R, &G, &B);
        uint8_t* o = out + 3 * x;
        for (int chunk = 0; chunk < 3; ++chunk) {
            auto mask = [&](int ch) { return _mm_load_si128(reinterpret_cast<const __m128i*>(k_interleave.mask[chunk][ch])); };
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(R, mask(0)), _mm_shuffle_epi8(G, mask(1))),
                                           _mm_shuffle_epi8(B, mask(2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * chunk), v);
        }
    }
    for (; x < width; ++x) {
        const int c = half ? x / 2 : x;
        jpeg_ycc_pixel(y[x], cb[c], cr[c], out + 3 * x);
    }
}

// Two rows of 32 pixels that share 16 chroma samples each of blue and red: the chroma terms are
// formed once, for 16 lanes, and spread to pixel pairs. Each 128-bit half holds pixels 0-7 and
// 16-23 (lo) or 8-15 and 24-31 (hi), the order in which the 256-bit unpacks deliver luma.
__attribute__((target("avx2"))) void jpeg_ycc_pair_avx2(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb,
                                                        const uint8_t* cr, uint8_t* out0, uint8_t* out1, int width) {
    const __m256i zero = _mm256_setzero_si256(), centre = _mm256_set1_epi16(128);
    // The shuffles take their masks straight from memory: sixteen registers do not hold them all.
    const auto* m = reinterpret_cast<const __m256i(*)[3]>(k_interleave.mask);
    const __m256i k717 = _mm256_set1_epi16(717), k365 = _mm256_set1_epi16(365);
    const __m256i k176 = _mm256_set1_epi16(176), k907 = _mm256_set1_epi16(907);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i b = _mm256_slli_epi16(
            _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x / 2))), centre), 7);
        const __m256i r = _mm256_slli_epi16(
            _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x / 2))), centre), 7);
        // M(x, k) = (x k) >> 9 as a high-half product of x << 7; green's two terms summed (no
        // 16-bit sum here can overflow).
        const __m256i tr = _mm256_mulhi_epi16(r, k717), tb = _mm256_mulhi_epi16(b, k907);
        const __m256i tg = _mm256_add_epi16(_mm256_mulhi_epi16(r, k365), _mm256_mulhi_epi16(b, k176));
        // Chroma samples 0-15 sit in lanes 0-7 | 8-15; pixel pairs 0-7 | 16-23 take samples 0-3 |
        // 8-11 (unpacklo), pairs 8-15 | 24-31 samples 4-7 | 12-15 (unpackhi).
        const __m256i rlo = _mm256_unpacklo_epi16(tr, tr), rhi = _mm256_unpackhi_epi16(tr, tr);
        const __m256i glo = _mm256_unpacklo_epi16(tg, tg), ghi = _mm256_unpackhi_epi16(tg, tg);
        const __m256i blo = _mm256_unpacklo_epi16(tb, tb), bhi = _mm256_unpackhi_epi16(tb, tb);
        for (int row = 0; row < 2; ++row) {
            const __m256i vy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>((row ? y1 : y0) + x));
            const __m256i ylo = _mm256_unpacklo_epi8(vy, zero), yhi = _mm256_unpackhi_epi8(vy, zero);
            const __m256i R = _mm256_packus_epi16(_mm256_add_epi16(ylo, rlo), _mm256_add_epi16(yhi, rhi));
            const __m256i G = _mm256_packus_epi16(_mm256_sub_epi16(ylo, glo), _mm256_sub_epi16(yhi, ghi));
            const __m256i B = _mm256_packus_epi16(_mm256_add_epi16(ylo, blo), _mm256_add_epi16(yhi, bhi));
            __m256i v[3];
            for (int chunk = 0; chunk < 3; ++chunk)
                v[chunk] = _mm256_or_si256(
                    _mm256_or_si256(_mm256_shuffle_epi8(R, _mm256_load_si256(&m[chunk][0])),
                                    _mm256_shuffle_epi8(G, _mm256_load_si256(&m[chunk][1]))),
                    _mm256_shuffle_epi8(B, _mm256_load_si256(&m[chunk][2])));
            // Low halves are pixels 0-15 (bytes 0-47), high halves pixels 16-31 (bytes 48-95).
            __m256i* o = reinterpret_cast<__m256i*>((row ? out1 : out0) + 3 * x);
            _mm256_storeu_si256(o, _mm256_permute2x128_si256(v[0], v[1], 0x20));
            _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(v[2], v[0], 0x30));
            _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(v[1], v[2], 0x31));
        }
    }
    if (x < width) {
        jpeg_ycc_row_ssse3(y0 + x, cb + x / 2, cr + x / 2, true, out0 + 3 * x, width - x);
        jpeg_ycc_row_ssse3(y1 + x, cb + x / 2, cr + x / 2, true, out1 + 3 * x, width - x);
    }
}

}  // namespace

void jpeg_ycc_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, bool half, uint8_t* out, int width) {
    if (jpeg_has_ssse3())
        jpeg_ycc_row_ssse3(y, cb, cr, half, out, width);
    else
        jpeg_ycc_row_sse2(y, cb, cr, half, out, width);
}

void jpeg_ycc_row_pair(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, uint8_t* out0,
                       uint8_t* out1, int width) {
    if (jpeg_has_avx2() && jpeg_has_ssse3()) {
        jpeg_ycc_pair_avx2(y0, y1, cb, cr, out0, out1, width);
    } else {
        jpeg_ycc_row(y0, cb, cr, true, out0, width);
        jpeg_ycc_row(y1, cb, cr, true, out1, width);
    }
}

#else

void jpeg_idct_samples(const int32_t* w, uint8_t* out, int stride) {
    int32_t v[64];
    for (int i = 0; i < 64; ++i) v[i] = w[i];
    jpeg_idct(v);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) out[r * stride + c] = jpeg_sample(v[r * 8 + c]);
}

void jpeg_idct_samples_clear(int32_t* w, uint8_t* out, int stride) {
    jpeg_idct_samples(w, out, stride);
    for (int i = 0; i < 64; ++i) w[i] = 0;
}

void jpeg_ycc_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, bool half, uint8_t* out, int width) {
    for (int x = 0; x < width; ++x) {
        const int c = half ? x / 2 : x;
        jpeg_ycc_pixel(y[x], cb[c], cr[c], out + 3 * x);
    }
}

void jpeg_ycc_row_pair(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, uint8_t* out0,
                       uint8_t* out1, int width) {
    jpeg_ycc_row(y0, cb, cr, true, out0, width);
    jpeg_ycc_row(y1, cb, cr, true, out1, width);
}

#endif

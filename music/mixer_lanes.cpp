// mixer_lanes.cpp -- eight channels' flag effects side by side in AVX2 lanes. Every lane runs each
// effect that a channel of its group has, and a lane without it passes its value through; the
// arithmetic is the frame procedure's own (32-bit words that wrap, arithmetic shifts), so the
// output equals the channel-by-channel mix bit for bit. Only functions marked for AVX2 use it, and
// the mixer calls them only on a processor that has it.
#include "music/mixer_lanes.h"

#include <array>
#include <utility>

#include "music/channel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define LANES_FN __attribute__((target("avx2")))
#define LANES_INLINE inline __attribute__((target("avx2"), always_inline))

namespace {

// Effect state of the eight lanes, as the frames change it.
struct LaneState {
    __m256i filter;
    __m256i sweep;
    __m256i delta;
    __m256i prev;
    __m256i drive;
    __m256i ramp;
    __m256i last;
};

// What stays the same over the chunk: the channels' parameters, folded so that a lane without an
// effect passes its value through unchanged without a select, and the constants (kept here so
// that they are read from memory instead of built again in every frame).
struct LaneSetup {
    __m256i coefficient;  // the fixed filter coefficient; 256 without a filter: y = 256 × s
    __m256i sweep_on;     // all ones where the coefficient is swept
    __m256i rate;
    __m256i neg_rate;
    __m256i lfo_on;        // all ones where the LFO moves the filter
    __m256i smooth_limit;  // biased threshold of the smoothing; never passed without it
    __m256i keep_drive;    // zero where the drive starts from 0: cleared, or no drive
    __m256i drive_low;     // -64 and 64 with a drive, the whole range without
    __m256i drive_high;
    __m256i volume;
    __m256i ramp_from;
    __m256i pan_left;
    __m256i pan_right;
    __m256i pan_both;  // with four lanes: pan_left of lanes 0-3, then their pan_right
    __m256i pan_sum;
    __m256i send;
    __m256i active;  // frames with a value
    __m256i sweep_low;
    __m256i sweep_high;
    __m256i bias;
    __m256i c32;
    __m256i c255;
    __m256i c4;
};

LANES_INLINE __m256i set1(int32_t v) { return _mm256_set1_epi32(v); }
LANES_INLINE __m256i load(const int32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
LANES_INLINE void store(int32_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }

// Which effects a group of lanes runs (a group skips the work of those none of its lanes has),
// and whether only lanes 0-3 are in use.
constexpr uint32_t E_SWEEP = 1;
constexpr uint32_t E_LFO = 2;
constexpr uint32_t E_SMOOTH = 4;
constexpr uint32_t E_DRIVE = 8;
constexpr uint32_t E_FILTER = 16;
constexpr uint32_t E_HALF = 32;

// One frame of every lane: the effects in kE on the interpolated values s (with the LFO's shaped
// wave values), then volume and (kRamp) the declick. kMasked: lanes at or beyond their active
// frames keep their state and give 0 (frame is this frame's index). Returns the lanes' output
// values v.
template <bool kRamp, bool kMasked, uint32_t kE>
LANES_INLINE __m256i lanes_frame(LaneState& st, const LaneSetup& su, __m256i s, __m256i wave, __m256i frame) {
    constexpr bool kSweep = (kE & E_SWEEP) != 0;
    constexpr bool kLfo = (kE & E_LFO) != 0;
    constexpr bool kFilter = (kE & E_FILTER) != 0;
    constexpr bool kSmooth = (kE & E_SMOOTH) != 0;
    constexpr bool kDrive = (kE & E_DRIVE) != 0;
    // The sweep turns when it leaves 65536..0xFF0000; the coefficient is its high half.
    __m256i sweep = st.sweep;
    __m256i delta = st.delta;
    __m256i k = su.coefficient;
    if constexpr (kSweep) {
        sweep = _mm256_add_epi32(sweep, delta);
        __m256i low = _mm256_cmpgt_epi32(su.sweep_low, sweep);
        __m256i high = _mm256_cmpgt_epi32(sweep, su.sweep_high);
        delta = _mm256_blendv_epi8(_mm256_blendv_epi8(delta, su.neg_rate, high), su.rate, low);
        k = _mm256_blendv_epi8(k, _mm256_srai_epi32(sweep, 16), su.sweep_on);
    }
    // The filter, and the LFO on its error.
    __m256i filter = st.filter;
    if constexpr (kFilter) {
        __m256i e = _mm256_sub_epi32(filter, _mm256_slli_epi32(s, 8));
        filter = _mm256_sub_epi32(filter, _mm256_srai_epi32(_mm256_mullo_epi32(e, k), 8));
        __m256i y = filter;
        if constexpr (kLfo) {
            __m256i shaped = _mm256_and_si256(wave, su.lfo_on);
            y = _mm256_add_epi32(y, _mm256_srai_epi32(_mm256_mullo_epi32(shaped, e), 7));
        }
        s = _mm256_srai_epi32(y, 8);
    }

    // Smoothing: halfway to the previous value when they are more than 32 apart.
    __m256i smooth = s;
    if constexpr (kSmooth) {
        __m256i d = _mm256_add_epi32(_mm256_sub_epi32(st.prev, s), su.c32);
        __m256i far = _mm256_cmpgt_epi32(_mm256_xor_si256(d, su.bias), su.smooth_limit);
        smooth = _mm256_blendv_epi8(s, _mm256_srai_epi32(_mm256_add_epi32(s, st.prev), 1), far);
    }

    // Drive: a running sum kept within -64..64.
    __m256i drive = smooth;
    if constexpr (kDrive) {
        drive = _mm256_add_epi32(_mm256_and_si256(st.drive, su.keep_drive), smooth);
        drive = _mm256_min_epi32(_mm256_max_epi32(drive, su.drive_low), su.drive_high);
    }

    __m256i v = _mm256_mullo_epi32(su.volume, drive);
    __m256i ramp = st.ramp;
    if constexpr (kRamp) {
        __m256i ramping = _mm256_cmpgt_epi32(ramp, _mm256_setzero_si256());
        __m256i eased = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(su.c255, ramp), v),
                                         _mm256_mullo_epi32(su.ramp_from, ramp));
        v = _mm256_blendv_epi8(v, _mm256_srai_epi32(eased, 8), ramping);
        ramp = _mm256_sub_epi32(ramp, _mm256_and_si256(ramping, su.c4));
    }
    if constexpr (kMasked) {
        __m256i on = _mm256_cmpgt_epi32(su.active, frame);
        if constexpr (kSweep) {
            st.sweep = _mm256_blendv_epi8(st.sweep, sweep, on);
            st.delta = _mm256_blendv_epi8(st.delta, delta, on);
        }
        if constexpr (kFilter) st.filter = _mm256_blendv_epi8(st.filter, filter, on);
        if constexpr (kSmooth) st.prev = _mm256_blendv_epi8(st.prev, smooth, on);
        if constexpr (kDrive) st.drive = _mm256_blendv_epi8(st.drive, drive, on);
        st.ramp = _mm256_blendv_epi8(st.ramp, ramp, on);
        st.last = _mm256_blendv_epi8(st.last, v, on);
        return _mm256_and_si256(v, on);
    }
    st.sweep = sweep;
    st.delta = delta;
    st.filter = filter;
    if constexpr (kSmooth) st.prev = smooth;
    if constexpr (kDrive) st.drive = drive;
    st.ramp = ramp;
    st.last = v;
    return v;
}

// The sums over the lanes of eight frames' vectors: element j of the result is frame j's.
LANES_INLINE __m256i lanes_sum8(const __m256i* p) {
    __m256i a0 = _mm256_hadd_epi32(p[0], p[1]);
    __m256i a1 = _mm256_hadd_epi32(p[2], p[3]);
    __m256i a2 = _mm256_hadd_epi32(p[4], p[5]);
    __m256i a3 = _mm256_hadd_epi32(p[6], p[7]);
    __m256i b0 = _mm256_hadd_epi32(a0, a1);  // frames 0-3: lanes 0-3 below, lanes 4-7 above
    __m256i b1 = _mm256_hadd_epi32(a2, a3);  // frames 4-7
    return _mm256_add_epi32(_mm256_permute2x128_si256(b0, b1, 0x20), _mm256_permute2x128_si256(b0, b1, 0x31));
}

// Eight frames of eight lanes from per-lane rows: rows[c] holds lane c's frames, the result's
// element i frame i's lanes.
LANES_INLINE void transpose8(__m256i* r) {
    __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);  // frames 0 1 | 4 5 of lanes 0 and 1
    __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);  // frames 2 3 | 6 7
    __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
    __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
    __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    __m256i u0 = _mm256_unpacklo_epi64(t0, t2);  // frame 0 | 4 of lanes 0-3
    __m256i u1 = _mm256_unpackhi_epi64(t0, t2);  // frame 1 | 5
    __m256i u2 = _mm256_unpacklo_epi64(t1, t3);  // frame 2 | 6
    __m256i u3 = _mm256_unpackhi_epi64(t1, t3);  // frame 3 | 7
    __m256i u4 = _mm256_unpacklo_epi64(t4, t6);  // the same of lanes 4-7
    __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
    __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
    __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The eight frames from `block` on of every lane's row in rows (lane c at c × MIXER_LANE_STRIDE),
// one vector per frame. kHalf: only lanes 0-3 are in use, and only they are filled.
LANES_INLINE __m256i load_row(const int32_t* rows, uint32_t c, uint32_t block) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(rows + c * MIXER_LANE_STRIDE + block));
}

template <bool kHalf>
LANES_INLINE void load_block(const int32_t* rows, uint32_t block, __m256i* frames) {
    if constexpr (kHalf) {
        __m256i t0 = _mm256_unpacklo_epi32(load_row(rows, 0, block), load_row(rows, 1, block));
        __m256i t1 = _mm256_unpackhi_epi32(load_row(rows, 0, block), load_row(rows, 1, block));
        __m256i t2 = _mm256_unpacklo_epi32(load_row(rows, 2, block), load_row(rows, 3, block));
        __m256i t3 = _mm256_unpackhi_epi32(load_row(rows, 2, block), load_row(rows, 3, block));
        frames[0] = _mm256_unpacklo_epi64(t0, t2);  // frame 0 | frame 4
        frames[1] = _mm256_unpackhi_epi64(t0, t2);
        frames[2] = _mm256_unpacklo_epi64(t1, t3);
        frames[3] = _mm256_unpackhi_epi64(t1, t3);
        for (int i = 0; i < 4; ++i) frames[4 + i] = _mm256_permute2x128_si256(frames[i], frames[i], 0x11);
    } else {
        for (uint32_t c = 0; c < MIXER_LANES; ++c) frames[c] = load_row(rows, c, block);
        transpose8(frames);
    }
}

// `count` frames (at most 8) from `block` on: each frame's output values in v (0 in the frames
// not run).
template <bool kRamp, bool kMasked, uint32_t kE>
LANES_INLINE void lanes_frames(LaneState& st, const LaneSetup& su, const int32_t* values, const int32_t* waves,
                               uint32_t block, uint32_t count, __m256i* v) {
    constexpr bool kHalf = (kE & E_HALF) != 0;
    constexpr bool kLfo = (kE & E_LFO) != 0;
    __m256i s[8];
    __m256i wave[8];
    load_block<kHalf>(values, block, s);
    if constexpr (kLfo) load_block<kHalf>(waves, block, wave);
    for (uint32_t i = 0; i < count; ++i)
        v[i] = lanes_frame<kRamp, kMasked, kE>(st, su, s[i], kLfo ? wave[i] : s[i], set1(int32_t(block + i)));
}

// Adds eight frames' left and right sums (l, r: one element a frame) into the interleaved sums.
LANES_INLINE void add_left_right(__m256i l, __m256i r, int32_t* mix) {
    __m256i x = _mm256_unpacklo_epi32(l, r);  // frames 0 1 | 4 5, left and right
    __m256i y = _mm256_unpackhi_epi32(l, r);  // frames 2 3 | 6 7
    __m256i* m = reinterpret_cast<__m256i*>(mix);
    _mm256_storeu_si256(m, _mm256_add_epi32(_mm256_loadu_si256(m), _mm256_permute2x128_si256(x, y, 0x20)));
    _mm256_storeu_si256(m + 1, _mm256_add_epi32(_mm256_loadu_si256(m + 1), _mm256_permute2x128_si256(x, y, 0x31)));
}

LANES_INLINE void add_sends(__m256i sends, int32_t* send_sums) {
    __m256i* e = reinterpret_cast<__m256i*>(send_sums);
    _mm256_storeu_si256(e, _mm256_add_epi32(_mm256_loadu_si256(e), sends));
}

// Each lane's echo send of its output value v: ((pan_sum × v) >> 6) × send >> 5.
LANES_INLINE __m256i lane_sends(const LaneSetup& su, __m256i v) {
    return _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(su.pan_sum, v), 6), su.send), 5);
}

// Eight frames' output values v panned into the sums and sent to the echo: each lane's
// pan_left × v, pan_right × v and ((pan_sum × v) >> 6) × send >> 5, summed over the lanes.
template <bool kHalf>
LANES_INLINE void lanes_output(const LaneSetup& su, const __m256i* v, int32_t* mix, int32_t* send_sums) {
    if constexpr (kHalf) {
        // Four lanes: a frame's left and right products in one vector, two frames' sends in one.
        __m256i both[8];
        for (int i = 0; i < 8; ++i)
            both[i] = _mm256_mullo_epi32(su.pan_both, _mm256_permute2x128_si256(v[i], v[i], 0x00));
        __m256i b0 = _mm256_hadd_epi32(_mm256_hadd_epi32(both[0], both[1]), _mm256_hadd_epi32(both[2], both[3]));
        __m256i b1 = _mm256_hadd_epi32(_mm256_hadd_epi32(both[4], both[5]), _mm256_hadd_epi32(both[6], both[7]));
        // b0: left of frames 0-3 | right of frames 0-3; b1 the same of frames 4-7.
        add_left_right(_mm256_permute2x128_si256(b0, b1, 0x20), _mm256_permute2x128_si256(b0, b1, 0x31), mix);
        __m256i pairs[4];
        for (int i = 0; i < 4; ++i)
            pairs[i] = lane_sends(su, _mm256_permute2x128_si256(v[2 * i], v[2 * i + 1], 0x20));
        // Frames 0 2 4 6 | 1 3 5 7, then in order.
        __m256i d = _mm256_hadd_epi32(_mm256_hadd_epi32(pairs[0], pairs[1]), _mm256_hadd_epi32(pairs[2], pairs[3]));
        add_sends(_mm256_permutevar8x32_epi32(d, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)), send_sums);
    } else {
        __m256i left[8], right[8], send[8];
        for (int i = 0; i < 8; ++i) {
            left[i] = _mm256_mullo_epi32(su.pan_left, v[i]);
            right[i] = _mm256_mullo_epi32(su.pan_right, v[i]);
            send[i] = lane_sends(su, v[i]);
        }
        add_left_right(lanes_sum8(left), lanes_sum8(right), mix);
        add_sends(lanes_sum8(send), send_sums);
    }
}

// The chunk in blocks of eight frames: straight where every lane has a value and no declick
// runs, masked elsewhere. Adds the lanes' sums into mix and send_sums.
template <uint32_t kE>
LANES_FN void lanes_run(LaneState& st, const LaneSetup& su, const int32_t* values, const int32_t* waves,
                        uint32_t most, uint32_t least, uint32_t ramped, int32_t* mix, int32_t* send_sums) {
    for (uint32_t block = 0; block < most; block += 8) {
        __m256i v[8];
        if (block >= ramped && block + 8 <= least) {
            lanes_frames<false, false, kE>(st, su, values, waves, block, 8, v);
        } else {
            const uint32_t n = most - block < 8 ? most - block : 8;
            for (uint32_t i = n; i < 8; ++i) v[i] = _mm256_setzero_si256();
            lanes_frames<true, true, kE>(st, su, values, waves, block, n, v);
        }
        lanes_output<(kE & E_HALF) != 0>(su, v, mix + 2 * block, send_sums + block);
    }
}

using LanesRun = void (*)(LaneState&, const LaneSetup&, const int32_t*, const int32_t*, uint32_t, uint32_t, uint32_t,
                          int32_t*, int32_t*);

// The sweep and the LFO come only with the filter.
constexpr uint32_t effects_run(uint32_t e) { return (e & (E_SWEEP | E_LFO)) != 0 ? (e | E_FILTER) : e; }

template <uint32_t... E>
constexpr std::array<LanesRun, sizeof...(E)> lanes_run_table(std::integer_sequence<uint32_t, E...>) {
    return {&lanes_run<effects_run(E)>...};
}

// One loop for each combination of effects and lane count.
constexpr std::array<LanesRun, 64> k_lanes_run = lanes_run_table(std::make_integer_sequence<uint32_t, 64>{});

}  // namespace

bool mixer_lanes_supported() {
    __builtin_cpu_init();  // may run before the constructors that would do it
    return __builtin_cpu_supports("avx2");
}

LANES_FN void mixer_lanes_mix(const MixerLane* lanes, uint32_t count, uint32_t frames, const int32_t* values,
                              const int32_t* waves, int32_t* mix, int32_t* send_sums) {
    enum {
        COEFFICIENT, SWEEP_ON, RATE, NEG_RATE, LFO_ON, SMOOTH_LIMIT, KEEP_DRIVE, DRIVE_LOW,
        DRIVE_HIGH, VOLUME, RAMP_FROM, PAN_LEFT, PAN_RIGHT, PAN_BOTH, PAN_SUM, SEND, ACTIVE, SETUP_SIZE
    };
    enum { S_FILTER, S_SWEEP, S_DELTA, S_PREV, S_DRIVE, S_RAMP, S_LAST, STATE_SIZE };
    alignas(32) int32_t v[SETUP_SIZE][MIXER_LANES] = {};
    alignas(32) int32_t s[STATE_SIZE][MIXER_LANES] = {};

    uint32_t most = 0;
    uint32_t least = frames;
    uint32_t ramped = 0;  // frames until every lane's declick is over
    for (uint32_t c = 0; c < MIXER_LANES; ++c) {
        // Lanes without a channel run every frame, on zero gains, as lanes without flags.
        v[COEFFICIENT][c] = 256;
        v[SMOOTH_LIMIT][c] = INT32_MAX;
        v[DRIVE_LOW][c] = INT32_MIN;
        v[DRIVE_HIGH][c] = INT32_MAX;
        v[ACTIVE][c] = int32_t(frames);
    }
    for (uint32_t c = 0; c < count; ++c) {
        const Channel& ch = *lanes[c].ch;
        const uint32_t f = ch.flags;
        const bool filter = (f & FLAG_FILTER) != 0;
        const bool drive = (f & FLAG_DRIVE) != 0;
        if (filter) {
            v[COEFFICIENT][c] = ch.cutoff;
            s[S_FILTER][c] = ch.filter_state;
        }
        v[SWEEP_ON][c] = filter && (f & FLAG_SWEEP) != 0 ? -1 : 0;
        v[RATE][c] = ch.sweep_rate;
        v[NEG_RATE][c] = int32_t(0u - uint32_t(ch.sweep_rate));
        v[LFO_ON][c] = filter && (f & FLAG_LFO) != 0 ? -1 : 0;
        if (f & FLAG_SMOOTH) v[SMOOTH_LIMIT][c] = int32_t(64u ^ 0x80000000u);
        v[KEEP_DRIVE][c] = drive && !lanes[c].reset_drive ? -1 : 0;
        if (drive) {
            v[DRIVE_LOW][c] = -64;
            v[DRIVE_HIGH][c] = 64;
        }
        v[VOLUME][c] = ch.volume;
        v[RAMP_FROM][c] = ch.ramp_from;
        v[PAN_LEFT][c] = ch.pan_left;
        v[PAN_RIGHT][c] = ch.pan_right;
        v[PAN_SUM][c] = int32_t(ch.pan_left) + int32_t(ch.pan_right);
        v[SEND][c] = int32_t(ch.echo_send);
        v[ACTIVE][c] = int32_t(lanes[c].active);
        s[S_SWEEP][c] = ch.sweep;
        s[S_DELTA][c] = ch.sweep_delta;
        s[S_PREV][c] = ch.smooth_prev;
        s[S_DRIVE][c] = ch.drive;
        s[S_RAMP][c] = ch.ramp;
        s[S_LAST][c] = ch.last_out;
        if (lanes[c].active > most) most = lanes[c].active;
        if (lanes[c].active < least) least = lanes[c].active;
        if (ch.ramp > 0) {
            uint32_t r = (uint32_t(ch.ramp) + 3) / 4;
            if (r > ramped) ramped = r;
        }
    }

    if (count <= 4) {
        // Four lanes: their pans, sums and sends repeated in the upper half (see lanes_output).
        for (uint32_t c = 0; c < 4; ++c) {
            v[PAN_BOTH][c] = v[PAN_LEFT][c];
            v[PAN_BOTH][c + 4] = v[PAN_RIGHT][c];
            v[PAN_SUM][c + 4] = v[PAN_SUM][c];
            v[SEND][c + 4] = v[SEND][c];
        }
    }

    LaneSetup su;
    su.coefficient = load(v[COEFFICIENT]);
    su.sweep_on = load(v[SWEEP_ON]);
    su.rate = load(v[RATE]);
    su.neg_rate = load(v[NEG_RATE]);
    su.lfo_on = load(v[LFO_ON]);
    su.smooth_limit = load(v[SMOOTH_LIMIT]);
    su.keep_drive = load(v[KEEP_DRIVE]);
    su.drive_low = load(v[DRIVE_LOW]);
    su.drive_high = load(v[DRIVE_HIGH]);
    su.volume = load(v[VOLUME]);
    su.ramp_from = load(v[RAMP_FROM]);
    su.pan_left = load(v[PAN_LEFT]);
    su.pan_right = load(v[PAN_RIGHT]);
    su.pan_both = load(v[PAN_BOTH]);
    su.pan_sum = load(v[PAN_SUM]);
    su.send = load(v[SEND]);
    su.active = load(v[ACTIVE]);
    su.sweep_low = set1(65536);
    su.sweep_high = set1(0xFF0000);
    su.bias = set1(INT32_MIN);
    su.c32 = set1(32);
    su.c255 = set1(255);
    su.c4 = set1(4);
    LaneState st;
    st.filter = load(s[S_FILTER]);  // 0 without a filter, where the state then stays 256 × s
    st.sweep = load(s[S_SWEEP]);
    st.delta = load(s[S_DELTA]);
    st.prev = load(s[S_PREV]);
    st.drive = load(s[S_DRIVE]);
    st.ramp = load(s[S_RAMP]);
    st.last = load(s[S_LAST]);

    uint32_t effects = count <= 4 ? E_HALF : 0;
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t f = lanes[c].ch->flags;
        if (f & FLAG_FILTER) {
            effects |= E_FILTER;
            if (f & FLAG_SWEEP) effects |= E_SWEEP;
            if (f & FLAG_LFO) effects |= E_LFO;
        }
        if (f & FLAG_SMOOTH) effects |= E_SMOOTH;
        if (f & FLAG_DRIVE) effects |= E_DRIVE;
    }
    k_lanes_run[effects](st, su, values, waves, most, least, ramped, mix, send_sums);

    store(s[S_FILTER], st.filter);
    store(s[S_SWEEP], st.sweep);
    store(s[S_DELTA], st.delta);
    store(s[S_PREV], st.prev);
    store(s[S_DRIVE], st.drive);
    store(s[S_RAMP], st.ramp);
    store(s[S_LAST], st.last);
    for (uint32_t c = 0; c < count; ++c) {
        Channel& ch = *lanes[c].ch;
        const uint32_t f = ch.flags;
        if (f & FLAG_FILTER) {
            ch.filter_state = s[S_FILTER][c];
            if (f & FLAG_SWEEP) {
                ch.sweep = s[S_SWEEP][c];
                ch.sweep_delta = s[S_DELTA][c];
            }
        }
        if (f & FLAG_SMOOTH) ch.smooth_prev = s[S_PREV][c];
        if (lanes[c].reset_drive && ((f & FLAG_DRIVE) == 0 || lanes[c].active < frames)) ch.drive = 0;
        else if (f & FLAG_DRIVE) ch.drive = s[S_DRIVE][c];
        ch.ramp = s[S_RAMP][c];
        ch.last_out = lanes[c].ended ? 0 : s[S_LAST][c];
    }
}

namespace {

// Blocks of eight frames, at most span / 8, whose 16-byte window of the sample (starting at the
// first frame's index, holding the bytes of all eight) ends inside it: a step of at most 1.85
// bytes keeps the last frame's second byte within 14 bytes of the first frame's, and the first
// frame's position pos + step + 8 × j × step must stay below (end - 15) << 16. 0 when the step
// or the sample does not allow the window.
LANES_INLINE uint32_t window_blocks(uint32_t pos, uint32_t step, uint32_t span, uint32_t end) {
    if (step > 121709 || end < 16) return 0;
    const uint64_t first = uint64_t(pos) + step;
    const uint64_t bound = uint64_t(end - 15) << 16;
    uint64_t blocks = 0;
    if (first < bound) blocks = step == 0 ? span / 8 : (bound - 1 - first) / (8 * uint64_t(step)) + 1;
    return uint32_t(blocks < span / 8 ? blocks : span / 8);
}

// The positions of the next eight frames and the constants of the window's interpolation.
struct Window {
    __m256i p;
    __m256i advance;
    __m256i fraction = set1(0xFFFF);
    __m256i high_byte = set1(0x00808080);  // shuffle indices with the top bit give 0
    __m256i next_byte = set1(1 << 24);
    LANES_INLINE Window(uint32_t pos, uint32_t step)
        : p(_mm256_add_epi32(set1(int32_t(pos)), _mm256_mullo_epi32(set1(int32_t(step)), _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8)))),
          advance(set1(int32_t(8 * step))) {}

    // The interpolated values of the eight frames, then on to the next eight.
    LANES_INLINE __m256i next(const int8_t* data) {
        __m256i index = _mm256_srli_epi32(p, 16);
        __m256i i0 = _mm256_broadcastd_epi32(_mm256_castsi256_si128(index));
        const int8_t* at = data + uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(index)));
        __m256i window = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
        // Each lane's byte i, then byte i + 1, into its top byte.
        __m256i pick = _mm256_or_si256(_mm256_slli_epi32(_mm256_sub_epi32(index, i0), 24), high_byte);
        __m256i a = _mm256_srai_epi32(_mm256_shuffle_epi8(window, pick), 24);
        __m256i b = _mm256_srai_epi32(_mm256_shuffle_epi8(window, _mm256_add_epi32(pick, next_byte)), 24);
        __m256i f = _mm256_and_si256(p, fraction);
        __m256i u = _mm256_xor_si256(f, fraction);  // 65535 - f
        p = _mm256_add_epi32(p, advance);
        return _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(a, u), 16),
                                _mm256_srai_epi32(_mm256_mullo_epi32(b, f), 16));
    }
};

}  // namespace

LANES_FN void mixer_lanes_interpolate(const int8_t* data, uint32_t pos, uint32_t step, uint32_t span,
                                      uint32_t end, int32_t* values) {
    uint32_t k = 0;
    const uint32_t blocks = window_blocks(pos, step, span, end);
    if (blocks != 0) {
        Window w(pos, step);
        for (uint32_t j = 0; j < blocks; ++j, k += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + k), w.next(data));
        pos += k * step;
    }
    for (; k < span; ++k) {
        pos += step;
        uint32_t i = pos >> 16;
        int32_t f = int32_t(pos & 0xFFFF);
        values[k] = ((data[i] * (65535 - f)) >> 16) + ((data[i + 1] * f) >> 16);
    }
}

LANES_FN uint32_t mixer_lanes_mix_span(const int8_t* data, uint32_t pos, uint32_t step, uint32_t span, uint32_t end,
                                       int32_t gain_left, int32_t gain_right, int32_t echo_send, int32_t* mix,
                                       int32_t* send, int32_t* last) {
    const uint32_t blocks = window_blocks(pos, step, span, end);
    if (blocks == 0) return 0;
    Window w(pos, step);
    const __m256i left_gain = set1(gain_left);
    const __m256i right_gain = set1(gain_right);
    const __m256i both_gain = set1(int32_t(uint32_t(gain_left) + uint32_t(gain_right)));
    const __m256i send_gain = set1(echo_send);
    __m256i s = _mm256_setzero_si256();
    for (uint32_t j = 0; j < blocks; ++j) {
        s = w.next(data);
        add_left_right(_mm256_mullo_epi32(s, left_gain), _mm256_mullo_epi32(s, right_gain), mix + 16 * j);
        if (echo_send != 0) {
            __m256i t = _mm256_srai_epi32(_mm256_mullo_epi32(s, both_gain), 6);
            add_sends(_mm256_srai_epi32(_mm256_mullo_epi32(t, send_gain), 5), send + 8 * j);
        }
    }
    *last = _mm256_extract_epi32(s, 7);
    return 8 * blocks;
}

#else

bool mixer_lanes_supported() { return false; }
uint32_t mixer_lanes_mix_span(const int8_t*, uint32_t, uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t*,
                              int32_t*, int32_t*) {
    return 0;
}
void mixer_lanes_mix(const MixerLane*, uint32_t, uint32_t, const int32_t*, const int32_t*, int32_t*, int32_t*) {}
void mixer_lanes_interpolate(const int8_t*, uint32_t, uint32_t, uint32_t, uint32_t, int32_t*) {}

#endif

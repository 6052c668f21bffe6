// reference_mixer.h -- a slow, literal mixer for the tests: frame after frame, every channel in
// order, exactly as the steps are written. The real mixer works channel by channel in chunks
// and must produce the same samples.
#pragma once

#include <cstdint>
#include <cstring>

#include "music/channel.h"
#include "music/echo.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"

// Renders a song frame by frame as the yardstick for the mixer. reference_render cuts a block at
// tick boundaries, runs reference_frame up to each boundary and then reference_tick, which reads a
// row when one is due and updates the channels. reference_frame sums the channels, feeds and reads
// the echo ring and clamps the result. Everything lives in Player, so consecutive calls continue
// the song.
inline int32_t reference_sat(int32_t v) { return v < -32765 ? -32765 : (v > 32765 ? 32765 : v); }
// 32-bit words that wrap, as the sums of a diverging filter do.
inline int32_t ref_mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t ref_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t ref_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

inline void reference_tick(Player* pl, uint32_t c, bool* ended) {
    int32_t t = pl->tick_count;
    pl->tick_count = t - 1;
    if (t == 1) {
        pl->tick_count = int32_t(pl->speed);
        static const uint8_t empty[4096] = {};
        // Header byte 950 holds the song length and the order table starts at 952. Entries above
        // 63 play the empty pattern, sized for 64 rows of 16 channels at 4 bytes a cell.
        uint32_t entry = pl->order_pos < 128 ? pl->module.header[952 + pl->order_pos] : 255;
        const uint8_t* pattern = entry <= 63 ? pl->module.patterns[entry] : empty;
        uint32_t row = pl->row_pos;
        // row_pos counts cells: with 4 channels row 3 starts at 12 and the pattern ends at 256. It
        // moves on before channel_row gets the player, so a position written there is not advanced
        // again.
        pl->row_pos = uint16_t(pl->row_pos + c);
        for (uint32_t k = 0; k < c; ++k) channel_row(pattern + (row + k) * 4, &pl->channels[k], pl);
        if (pl->row_pos == c * 64) {
            pl->order_pos = uint16_t(pl->order_pos + 1);
            if (pl->order_pos >= pl->module.header[950]) {
                pl->order_pos = 0;
                *ended = true;
            }
            pl->row_pos = 0;
        }
    }
    for (uint32_t k = 0; k < c; ++k) channel_tick(&pl->channels[k], pl);
}

inline void reference_frame(Player* pl, uint32_t c, int32_t e, int32_t m, uint32_t x, uint32_t& p, int16_t* out) {
    // With the sum cleared each frame, flag 4 on channel 0 only clamps the sample to -64..64;
    // other channels accumulate.
    if (pl->channels[0].flags != 0) pl->channels[0].drive = 0;
    int32_t left = 0, right = 0, send = 0;
    for (uint32_t k = 0; k < c; ++k) {
        Channel& ch = pl->channels[k];
        if (ch.data == nullptr) continue;
        bool looping = ch.loop_length > 2;
        // pos2 runs beside pos at its own step and, while step2 is nonzero, decides when an
        // unlooped sample ends. Until then pos passing the end only mutes the channel and keeps
        // data.
        if (ch.step2 != 0) {
            ch.pos2 += ch.step2;
            if ((ch.pos2 >> 16) >= ch.end) {
                if (looping) {
                    ch.pos2 -= uint32_t(ch.loop_length) << 16;
                } else {
                    ch.pos2 = uint32_t(ch.length) << 16;
                    ch.data = nullptr;
                    continue;
                }
            }
        }
        ch.pos += ch.step;
        uint32_t i = ch.pos >> 16;
        int32_t f = int32_t(ch.pos & 0xFFFF);
        bool wrapped = false;
        if (i >= ch.end) {
            if (looping) {
                while ((ch.pos >> 16) >= ch.end) ch.pos -= uint32_t(ch.loop_length) << 16;
                i = ch.pos >> 16;
                wrapped = true;
            } else {
                ch.pos = uint32_t(ch.length) << 16;
                if (ch.step2 == 0) ch.data = nullptr;
                ch.last_out = 0;
                continue;
            }
        }
        int32_t next = ch.data[i + 1];
        // The last byte needs a successor: the loop start, or 0 without a loop. After a wrap the
        // byte following in memory is used instead, so the buffer must be readable one byte past
        // end.
        if (i == uint32_t(ch.end) - 1 && !wrapped) next = looping ? ch.data[ch.loop_start] : 0;
        // The weights add up to 65535 and each product is shifted on its own: halfway between 100
        // and 50 gives 49 + 25 = 74, not 75.
        int32_t s = ((ch.data[i] * (65535 - f)) >> 16) + ((next * f) >> 16);
        if (ch.flags != 0) {
            if (ch.flags & 8) {
                int32_t kk = ch.cutoff;
                if (ch.flags & 32) {
                    ch.sweep += ch.sweep_delta;
                    if (ch.sweep < 65536) ch.sweep_delta = ch.sweep_rate;
                    if (ch.sweep > 16711680) ch.sweep_delta = -ch.sweep_rate;
                    kk = ch.sweep >> 16;
                }
                // filter_state is the output times 256. From state 0, a sample of 64 at cutoff 128
                // gives ee = -16384 and y = 8192, so s becomes 32.
                int32_t ee = ref_sub(ch.filter_state, ref_mul(s, 256));
                int32_t y = ref_sub(ch.filter_state, ref_mul(ee, kk) >> 8);
                ch.filter_state = y;
                if (ch.flags & 16) {
                    ch.lfo_phase += ch.lfo_speed;
                    // Only the shift's low 8 bits count; from 31 on only the sign is left.
                    uint32_t shift = ch.lfo_shift & 255;
                    int32_t w = g_lfo_shape[(ch.lfo_phase >> 16) & 255] >> (shift < 31 ? shift : 31);
                    y = ref_add(y, ref_mul(w, ee) >> 7);
                }
                s = y >> 8;
            }
            if (ch.flags & 1) {
                // Steps over 32 are halved: after 0, a steady 100 comes out as 50, 75, then 100,
                // as the last gap is only 25.
                int64_t d = int64_t(ch.smooth_prev) - s;
                if ((d < 0 ? -d : d) > 32) s = ref_add(s, ch.smooth_prev) >> 1;
                ch.smooth_prev = s;
            }
            if (ch.flags & 2) {
                if (int32_t(ch.step) < int32_t(ch.glide_target)) {
                    ch.step += uint32_t(ch.glide_rate);
                    if (int32_t(ch.step) > int32_t(ch.glide_target)) ch.step = ch.glide_target;
                }
                if (int32_t(ch.step) > int32_t(ch.glide_target)) {
                    ch.step -= uint32_t(ch.glide_rate);
                    if (int32_t(ch.step) < int32_t(ch.glide_target)) ch.step = ch.glide_target;
                }
            }
            if (ch.flags & 4) {
                ch.drive = ref_add(ch.drive, s);
                if (ch.drive < -64) ch.drive = -64;
                if (ch.drive > 64) ch.drive = 64;
                s = ch.drive;
            }
        }
        int32_t v = ref_mul(ch.volume, s);
        if (ch.ramp > 0) {
            v = ref_add(ref_mul(255 - ch.ramp, v), ref_mul(ch.ramp_from, ch.ramp)) >> 8;
            ch.ramp -= 4;
        }
        ch.last_out = v;
        left = ref_add(left, ref_mul(ch.pan_left, v));
        right = ref_add(right, ref_mul(ch.pan_right, v));
        if (ch.echo_send != 0)
            send = ref_add(send, ref_mul(ref_add(ref_mul(ch.pan_left, v), ref_mul(ch.pan_right, v)) >> 6,
                                         int32_t(ch.echo_send)) >> 5);
    }
    int32_t q = int32_t(p) - 34;
    if (q < 0) q += int32_t(x);
    // A slot serves two frames, so it is written on even positions only. The send goes in 34
    // frames behind p, once the right side, which reads 32 behind, is done with that slot. The
    // left side reads at p, so the right repeats its echo 32 frames later.
    if (q % 2 == 0) pl->echo.values[q >> 1] = int16_t(reference_sat(ref_add(pl->echo.values[q >> 1], send)));
    left >>= 4;
    right >>= 4;
    if (p % 2 == 0) {
        uint32_t r = p + 2;
        if (r >= x) r -= x;
        pl->echo.values[p >> 1] = int16_t(reference_sat(((pl->echo.values[r >> 1] + pl->echo.values[p >> 1]) * e) >> 8));
    }
    int32_t r = int32_t(p) - 32;
    if (r < 0) r += int32_t(x);
    left += 2 * pl->echo.values[p >> 1];
    right += 2 * pl->echo.values[r >> 1];
    p += 1;
    if (p >= x) p -= x;
    out[0] = int16_t(reference_sat(ref_mul(left, m) >> 8));
    out[1] = int16_t(reference_sat(ref_mul(right, m) >> 8));
}

// One block of at most 65535 frames of the player's song.
inline void reference_render(Player* pl, int16_t* out, uint32_t n) {
    uint32_t c = pl->channel_count;
    int32_t m = pl->master_volume;
    int32_t e = int32_t(pl->echo_level);
    uint32_t p = pl->echo_pos;
    // The echo length in frames is fixed for the block: a tick_len changed by a row inside it
    // counts here from the next call.
    uint32_t x = uint32_t(pl->tick_len >> 8) * pl->echo_delay;
    bool stop = false;
    if (pl->state.load() == 2) {
        uint32_t done = 0;
        while (done < n) {
            // Times are in 1/256 frames. With tick_len 225792 and tick_pos 0 this gives 883
            // frames; the 256 left over makes the next tick 882. A count below 0, after tick_len
            // has shrunk, runs the tick without rendering.
            int32_t cnt = (pl->tick_len - pl->tick_pos) / 256 + 1;
            if (cnt < 0) cnt = 0;
            if (uint32_t(cnt) > n - done) cnt = int32_t(n - done);
            for (int32_t j = 0; j < cnt; ++j) reference_frame(pl, c, e, m, x, p, out + 2 * (done + uint32_t(j)));
            done += uint32_t(cnt);
            pl->tick_pos += cnt * 256;
            if (pl->tick_pos > pl->tick_len) {
                pl->tick_pos -= pl->tick_len;
                reference_tick(pl, c, &stop);
            }
        }
        pl->echo_pos = p;
    }
    int32_t fade = pl->fade.load();
    if (fade > 0) {
        // Full gain would be a fade of 524288, as 524288 >> 3 is 65536. Once the fade reaches 0,
        // the rest of the block is multiplied by 0.
        for (uint32_t j = 0; j < n; ++j) {
            out[2 * j] = int16_t((out[2 * j] * (fade >> 3)) >> 16);
            out[2 * j + 1] = int16_t((out[2 * j + 1] * (fade >> 3)) >> 16);
            if (fade > 0) {
                fade -= 20;
                if (fade <= 0) {
                    fade = 0;
                    stop = true;
                }
            }
        }
        pl->fade.store(fade);
    }
    for (uint32_t k = 0; k < 512 && 4 * k < n; ++k) {
        pl->scope_prev[k].store(pl->scope[k].load());
        pl->scope[k].store(int8_t(((out[8 * k] + out[8 * k + 1]) / 2) >> 8));
    }
    // Stopping waits for the end of the block, so after the last pattern the remaining frames
    // already play from order position 0.
    if (stop) pl->state.store(0);
}

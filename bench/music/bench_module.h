// bench_module.h -- the busy modules of the music benchmarks: 4 to 16 channels of notes, slides,
// volume changes and portamento on every row (and in the real-module shape also offsets, speed
// and tempo changes and breaks), in this engine's format and, with the same notes and samples, as
// a classic module that the peer replayers play (they have no echo and no flag effects).
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "music/channel.h"
#include "tests/music/module_writer.h"

// What the samples and rows of a benchmark module carry.
enum BenchKind {
    BENCH_PLAIN = 0,    // plain sample names: no flag, no echo send
    BENCH_EFFECTS = 1,  // the flag letters and an echo send on every sample
    BENCH_SEND = 2,     // names padded with spaces, as real modules have: a send of 32 on every sample
    BENCH_REAL = 3,     // as BENCH_SEND, shaped like a real module: short one-shots that end, loops
                        // of many lengths, speed and tempo changes, offsets and pattern breaks
};

inline ModuleWriter bench_module(int channels, int kind) {
    // BENCH_SEND plays the notes of BENCH_PLAIN.
    std::mt19937 rng(uint32_t(channels * 2 + (kind == BENCH_EFFECTS ? 1 : 0) + (kind == BENCH_REAL ? 3000 : 0)));
    ModuleWriter w;
    w.channels = channels;
    w.tag[0] = channels == 4 ? 'M' : channels == 8 ? '8' : channels == 12 ? 'C' : 'X';
    w.song_length = 4;
    for (int k = 0; k < 4; ++k) w.order[k] = uint8_t(k);
    w.echo_delay = 6;
    w.echo_level = 80;
    const char* flags[] = {"@C", "@CR", "@CW", "@A", "@S", "@D", "@CWR", "@AD"};
    for (int i = 0; i < 8; ++i) {
        WriterSample& s = w.samples[i];
        uint16_t words = uint16_t(kind == BENCH_REAL && i % 2 == 1 ? 300 + 400 * i : 2000 + 1000 * i);
        s = writer_raw_sample(words, [&](size_t k) {
            return int(60.0 * __builtin_sin(double(k) * (0.05 + 0.01 * i))) + int(rng() % 9) - 4;
        });
        s.volume = uint8_t(40 + 3 * i);
        if (i % 2 == 0) {
            s.loop_start_words = uint16_t(kind == BENCH_REAL ? words / (2 + i) : words / 4);
            s.loop_length_words = uint16_t(kind == BENCH_REAL ? words / (3 + i) : words / 2);
        }
        if (kind == BENCH_EFFECTS) {
            s.name = flags[i];
            s.echo_send_byte = 8 + 3 * i;
        } else if (kind >= BENCH_SEND) {
            s.name = "sample              ";
            s.echo_send_byte = ' ';
        } else {
            s.name = "plain";
        }
    }
    const int effects[] = {0, 0, 0, 12, 10, 1, 2, 3};
    const int real_effects[] = {0, 0, 0, 0, 12, 10, 1, 2, 3, 9, 15};
    for (size_t n = 0; n < 4; ++n) {
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < channels; ++c) {
                if ((r + c) % 4 == 3) continue;  // a quarter of the cells hold nothing new
                int sample = int(1 + rng() % 8);
                int period = g_period_table[12 + rng() % 36];
                int effect = kind == BENCH_REAL ? real_effects[rng() % 11] : effects[rng() % 8];
                int param = effect == 12 ? int(20 + rng() % 44) : effect == 10 ? 0x01 : int(1 + rng() % 4);
                if (effect == 3) sample = 0;
                if (effect == 9) param = int(rng() % 8);
                if (effect == 15) param = rng() % 2 ? int(3 + rng() % 4) : int(100 + rng() % 60);  // speed or tempo
                w.cell(n, r, c, sample, period, effect, param);
            }
        }
        if (kind == BENCH_REAL && n % 2 == 1) w.cell(n, 47, 0, 0, 0, 13, 8);  // a break to row 8 of the next
    }
    return w;
}

// The same module as a classic module: 20-byte title, the 31 sample headers, song length,
// order table, tag, patterns, then the raw sample data of every sample.
inline std::vector<uint8_t> bench_classic_module(const ModuleWriter& w) {
    std::vector<uint8_t> ours = w.bytes();
    const uint8_t* h = ours.data() + 4;  // after the marker
    std::vector<uint8_t> out(h, h + 1084);
    out[18] = out[19] = 0;
    for (int i = 0; i < 31; ++i) std::memset(out.data() + 20 + 30 * i, 0, 22);  // plain names
    out[951] = 127;
    const char* tag = w.channels == 4 ? "M.K." : w.channels == 8 ? "8CHN" : w.channels == 12 ? "12CH" : "16CH";
    std::memcpy(out.data() + 1080, tag, 4);
    for (const auto& p : w.patterns) out.insert(out.end(), p.begin(), p.end());
    for (const WriterSample& s : w.samples) out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
}

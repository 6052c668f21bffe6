// extended_check.h -- what the fuzz harnesses of the extended-module readers hold every module
// they read to: samples, loops, patterns and orders consistent, and the whole of it no larger
// than a small multiple of the file it came from.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "music/extended_module.h"

[[noreturn]] inline void fuzz_extended_fail(const char* harness, const char* what) {
    std::fprintf(stderr, "%s: %s\n", harness, what);
    std::abort();
}

inline void fuzz_extended_check(const char* harness, const ExtendedModule& m, size_t input) {
    size_t held = 0;
    if (m.channels < 1 || m.channels > EXTENDED_CHANNELS_MAX) fuzz_extended_fail(harness, "channels out of range");
    if (m.orders.empty() || m.orders.size() > EXTENDED_ORDERS_MAX) fuzz_extended_fail(harness, "orders out of range");
    for (uint8_t o : m.orders)
        if (o < EXTENDED_ORDER_SKIP && o >= m.patterns.size()) fuzz_extended_fail(harness, "an order names no pattern");
    if (m.patterns.size() > EXTENDED_PATTERNS_MAX) fuzz_extended_fail(harness, "too many patterns");
    static ExtendedCell cells[EXTENDED_CHANNELS_MAX];
    for (const ExtendedPattern& p : m.patterns) {
        if (p.rows < 1 || p.rows > EXTENDED_ROWS_MAX) fuzz_extended_fail(harness, "pattern rows out of range");
        size_t offset = 0;
        for (int r = 0; r < p.rows; ++r) offset = extended_pattern_row(p, offset, cells);
        if (offset != p.packed.size()) fuzz_extended_fail(harness, "a pattern's rows do not end with its packed bytes");
        held += p.packed.size();
    }
    if (m.samples.size() > EXTENDED_SAMPLES_MAX || m.instruments_list.size() > EXTENDED_INSTRUMENTS_MAX)
        fuzz_extended_fail(harness, "too many samples or instruments");
    for (const ExtendedSample& s : m.samples) {
        if (s.data.size() != s.length) fuzz_extended_fail(harness, "sample data and length differ");
        if ((s.flags & SAMPLE_LOOP) && !(s.loop_start < s.loop_end && s.loop_end <= s.length))
            fuzz_extended_fail(harness, "a loop outside its sample");
        if ((s.flags & SAMPLE_SUSTAIN) && !(s.sustain_start < s.sustain_end && s.sustain_end <= s.length))
            fuzz_extended_fail(harness, "a sustain loop outside its sample");
        held += s.data.size() * sizeof(int16_t);
    }
    for (const ExtendedInstrument& i : m.instruments_list)
        for (const ExtendedEnvelope* e : {&i.volume, &i.panning, &i.pitch})
            if (e->count > 25 || (e->count && (e->loop_end >= e->count || e->sustain_end >= e->count)))
                fuzz_extended_fail(harness, "an envelope's points out of range");
    // Empty rows of claimed patterns cost a byte each; everything else comes from the file.
    if (held > 32 * input + 65536) fuzz_extended_fail(harness, "more held than 32 times the input");
}

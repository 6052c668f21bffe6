// fuzz_extended.cpp -- the stored form of extended modules: any bytes (from the magic on) go
// through its loader; what loads must be safe for the player to take as it is (samples as long as
// they say, loops and envelope points inside them, key maps naming samples there are), and every
// pattern must unpack row by row, without a crash, an overrun, a hang or an allocation past what
// the bytes allow.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "music/extended_file.h"
#include "music/extended_module.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_extended: %s\n", what);
    std::abort();
}

void check_envelope(const ExtendedEnvelope& e) {
    if (e.count > 25) fail("more than 25 envelope points");
    if (e.loop && (e.loop_start > e.loop_end || e.loop_end >= e.count)) fail("an envelope loop outside its points");
    if (e.sustain && (e.sustain_start > e.sustain_end || e.sustain_end >= e.count)) fail("a sustain outside its points");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ExtendedModule m;
    ExtendedFileError error;
    std::vector<ExtendedFileBlock> blocks;
    if (extended_file_read(data, size, &m, &error, &blocks) != EXTENDED_FILE_LOADED) return 0;
    if (m.channels < 1 || m.channels > EXTENDED_CHANNELS_MAX) fail("channels out of range");
    if (m.orders.size() > size_t(EXTENDED_ORDERS_MAX) || m.patterns.size() > size_t(EXTENDED_PATTERNS_MAX) ||
        m.instruments_list.size() > size_t(EXTENDED_INSTRUMENTS_MAX) || m.samples.size() > size_t(EXTENDED_SAMPLES_MAX))
        fail("counts out of range");
    if (blocks.size() != m.samples.size()) fail("blocks and samples disagree");
    ExtendedCell cells[EXTENDED_CHANNELS_MAX];
    for (const ExtendedPattern& p : m.patterns) {
        if (p.rows < 1 || p.rows > EXTENDED_ROWS_MAX) fail("rows out of range");
        size_t at = 0;
        for (int r = 0; r < p.rows; ++r) {
            at = extended_pattern_row(p, at, cells);
            if (at > p.packed.size()) fail("a row read past its pattern");
        }
        if (extended_pattern_seek(p, p.rows) != at) fail("seek and rows disagree");
    }
    for (const ExtendedInstrument& in : m.instruments_list) {
        for (int k = 0; k < EXTENDED_NOTES; ++k) {
            if (in.sample_of[k] > m.samples.size()) fail("a key map naming no sample");
            if (in.note_of[k] < 1 || in.note_of[k] > EXTENDED_NOTES) fail("a key map naming no note");
        }
        check_envelope(in.volume);
        check_envelope(in.panning);
        check_envelope(in.pitch);
        if (in.default_pan < -1 || in.default_pan > 64) fail("an instrument pan out of range");
    }
    uint64_t frames = 0;
    for (const ExtendedSample& s : m.samples) {
        frames += s.length;
        if (s.data.size() != s.length || s.length > EXTENDED_SAMPLE_FRAMES_MAX) fail("sample data and length disagree");
        if ((s.flags & SAMPLE_LOOP) && !(s.loop_start < s.loop_end && s.loop_end <= s.length)) fail("a loop outside its sample");
        if ((s.flags & SAMPLE_SUSTAIN) && !(s.sustain_start < s.sustain_end && s.sustain_end <= s.length))
            fail("a sustain loop outside its sample");
        if (s.volume > 64 || s.pan < -1 || s.pan > 255) fail("a sample volume or pan out of range");
    }
    if (frames > EXTENDED_TOTAL_FRAMES_MAX) fail("more frames than a load may decode");
    return 0;
}

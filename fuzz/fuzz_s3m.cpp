// fuzz_s3m.cpp -- S3M modules: any bytes go through the S3M reader as `tarvik convert` takes
// them; what it reads must hold together (samples as long as they say, loops inside them, the
// channels and patterns within the format's bounds), and its stored form must load back to the
// same module, without a crash, an overrun or a hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/extended_writer.h"
#include "authoring/s3m_module.h"
#include "music/extended_file.h"
#include "music/extended_module.h"

namespace {

// Ends the process through abort, so a broken rule counts as a crash of the run; since it never
// returns, each check below may rely on the ones before it.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_s3m: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    if (!s3m_read(std::vector<uint8_t>(data, data + size), &m, &warnings, &refusal)) {
        // Refusing the bytes is a valid outcome, but only with a reason given; the rest of the
        // function sees only modules the reader accepted.
        if (refusal.empty()) fail("a refusal without a reason");
        return 0;
    }
    // Checked first because the channel count later splits the cells array into used and unused
    // cells.
    if (m.channels < 1 || m.channels > S3M_CHANNELS) fail("channels out of range");
    if (m.orders.size() > size_t(S3M_ORDERS_MAX) || m.patterns.size() > size_t(S3M_PATTERNS_MAX) ||
        m.samples.size() > size_t(S3M_INSTRUMENTS_MAX))
        fail("more orders, patterns or samples than the format holds");
    // The two marker values pass whatever the pattern count; with no patterns at all, any other
    // order fails.
    for (uint8_t o : m.orders)
        if (o != EXTENDED_ORDER_SKIP && o != EXTENDED_ORDER_END && o >= m.patterns.size()) fail("an order names no pattern");
    ExtendedCell cells[EXTENDED_CHANNELS_MAX];
    for (const ExtendedPattern& p : m.patterns) {
        if (p.rows != S3M_ROWS) fail("a pattern of other than 64 rows");
        size_t at = 0;
        for (int r = 0; r < p.rows; ++r) {
            // Each call starts at the offset the previous one returned, so the rows have to be
            // walked in order from 0.
            at = extended_pattern_row(p, at, cells);
            for (int c = m.channels; c < EXTENDED_CHANNELS_MAX; ++c)
                if (!(cells[c] == ExtendedCell{})) fail("a cell past the channels");
            for (int c = 0; c < m.channels; ++c) {
                const ExtendedCell& cell = cells[c];
                if (cell.note > EXTENDED_NOTES && cell.note != EXTENDED_NOTE_CUT) fail("a note out of range");
                // A parameter is judged only when a command is present: volume or panning with 64
                // passes, with 65 fails.
                if (cell.volcmd != VOLCMD_NONE &&
                    ((cell.volcmd != VOLCMD_VOLUME && cell.volcmd != VOLCMD_PANNING) || cell.volparam > 64))
                    fail("a volume column out of range");
                // Effects are numbered by letter, which makes 26 the letter Z.
                if (cell.effect > 26) fail("an effect past Z");
            }
        }
        // After the last row the offset must land exactly on the end of the packed bytes, neither
        // short of it nor beyond.
        if (at != p.packed.size()) fail("a pattern with bytes past its last row");
    }
    for (const ExtendedSample& s : m.samples) {
        if (s.data.size() != s.length || s.length > EXTENDED_SAMPLE_FRAMES_MAX) fail("sample data and length disagree");
        // The loop end is exclusive: in a sample of 100, a loop from 0 to 100 passes and one from
        // 100 to 100 fails. Without the loop flag the bounds are not looked at.
        if ((s.flags & SAMPLE_LOOP) && !(s.loop_start < s.loop_end && s.loop_end <= s.length)) fail("a loop outside its sample");
        if (s.volume > 64) fail("a sample volume above 64");
    }

    // The stored form loads back to the same module.
    const std::vector<uint8_t> bytes = extended_write(m, ExtendedWriteOptions{});
    ExtendedModule back;
    ExtendedFileError error;
    // The reader is given the bytes after the first four; testing the size first keeps the
    // subtraction from wrapping.
    if (bytes.size() < 4 || extended_file_read(bytes.data() + 4, bytes.size() - 4, &back, &error) != EXTENDED_FILE_LOADED)
        fail("the stored form does not load");
    // The counts are compared before the loops below, which use one index for both modules. A
    // title of 300 characters is expected back as its first 255.
    if (back.channels != m.channels || back.orders != m.orders || back.patterns.size() != m.patterns.size() ||
        back.samples.size() != m.samples.size() || back.title != m.title.substr(0, 255))
        fail("the stored form loads another song");
    for (size_t p = 0; p < m.patterns.size(); ++p)
        if (back.patterns[p].packed != m.patterns[p].packed) fail("the stored form loads other patterns");
    for (size_t i = 0; i < m.samples.size(); ++i)
        if (back.samples[i].data != m.samples[i].data || back.samples[i].flags != m.samples[i].flags ||
            back.samples[i].loop_end != m.samples[i].loop_end)
            fail("the stored form loads other samples");
    return 0;
}

// module_writer.cpp -- the album's module layout and the classic layout, written from one record.
#include "authoring/module_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

namespace {

// Serializes a ModuleWriter record into one of two byte layouts. ModuleWriter::bytes() builds the
// album's layout: prefix, optional marker, header, patterns, then sample blocks with a type byte,
// and write() sends that to disk. module_writer_classic_bytes() builds the classic layout with
// bare sample data. Both go through put_common_header and put_patterns, so the shared fields and
// the pattern count agree. The pattern and cell methods fill the record beforehand, and channels
// must be set first because it fixes the size of a pattern.
void put_be16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// The header fields that both layouts share: title, sample headers, song length, restart byte,
// order table.
void put_common_header(const ModuleWriter& w, uint8_t* h, int samples) {
    std::memcpy(h, w.title.data(), std::min<size_t>(w.title.size(), MODULE_TITLE_BYTES));
    for (int i = 0; i < samples; ++i) {
        uint8_t* s = h + MODULE_SAMPLE_HEADERS + SAMPLE_HEADER_SIZE * i;
        const WriterSample& ws = w.samples[i];
        std::memcpy(s, ws.name.data(), std::min<size_t>(ws.name.size(), SAMPLE_NAME_BYTES));
        // Set after the name so that it wins where the two overlap; a negative value leaves the
        // byte as the name wrote it.
        if (ws.echo_send_byte >= 0) s[SAMPLE_ECHO_SEND] = uint8_t(ws.echo_send_byte);
        put_be16(s + SAMPLE_LENGTH, ws.length_words);
        s[SAMPLE_FINETUNE] = ws.finetune;
        s[SAMPLE_VOLUME] = ws.volume;
        put_be16(s + SAMPLE_LOOP_START, ws.loop_start_words);
        put_be16(s + SAMPLE_LOOP_LENGTH, ws.loop_length_words);
    }
    // 15 sample headers end at 470: the song length, restart byte and order table follow them.
    uint8_t* tail = h + MODULE_SAMPLE_HEADERS + SAMPLE_HEADER_SIZE * samples;
    tail[0] = w.song_length;
    tail[1] = w.restart;
    std::memcpy(tail + 2, w.order, 128);
}

size_t pattern_bytes(const ModuleWriter& w) { return size_t(w.channels) * MODULE_ROWS * MODULE_CELL_BYTES; }

// Patterns 0 to the highest order entry (at most 63), or as many as were built.
void put_patterns(const ModuleWriter& w, std::vector<uint8_t>* out) {
    // All 128 entries count, even those past the song length, as module_writer_load does when it
    // derives the pattern count. With highest entry 5 and three patterns built, 3 to 5 go out as
    // zeros.
    size_t highest = *std::max_element(w.order, w.order + 128);
    if (highest >= size_t(MODULE_PATTERNS)) highest = MODULE_PATTERNS - 1;
    for (size_t n = 0; n <= highest || n < w.patterns.size(); ++n) {
        if (n < w.patterns.size()) out->insert(out->end(), w.patterns[n].begin(), w.patterns[n].end());
        else out->insert(out->end(), pattern_bytes(w), 0);
    }
}

}  // namespace

// Splits the sample number around the effect: sample 17, period 428, effect 0xC, param 64 gives 11
// AC 1C 40 in hex. Bits of the period above the twelfth are dropped.
void module_cell_put(uint8_t* p, int sample, int period, int effect, int param) {
    p[0] = uint8_t((sample & 0xF0) | ((period >> 8) & 0x0F));
    p[1] = uint8_t(period);
    p[2] = uint8_t(((sample & 0x0F) << 4) | (effect & 0x0F));
    p[3] = uint8_t(param);
}

// Creates all patterns up to n, zeroed. Growing the vector may move the others, so earlier
// references into it become invalid.
std::vector<uint8_t>& ModuleWriter::pattern(size_t n) {
    while (patterns.size() <= n) patterns.emplace_back(pattern_bytes(*this), 0);
    return patterns[n];
}

void ModuleWriter::cell(size_t n, int r, int c, int sample, int period, int effect, int param) {
    module_cell_put(pattern(n).data() + (size_t(r) * channels + c) * MODULE_CELL_BYTES, sample, period, effect,
                    param);
}

std::vector<uint8_t> ModuleWriter::bytes() const {
    std::vector<uint8_t> out(prefix);
    if (marker) {
        const uint8_t m[4] = {'E', 'N', 'D', 0};
        out.insert(out.end(), m, m + 4);
    }
    uint8_t h[MODULE_HEADER_SIZE] = {};
    put_common_header(*this, h, MODULE_SAMPLES);
    h[MODULE_ECHO_DELAY] = echo_delay;
    h[MODULE_ECHO_LEVEL] = echo_level;
    std::memcpy(h + MODULE_TAG, tag, 4);
    out.insert(out.end(), h, h + MODULE_HEADER_SIZE);
    put_patterns(*this, &out);
    for (const WriterSample& s : samples) {
        // The doubling wraps at 16 bits, so 32768 words also count as 0.
        if (uint16_t(s.length_words * 2u) == 0 || s.type < 0) continue;  // byte length 0: no block
        out.push_back(uint8_t(s.type));
        if (s.type != 0 && s.type != 1) continue;
        uint32_t n = uint32_t(s.data.size());
        // Low byte first, unlike the header's words; it counts stored bytes, which for Vorbis
        // differ from length_words * 2.
        const uint8_t len[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        out.insert(out.end(), len, len + 4);
        out.insert(out.end(), s.data.begin(), s.data.end());
    }
    return out;
}

bool ModuleWriter::write(const std::string& path) const {
    std::vector<uint8_t> b = bytes();
    return file_write_whole(path, std::string(b.begin(), b.end()));
}

std::vector<uint8_t> module_writer_classic_bytes(const ModuleWriter& w, const char tag[4], int samples) {
    // With 31 samples this is 20 + 930 + 130 = 1080, and the tag follows; with 15 it is 600 and no
    // tag is written.
    const size_t header = MODULE_SAMPLE_HEADERS + size_t(SAMPLE_HEADER_SIZE) * samples + 130;
    std::vector<uint8_t> out(MODULE_HEADER_SIZE, 0);
    put_common_header(w, out.data(), samples);
    out.resize(header);
    if (samples == MODULE_SAMPLES) out.insert(out.end(), tag, tag + 4);
    put_patterns(w, &out);
    for (int i = 0; i < samples; ++i) {
        const WriterSample& s = w.samples[i];
        size_t n = std::min(s.data.size(), size_t(s.length_words) * 2);
        out.insert(out.end(), s.data.begin(), s.data.begin() + long(n));
    }
    return out;
}

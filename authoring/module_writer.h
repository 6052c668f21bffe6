// module_writer.h -- builds module files in memory: the album's layout (a leading part, the
// marker, the 1084-byte header, the patterns and one raw or Vorbis block per sample) and, for
// the tests and benchmarks that feed peer replayers, the classic layout of the same module.
// Shared by the demo generator, `tarvik convert`, the tests and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/module.h"

struct WriterSample {
    std::string name;                 // up to 22 bytes, written as is
    int echo_send_byte = -1;          // name byte 21 when >= 0
    uint16_t length_words = 0;
    uint8_t finetune = 0;
    uint8_t volume = 64;
    uint16_t loop_start_words = 0;
    uint16_t loop_length_words = 0;
    int type = 0;                     // 0 raw, 1 Vorbis, other: that type byte alone, -1: no block
    std::vector<uint8_t> data;        // raw bytes or the Vorbis stream
};

struct ModuleWriter {
    std::vector<uint8_t> prefix;      // the leading part before the marker
    bool marker = true;
    std::string title = "test";       // the first 18 bytes are written
    uint8_t echo_delay = 0;
    uint8_t echo_level = 0;
    uint8_t song_length = 1;
    uint8_t restart = 0;              // header byte 951, not used by the player
    uint8_t order[128] = {};
    char tag[4] = {'M', '.', 'K', '.'};
    int channels = 4;                 // cells per row of the patterns written
    std::vector<std::vector<uint8_t>> patterns;  // written in order, channels * 256 bytes each
    WriterSample samples[MODULE_SAMPLES];

    // Pattern n, made (empty) with every pattern before it when missing.
    std::vector<uint8_t>& pattern(size_t n);
    // Cell of row r, channel c of pattern n.
    void cell(size_t n, int r, int c, int sample, int period, int effect, int param);
    // The file: patterns 0 to the highest order entry (at most 63) or as many as were built,
    // empty where none was built; a block for each sample whose byte length is not 0.
    std::vector<uint8_t> bytes() const;
    // Writes bytes() under a temporary name and renames it into place; false when that fails.
    bool write(const std::string& path) const;
};

// The 4 cell bytes of a sample number (0..255), a 12-bit period, an effect and its parameter.
void module_cell_put(uint8_t* p, int sample, int period, int effect, int param);

// The classic layout of the same module: a 20-byte title (the echo bytes left 0), the sample
// headers as they are, song length, restart byte, order table, then the tag, the patterns and
// every sample's raw data without type bytes. With samples 15 the layout of the 15-sample
// modules: no tag, and only the first 15 sample headers and data.
std::vector<uint8_t> module_writer_classic_bytes(const ModuleWriter& w, const char tag[4], int samples = 31);

// Raw sample bytes of a sample of `words` words from a generator of byte k.
template <typename F>
WriterSample writer_raw_sample(uint16_t words, F byte_of) {
    WriterSample s;
    s.length_words = words;
    s.data.resize(size_t(words) * 2);
    for (size_t k = 0; k < s.data.size(); ++k) s.data[k] = uint8_t(byte_of(k));
    return s;
}

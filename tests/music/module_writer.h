// module_writer.h -- builds module files in memory for the music tests, benchmarks and the fuzz
// seed corpus: a leading part, the marker, the 1084-byte header, patterns and sample blocks.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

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
    std::string title = "test";
    uint8_t echo_delay = 0;
    uint8_t echo_level = 0;
    uint8_t song_length = 1;
    uint8_t order[128] = {};
    char tag[4] = {'M', '.', 'K', '.'};
    int channels = 4;                 // bytes per row of the patterns written
    std::vector<std::vector<uint8_t>> patterns;  // written in order, channels * 256 bytes each
    WriterSample samples[31];

    std::vector<uint8_t>& pattern(size_t n) {
        while (patterns.size() <= n) patterns.emplace_back(size_t(channels) * 256, 0);
        return patterns[n];
    }

    // Cell of row r, channel c of pattern n.
    void cell(size_t n, int r, int c, int sample, int period, int effect, int param) {
        uint8_t* p = pattern(n).data() + (size_t(r) * channels + c) * 4;
        p[0] = uint8_t((sample & 0xF0) | ((period >> 8) & 0x0F));
        p[1] = uint8_t(period);
        p[2] = uint8_t(((sample & 0x0F) << 4) | (effect & 0x0F));
        p[3] = uint8_t(param);
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(prefix);
        if (marker) {
            const uint8_t m[4] = {'E', 'N', 'D', 0};
            out.insert(out.end(), m, m + 4);
        }
        uint8_t h[1084] = {};
        std::memcpy(h, title.data(), title.size() < 18 ? title.size() : 18);
        h[18] = echo_delay;
        h[19] = echo_level;
        for (int i = 0; i < 31; ++i) {
            uint8_t* s = h + 20 + 30 * i;
            const WriterSample& w = samples[i];
            std::memcpy(s, w.name.data(), w.name.size() < 22 ? w.name.size() : 22);
            if (w.echo_send_byte >= 0) s[21] = uint8_t(w.echo_send_byte);
            s[22] = uint8_t(w.length_words >> 8);
            s[23] = uint8_t(w.length_words);
            s[24] = w.finetune;
            s[25] = w.volume;
            s[26] = uint8_t(w.loop_start_words >> 8);
            s[27] = uint8_t(w.loop_start_words);
            s[28] = uint8_t(w.loop_length_words >> 8);
            s[29] = uint8_t(w.loop_length_words);
        }
        h[950] = song_length;
        std::memcpy(h + 952, order, 128);
        std::memcpy(h + 1080, tag, 4);
        out.insert(out.end(), h, h + 1084);
        // Patterns 0 to the highest order entry (at most 63), empty where none was built.
        size_t highest = 0;
        for (uint8_t o : order) highest = o > highest ? o : highest;
        if (highest > 63) highest = 63;
        for (size_t n = 0; n <= highest || n < patterns.size(); ++n) {
            if (n < patterns.size()) out.insert(out.end(), patterns[n].begin(), patterns[n].end());
            else out.insert(out.end(), size_t(channels) * 256, 0);
        }
        for (const WriterSample& w : samples) {
            if (uint16_t(w.length_words * 2u) == 0 || w.type < 0) continue;  // byte length 0: no block
            out.push_back(uint8_t(w.type));
            if (w.type != 0 && w.type != 1) continue;
            uint32_t n = uint32_t(w.data.size());
            const uint8_t len[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
            out.insert(out.end(), len, len + 4);
            out.insert(out.end(), w.data.begin(), w.data.end());
        }
        return out;
    }

    void write(const std::string& path) const {
        std::vector<uint8_t> b = bytes();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) std::abort();
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
};

// Raw sample bytes of a sample of `words` words from a generator of byte k.
template <typename F>
WriterSample writer_raw_sample(uint16_t words, F byte_of) {
    WriterSample s;
    s.length_words = words;
    s.data.resize(size_t(words) * 2);
    for (size_t k = 0; k < s.data.size(); ++k) s.data[k] = uint8_t(byte_of(k));
    return s;
}

// The tests' temporary folder (tests/support/test_files.h).
using WriterTempDir = ScratchDir;

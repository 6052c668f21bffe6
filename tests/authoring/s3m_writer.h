// s3m_writer.h -- builds S3M module bytes from a plain description, for the tests of the S3M
// reader and of extended playback against the peer players: samples 8 or 16-bit, mono or stereo,
// signed or unsigned in the file, looped or not; AdLib instruments; patterns of cells; orders;
// channel settings and the default pan table. Everything is laid out at 16-byte paragraphs as the
// tracker does; fields a test wants wrong can be changed in the bytes afterwards (the offsets of
// the last build are kept).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct S3mWriterSample {
    uint8_t type = 1;                   // 1 sample, 2..7 AdLib, 0 empty
    std::string name;                   // up to 27 bytes
    bool bits16 = false;
    bool stereo = false;
    bool loop = false;
    uint32_t loop_start = 0, loop_end = 0;
    uint8_t volume = 64;
    uint32_t c2spd = 8363;
    uint8_t pack = 0;
    std::vector<int16_t> data;          // frames, full 16-bit scale (8-bit samples keep the high byte)
    std::vector<int16_t> right;         // stereo: the right channel, as many frames as data
    int64_t claimed_length = -1;        // the header's length when >= 0 (data written as is)
    uint16_t gus_address = 1;           // bytes 40-41: the tracker's SoundBlaster driver writes 1 for
                                        // a sample with data (players tell the tracker's files by it)
};

// One cell: a note byte as the format has it (s3m_note(octave, semitone), 254 cut, 255 none),
// instrument 0 none, volume -1 none, command 0 none (1..26 for A..Z).
struct S3mWriterCell {
    int row = 0;
    int channel = 0;                    // 0..31, the file's channel
    uint8_t note = 255;
    uint8_t instrument = 0;
    int volume = -1;
    uint8_t command = 0;
    uint8_t info = 0;
};

inline uint8_t s3m_note(int octave, int semitone) { return uint8_t(octave << 4 | semitone); }
inline uint8_t s3m_command(char letter) { return uint8_t(letter - 'A' + 1); }

struct S3mWriterPattern {
    std::vector<S3mWriterCell> cells;   // any order; written row by row
};

struct S3mWriter {
    std::string title = "test";
    std::vector<uint8_t> orders = {0};
    std::vector<S3mWriterSample> samples;
    std::vector<S3mWriterPattern> patterns;
    uint8_t channel_settings[32];       // default: 4 channels L1 R1 R2 L2, the rest unused (0xFF)
    bool pan_table = false;             // write the default pan table (header byte 53 = 0xFC)
    uint8_t pan[32] = {};               // its bytes: 0x20 | position 0..15 to set one, 0 to keep the default
    uint16_t flags = 0;                 // 16 Amiga limits, 64 fast volume slides
    uint16_t tracker = 0x1320;          // Cwt/v: 0x1300 is the tracker's first version
    uint16_t sample_format = 2;         // 1 signed, 2 unsigned
    uint8_t global_volume = 64;
    uint8_t speed = 6;
    uint8_t tempo = 125;
    uint8_t master_volume = 0xB0;       // bit 7: stereo
    // Where the last bytes() put each part.
    mutable std::vector<size_t> instrument_at, pattern_at, sample_at;

    S3mWriter() { channels(4); }

    // The first n channels enabled, alternating left and right as the tracker lays them out.
    void channels(int n) {
        for (int c = 0; c < 32; ++c) channel_settings[c] = 0xFF;
        const uint8_t layout[16] = {0, 8, 9, 1, 2, 10, 11, 3, 4, 12, 13, 5, 6, 14, 15, 7};
        for (int c = 0; c < n && c < 16; ++c) channel_settings[c] = layout[c];
    }

    S3mWriterPattern& pattern(size_t n) {
        if (patterns.size() <= n) patterns.resize(n + 1);
        return patterns[n];
    }

    static void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    static void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        put16(b, at, v & 0xFFFF);
        put16(b, at + 2, v >> 16);
    }
    static void pad16(std::vector<uint8_t>& b) { b.resize((b.size() + 15) / 16 * 16, 0); }

    std::vector<uint8_t> packed_pattern(const S3mWriterPattern& p) const {
        std::vector<uint8_t> out(2, 0);
        for (int row = 0; row < 64; ++row) {
            for (const S3mWriterCell& c : p.cells) {
                if (c.row != row) continue;
                uint8_t what = uint8_t(c.channel & 31);
                if (c.note != 255 || c.instrument != 0) what |= 32;
                if (c.volume >= 0) what |= 64;
                if (c.command != 0) what |= 128;
                if (what == uint8_t(c.channel & 31)) continue;
                out.push_back(what);
                if (what & 32) out.insert(out.end(), {c.note, c.instrument});
                if (what & 64) out.push_back(uint8_t(c.volume));
                if (what & 128) out.insert(out.end(), {c.command, c.info});
            }
            out.push_back(0);
        }
        put16(out, 0, uint32_t(out.size()));
        return out;
    }

    void put_sample_value(std::vector<uint8_t>& b, int16_t v, bool bits16) const {
        if (bits16) {
            uint16_t u = uint16_t(v);
            if (sample_format == 2) u ^= 0x8000;
            b.push_back(uint8_t(u));
            b.push_back(uint8_t(u >> 8));
        } else {
            uint8_t u = uint8_t(v >> 8);
            if (sample_format == 2) u ^= 0x80;
            b.push_back(u);
        }
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b(96, 0);
        for (size_t k = 0; k < title.size() && k < 27; ++k) b[k] = uint8_t(title[k]);
        b[28] = 0x1A;
        b[29] = 16;
        put16(b, 32, uint32_t(orders.size()));
        put16(b, 34, uint32_t(samples.size()));
        put16(b, 36, uint32_t(patterns.size()));
        put16(b, 38, flags);
        put16(b, 40, tracker);
        put16(b, 42, sample_format);
        b[44] = 'S'; b[45] = 'C'; b[46] = 'R'; b[47] = 'M';
        b[48] = global_volume;
        b[49] = speed;
        b[50] = tempo;
        b[51] = master_volume;
        b[52] = 16;
        b[53] = pan_table ? 0xFC : 0;
        for (int c = 0; c < 32; ++c) b[64 + size_t(c)] = channel_settings[c];
        b.insert(b.end(), orders.begin(), orders.end());
        const size_t instrument_table = b.size();
        b.resize(b.size() + 2 * samples.size() + 2 * patterns.size(), 0);
        const size_t pattern_table = instrument_table + 2 * samples.size();
        if (pan_table) b.insert(b.end(), pan, pan + 32);
        pad16(b);

        instrument_at.assign(samples.size(), 0);
        for (size_t i = 0; i < samples.size(); ++i) {
            instrument_at[i] = b.size();
            put16(b, instrument_table + 2 * i, uint32_t(b.size() / 16));
            b.resize(b.size() + 80, 0);
            pad16(b);
        }
        pattern_at.assign(patterns.size(), 0);
        for (size_t p = 0; p < patterns.size(); ++p) {
            pattern_at[p] = b.size();
            put16(b, pattern_table + 2 * p, uint32_t(b.size() / 16));
            const std::vector<uint8_t> packed = packed_pattern(patterns[p]);
            b.insert(b.end(), packed.begin(), packed.end());
            pad16(b);
        }
        sample_at.assign(samples.size(), 0);
        for (size_t i = 0; i < samples.size(); ++i) {
            const S3mWriterSample& s = samples[i];
            const size_t h = instrument_at[i];
            b[h] = s.type;
            const bool adlib = s.type >= 2;
            const uint32_t length = s.claimed_length >= 0 ? uint32_t(s.claimed_length) : uint32_t(s.data.size());
            if (!adlib) {
                sample_at[i] = b.size();
                const size_t para = b.size() / 16;
                b[h + 13] = uint8_t(para >> 16);
                put16(b, h + 14, uint32_t(para & 0xFFFF));
                put32(b, h + 16, length);
                put32(b, h + 20, s.loop_start);
                put32(b, h + 24, s.loop_end);
                b[h + 30] = s.pack;
                if (!s.data.empty()) put16(b, h + 40, s.gus_address);
                b[h + 31] = uint8_t((s.loop ? 1 : 0) | (s.stereo ? 2 : 0) | (s.bits16 ? 4 : 0));
                for (int16_t v : s.data) put_sample_value(b, v, s.bits16);
                if (s.stereo)
                    for (size_t k = 0; k < s.data.size(); ++k) put_sample_value(b, k < s.right.size() ? s.right[k] : 0, s.bits16);
                pad16(b);
            }
            b[h + 28] = s.volume;
            put32(b, h + 32, s.c2spd);
            for (size_t k = 0; k < s.name.size() && k < 27; ++k) b[h + 48 + k] = uint8_t(s.name[k]);
            const char* magic = adlib ? "SCRI" : "SCRS";
            for (int k = 0; k < 4; ++k) b[h + 76 + size_t(k)] = uint8_t(magic[k]);
        }
        return b;
    }

    // Writes bytes() to a file (for the peer players); false when it cannot be written.
    bool write(const std::string& path) const {
        const std::vector<uint8_t> b = bytes();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return bool(out);
    }
};

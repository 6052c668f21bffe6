// it_writer.h -- builds IT module bytes from a plain description, for the tests of the reader
// and of the engine: patterns of cells packed with IT's channel mask memory, instruments of the
// new format (key map, NNA/DCT/DCA, volume, panning and pitch envelopes, filter) or the old one,
// samples of 8 or 16 bits, mono or stereo, signed or unsigned, plain, delta-coded or compressed
// as IT 2.14 and 2.15 write them, with loops and sustain loops (forward or ping-pong) in frames.
// Header-only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A cell as IT stores it; -1 leaves a field out (IT's note 0 is C-0).
struct ItWriterCell {
    int note = -1;          // 0..119, 254 cut, 255 off, 120..253 fade
    int instrument = -1;    // 1..99
    int volume = -1;        // the volume column byte
    int effect = -1;        // 1..26 (A..Z)
    uint8_t param = 0;
};

struct ItWriterPattern {
    int rows = 64;
    std::vector<ItWriterCell> cells;    // rows * 64 (none: an empty pattern)
    ItWriterCell& at(int row, int channel) { return cells[size_t(row) * 64 + size_t(channel)]; }
};

struct ItWriterEnvelope {
    std::vector<std::pair<uint16_t, int8_t>> points;  // (tick, value)
    uint8_t flags = 0;      // bit 0 on, 1 loop, 2 sustain loop, 3 carry, 7 filter (pitch)
    uint8_t loop_start = 0, loop_end = 0, sustain_start = 0, sustain_end = 0;
};

struct ItWriterInstrument {
    std::string name;
    uint8_t notes[120] = {};            // key map: the note each note plays (default: itself)
    uint8_t samples[120] = {};          // and the sample 1..99 (0 none)
    uint8_t nna = 0, dct = 0, dca = 0;
    uint16_t fadeout = 0;
    int8_t pitch_pan_separation = 0;
    uint8_t pitch_pan_center = 60;
    uint8_t global_volume = 128, default_pan = 0x80 | 32;  // bit 7: not used
    uint8_t random_volume = 0, random_pan = 0;
    uint8_t filter_cutoff = 0, filter_resonance = 0;
    ItWriterEnvelope volume, panning, pitch;
    ItWriterInstrument() {
        for (int k = 0; k < 120; ++k) notes[k] = uint8_t(k);
    }
};

struct ItWriterSample {
    std::string name;
    bool is16 = false;
    std::vector<int> data;              // frames: -128..127 for 8-bit, -32768..32767 for 16-bit
    std::vector<int> right;             // a stereo sample's right channel (as long as `data`)
    bool compressed = false, it215 = false;
    bool unsigned_data = false, delta = false, big_endian = false;  // plain data only
    bool loop = false, pingpong = false;
    uint32_t loop_start = 0, loop_end = 0;
    bool sustain = false, sustain_pingpong = false;
    uint32_t sustain_start = 0, sustain_end = 0;
    uint32_t c5_speed = 8363;
    uint8_t volume = 64, global_volume = 64;
    int pan = -1;                       // 0..64 when the sample sets it
    uint8_t vibrato_speed = 0, vibrato_depth = 0, vibrato_rate = 0, vibrato_type = 0;
    uint32_t length_override = 0;       // a length field other than the data's
};

// IT 2.14/2.15 compression of one channel: blocks of 0x8000 (8-bit) or 0x4000 (16-bit) frames,
// each a 16-bit byte count and deltas (2.15: deltas of deltas) written with the narrowest width
// that holds them, changing width with the three escape forms of the format.
inline std::vector<uint8_t> it_writer_compress(const std::vector<int>& values, bool is16, bool it215) {
    const int bits = is16 ? 16 : 8, top = bits + 1, width_bits = is16 ? 4 : 3;
    const uint32_t mask = is16 ? 0xFFFF : 0xFF, below = is16 ? 8 : 4, span = is16 ? 16 : 8;
    const size_t block = is16 ? 0x4000 : 0x8000;
    std::vector<uint8_t> out;
    for (size_t first = 0; first < values.size(); first += block) {
        std::vector<uint8_t> data;
        uint64_t bit = 0;
        auto put = [&](uint32_t v, int count) {
            for (int k = 0; k < count; ++k, ++bit) {
                if (bit / 8 >= data.size()) data.push_back(0);
                data[bit / 8] |= uint8_t(((v >> k) & 1) << (bit % 8));
            }
        };
        // Whether a signed delta can be written at `w` bits without looking like an escape.
        auto fits = [&](int32_t d, int w) {
            if (w == top) return true;
            const int32_t lo = -(1 << (w - 1)), hi = (1 << (w - 1)) - 1;
            if (d < lo || d > hi) return false;
            const uint32_t raw = uint32_t(d) & ((1u << w) - 1);
            if (w < 7) return raw != 1u << (w - 1);
            const uint32_t border = (mask >> (top - w)) - below;
            return !(raw > border && raw <= border + span);
        };
        int width = top;
        uint32_t d1 = 0, d2 = 0, prev1 = 0;
        const size_t end = std::min(values.size(), first + block);
        for (size_t k = first; k < end; ++k) {
            const uint32_t value = uint32_t(values[k]) & mask;
            // d1 and d2 follow the decoder: d1 is the running value of 2.14, d2 that of 2.15.
            uint32_t delta;
            if (it215) {
                const uint32_t next1 = (value - d2) & mask;  // the first-order delta that reaches value
                delta = (next1 - prev1) & mask;
                prev1 = next1;
            } else {
                delta = (value - d1) & mask;
            }
            const int32_t d = is16 ? int32_t(int16_t(delta)) : int32_t(int8_t(delta));
            int want = 1;
            while (!fits(d, want)) ++want;
            if (want != width) {
                const int code = want < width ? want : want - 1;  // the decoder adds one above
                if (width < 7) {
                    put(1u << (width - 1), width);
                    put(uint32_t(code - 1), width_bits);
                } else if (width < top) {
                    put(((mask >> (top - width)) - below) + uint32_t(code), width);
                } else {
                    put((1u << bits) | uint32_t(want - 1), top);
                }
                width = want;
            }
            // At the widest, the flag bit stays clear and the value is the low `bits` bits.
            put(uint32_t(d) & (width == top ? mask : (1u << width) - 1), width);
            d1 = (d1 + delta) & mask;
            d2 = (d2 + d1) & mask;
            if (!it215) d2 = d1;
        }
        out.push_back(uint8_t(data.size()));
        out.push_back(uint8_t(data.size() >> 8));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

struct ItWriter {
    std::string title = "it writer";
    bool stereo = true, use_instruments = false, linear = true, old_effects = false, compatible_gxx = false;
    uint16_t cwt = 0x0214, cmwt = 0x0214;
    uint8_t global_volume = 128, mix_volume = 48, speed = 6, tempo = 125;
    uint8_t channel_pan[64], channel_volume[64];
    std::vector<uint8_t> orders = {0, 255};
    std::vector<ItWriterPattern> patterns;
    std::vector<ItWriterInstrument> instruments;
    bool old_instruments = false;       // write instruments in the format before 2.0
    std::vector<ItWriterSample> samples;
    std::vector<uint8_t> trailer;

    ItWriter() {
        for (int c = 0; c < 64; ++c) {
            channel_pan[c] = 32;
            channel_volume[c] = 64;
        }
    }

    ItWriterPattern& pattern(size_t k, int rows = 64) {
        if (patterns.size() <= k) patterns.resize(k + 1);
        ItWriterPattern& p = patterns[k];
        if (p.cells.empty() || p.rows != rows) {
            p.rows = rows;
            p.cells.assign(size_t(rows) * 64, ItWriterCell{});
        }
        return p;
    }

    static void put16(std::vector<uint8_t>* b, uint32_t v) {
        b->push_back(uint8_t(v));
        b->push_back(uint8_t(v >> 8));
    }
    static void put32(std::vector<uint8_t>* b, uint32_t v) {
        put16(b, v & 0xFFFF);
        put16(b, v >> 16);
    }
    static void set32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) (*b)[at + size_t(k)] = uint8_t(v >> (8 * k));
    }
    static void text(std::vector<uint8_t>* b, const std::string& s, size_t n) {
        for (size_t k = 0; k < n; ++k) b->push_back(k < s.size() ? uint8_t(s[k]) : 0);
    }

    // A pattern packed with the mask memory: a channel's mask is written only when it changes,
    // and a field equal to the channel's last one is named by the "use last" bits.
    static std::vector<uint8_t> pack(const ItWriterPattern& p) {
        std::vector<uint8_t> b;
        int last_mask[64], last[64][5];
        for (int c = 0; c < 64; ++c) {
            last_mask[c] = -1;
            for (int k = 0; k < 5; ++k) last[c][k] = -1;
        }
        for (int r = 0; r < p.rows; ++r) {
            for (int c = 0; c < 64; ++c) {
                const size_t k = size_t(r) * 64 + size_t(c);
                const ItWriterCell cell = k < p.cells.size() ? p.cells[k] : ItWriterCell{};  // unset: empty
                const int fields[4] = {cell.note, cell.instrument, cell.volume, cell.effect};
                int mask = 0;
                for (int k = 0; k < 4; ++k) {
                    if (fields[k] < 0) continue;
                    const bool same = k < 3 ? last[c][k] == fields[k]
                                            : last[c][3] == fields[3] && last[c][4] == cell.param;
                    mask |= same ? 16 << k : 1 << k;
                }
                if (mask == 0) continue;
                if (mask == last_mask[c]) {
                    b.push_back(uint8_t(c + 1));
                } else {
                    b.push_back(uint8_t((c + 1) | 0x80));
                    b.push_back(uint8_t(mask));
                    last_mask[c] = mask;
                }
                for (int k = 0; k < 3; ++k)
                    if (mask & (1 << k)) {
                        b.push_back(uint8_t(fields[k]));
                        last[c][k] = fields[k];
                    }
                if (mask & 8) {
                    b.push_back(uint8_t(cell.effect));
                    b.push_back(cell.param);
                    last[c][3] = cell.effect;
                    last[c][4] = cell.param;
                }
            }
            b.push_back(0);
        }
        return b;
    }

    static void envelope(std::vector<uint8_t>* b, const ItWriterEnvelope& e) {
        b->push_back(e.flags);
        b->push_back(uint8_t(e.points.size()));
        b->insert(b->end(), {e.loop_start, e.loop_end, e.sustain_start, e.sustain_end});
        for (size_t k = 0; k < 25; ++k) {
            b->push_back(k < e.points.size() ? uint8_t(e.points[k].second) : 0);
            put16(b, k < e.points.size() ? e.points[k].first : 0);
        }
        b->push_back(0);
    }

    std::vector<uint8_t> instrument_bytes(const ItWriterInstrument& ins) const {
        std::vector<uint8_t> b;
        text(&b, "IMPI", 4);
        text(&b, "", 13);
        if (old_instruments) {
            b.push_back(ins.volume.flags & 7);
            b.insert(b.end(), {ins.volume.loop_start, ins.volume.loop_end, ins.volume.sustain_start, ins.volume.sustain_end});
            put16(&b, 0);
            put16(&b, ins.fadeout);
            b.push_back(ins.nna);
            b.push_back(ins.dct ? 1 : 0);
            put16(&b, cwt);
            b.push_back(0);
            b.push_back(0);
        } else {
            b.insert(b.end(), {ins.nna, ins.dct, ins.dca});
            put16(&b, ins.fadeout);
            b.push_back(uint8_t(ins.pitch_pan_separation));
            b.push_back(ins.pitch_pan_center);
            b.insert(b.end(), {ins.global_volume, ins.default_pan, ins.random_volume, ins.random_pan});
            put16(&b, cwt);
            b.push_back(0);
            b.push_back(0);
        }
        text(&b, ins.name, 26);
        if (old_instruments) {
            text(&b, "", 6);
        } else {
            b.insert(b.end(), {ins.filter_cutoff, ins.filter_resonance, 0, 0, 0, 0});
        }
        for (int k = 0; k < 120; ++k) {
            b.push_back(ins.notes[k]);
            b.push_back(ins.samples[k]);
        }
        if (old_instruments) {
            text(&b, "", 200);  // the precomputed envelope, which readers rebuild from the nodes
            for (size_t k = 0; k < 25; ++k) {
                const bool has = k < ins.volume.points.size();
                b.push_back(has ? uint8_t(ins.volume.points[k].first) : 0xFF);
                b.push_back(has ? uint8_t(ins.volume.points[k].second) : 0);
            }
        } else {
            envelope(&b, ins.volume);
            envelope(&b, ins.panning);
            envelope(&b, ins.pitch);
            text(&b, "", 4);
        }
        return b;
    }

    static std::vector<uint8_t> sample_data(const ItWriterSample& s) {
        std::vector<uint8_t> b;
        for (const std::vector<int>* ch : {&s.data, &s.right}) {
            if (ch == &s.right && s.right.empty()) break;
            if (s.compressed) {
                const std::vector<uint8_t> c = it_writer_compress(*ch, s.is16, s.it215);
                b.insert(b.end(), c.begin(), c.end());
                continue;
            }
            uint32_t last = 0;
            for (int v : *ch) {
                uint32_t raw = uint32_t(v) ^ (s.unsigned_data ? (s.is16 ? 0x8000u : 0x80u) : 0u);
                const uint32_t stored = s.delta ? raw - last : raw;
                last = raw;
                if (!s.is16) b.push_back(uint8_t(stored));
                else if (s.big_endian) b.insert(b.end(), {uint8_t(stored >> 8), uint8_t(stored)});
                else put16(&b, stored & 0xFFFF);
            }
        }
        return b;
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b;
        text(&b, "IMPM", 4);
        text(&b, title, 26);
        put16(&b, 0x1004);
        put16(&b, uint32_t(orders.size()));
        put16(&b, uint32_t(instruments.size()));
        put16(&b, uint32_t(samples.size()));
        put16(&b, uint32_t(patterns.size()));
        put16(&b, cwt);
        put16(&b, cmwt);
        put16(&b, uint32_t((stereo ? 1 : 0) | (use_instruments ? 4 : 0) | (linear ? 8 : 0) | (old_effects ? 16 : 0) |
                           (compatible_gxx ? 32 : 0)));
        put16(&b, 0);
        b.insert(b.end(), {global_volume, mix_volume, speed, tempo, 128, 0});
        put16(&b, 0);
        put32(&b, 0);
        put32(&b, 0);
        b.insert(b.end(), channel_pan, channel_pan + 64);
        b.insert(b.end(), channel_volume, channel_volume + 64);
        b.insert(b.end(), orders.begin(), orders.end());
        const size_t instrument_table = b.size();
        const size_t sample_table = instrument_table + 4 * instruments.size();
        const size_t pattern_table = sample_table + 4 * samples.size();
        b.resize(pattern_table + 4 * patterns.size(), 0);

        for (size_t k = 0; k < instruments.size(); ++k) {
            set32(&b, instrument_table + 4 * k, uint32_t(b.size()));
            const std::vector<uint8_t> h = instrument_bytes(instruments[k]);
            b.insert(b.end(), h.begin(), h.end());
        }
        std::vector<size_t> pointer_at;
        for (size_t k = 0; k < samples.size(); ++k) {
            const ItWriterSample& s = samples[k];
            set32(&b, sample_table + 4 * k, uint32_t(b.size()));
            text(&b, "IMPS", 4);
            text(&b, "", 13);
            b.push_back(s.global_volume);
            b.push_back(uint8_t((s.data.empty() ? 0 : 1) | (s.is16 ? 2 : 0) | (s.right.empty() ? 0 : 4) |
                                (s.compressed ? 8 : 0) | (s.loop ? 16 : 0) | (s.sustain ? 32 : 0) |
                                (s.pingpong ? 64 : 0) | (s.sustain_pingpong ? 128 : 0)));
            b.push_back(s.volume);
            text(&b, s.name, 26);
            b.push_back(uint8_t((s.unsigned_data ? 0 : 1) | (s.big_endian ? 2 : 0) |
                                ((s.delta || (s.compressed && s.it215)) ? 4 : 0)));
            b.push_back(s.pan < 0 ? 32 : uint8_t(0x80 | s.pan));
            put32(&b, s.length_override ? s.length_override : uint32_t(s.data.size()));
            put32(&b, s.loop_start);
            put32(&b, s.loop_end);
            put32(&b, s.c5_speed);
            put32(&b, s.sustain_start);
            put32(&b, s.sustain_end);
            pointer_at.push_back(b.size());
            put32(&b, 0);
            b.insert(b.end(), {s.vibrato_speed, s.vibrato_depth, s.vibrato_rate, s.vibrato_type});
        }
        for (size_t k = 0; k < patterns.size(); ++k) {
            const std::vector<uint8_t> data = pack(patterns[k]);
            set32(&b, pattern_table + 4 * k, uint32_t(b.size()));
            put16(&b, uint32_t(data.size()));
            put16(&b, uint32_t(patterns[k].rows));
            put32(&b, 0);
            b.insert(b.end(), data.begin(), data.end());
        }
        for (size_t k = 0; k < samples.size(); ++k) {
            set32(&b, pointer_at[k], uint32_t(b.size()));
            const std::vector<uint8_t> d = sample_data(samples[k]);
            b.insert(b.end(), d.begin(), d.end());
        }
        b.insert(b.end(), trailer.begin(), trailer.end());
        return b;
    }
};

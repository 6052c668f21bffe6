// xm_writer.h -- builds XM module bytes (layout 1.04) from a plain description, for the tests of
// the reader and of the engine: patterns of cells (written packed or as full 5-byte cells),
// instruments with a key map, volume and panning envelopes, auto-vibrato and fade-out, samples of
// 8 or 16 bits (delta-coded as the format stores them), mono or stereo, with forward or ping-pong
// loops given in frames. Header-only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// A cell as XM stores it: note 1..96 (97 key off, 0 none), instrument 1..128, volume column
// byte, effect 0..35 and its parameter.
struct XmWriterCell {
    uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

struct XmWriterPattern {
    int rows = 64;
    int channels = 0;                   // set by XmWriter::pattern
    std::vector<XmWriterCell> cells;    // rows * channels
    XmWriterCell& at(int row, int channel) { return cells[size_t(row) * size_t(channels) + size_t(channel)]; }
};

struct XmWriterEnvelope {
    std::vector<std::pair<uint16_t, uint16_t>> points;  // (tick, value 0..64)
    uint8_t sustain = 0, loop_start = 0, loop_end = 0;
    uint8_t type = 0;                   // bit 0 on, 1 sustain, 2 loop
};

struct XmWriterSample {
    std::string name;
    bool is16 = false;
    std::vector<int> data;              // frames: -128..127 for 8-bit, -32768..32767 for 16-bit
    std::vector<int> right;             // a stereo sample's right channel (as long as `data`)
    uint8_t loop = 0;                   // 0 none, 1 forward, 2 ping-pong (3 as some files hold)
    uint32_t loop_start = 0, loop_length = 0;  // frames
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t pan = 128;
    int8_t relative_note = 0;
    // Replaces what is written of the data (for ADPCM and other stored forms); `stored_length` is
    // then the header's length field.
    std::vector<uint8_t> raw;
    uint32_t stored_length = 0;
    uint8_t reserved = 0;
};

struct XmWriterInstrument {
    std::string name;
    std::vector<XmWriterSample> samples;
    uint8_t key_map[96] = {};           // per XM note 1..96, the sample 0.. of this instrument
    XmWriterEnvelope volume, panning;
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
    uint16_t fadeout = 0;
    uint32_t header_size = 263;         // as written (shorter ones leave fields out)
};

struct XmWriter {
    std::string title = "xm writer";
    int channels = 4;
    uint16_t version = 0x0104;
    uint16_t restart = 0;
    bool linear = true;
    uint16_t speed = 6, bpm = 125;
    uint32_t header_size = 276;
    bool packed = true;                 // cells packed with the 0x80 flag where it saves bytes
    std::vector<uint8_t> orders = {0};
    std::vector<XmWriterPattern> patterns;
    std::vector<XmWriterInstrument> instruments;
    std::vector<uint8_t> trailer;       // bytes after the last sample (extension chunks)

    XmWriterPattern& pattern(size_t k, int rows = 64) {
        if (patterns.size() <= k) patterns.resize(k + 1);
        XmWriterPattern& p = patterns[k];
        if (p.cells.empty() || p.rows != rows || p.channels != channels) {
            p.rows = rows;
            p.channels = channels;
            p.cells.assign(size_t(rows) * size_t(channels), XmWriterCell{});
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
    static void text(std::vector<uint8_t>* b, const std::string& s, size_t n) {
        for (size_t k = 0; k < n; ++k) b->push_back(k < s.size() ? uint8_t(s[k]) : 0);
    }

    // The sample's data as stored: each channel delta-coded.
    static std::vector<uint8_t> sample_bytes(const XmWriterSample& s) {
        if (!s.raw.empty()) return s.raw;
        std::vector<uint8_t> b;
        for (const std::vector<int>* ch : {&s.data, &s.right}) {
            if (ch == &s.right && s.right.empty()) break;
            int last = 0;
            for (int v : *ch) {
                if (s.is16) put16(&b, uint16_t(v - last));
                else b.push_back(uint8_t(v - last));
                last = v;
            }
        }
        return b;
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b;
        text(&b, "Extended Module: ", 17);
        text(&b, title, 20);
        b.push_back(0x1A);
        text(&b, "tests", 20);
        put16(&b, version);
        put32(&b, header_size);
        put16(&b, uint32_t(orders.size()));
        put16(&b, restart);
        put16(&b, uint32_t(channels));
        put16(&b, uint32_t(patterns.size()));
        put16(&b, uint32_t(instruments.size()));
        put16(&b, linear ? 1 : 0);
        put16(&b, speed);
        put16(&b, bpm);
        for (size_t k = 0; k + 20 < header_size; ++k) b.push_back(k < orders.size() ? orders[k] : 0);

        for (const XmWriterPattern& p : patterns) {
            std::vector<uint8_t> data;
            for (const XmWriterCell& c : p.cells) {
                const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
                uint8_t mask = 0;
                for (int k = 0; k < 5; ++k) mask |= uint8_t(fields[k] ? 1 << k : 0);
                if (!packed || mask == 31) {
                    data.insert(data.end(), fields, fields + 5);
                } else {
                    data.push_back(uint8_t(0x80 | mask));
                    for (int k = 0; k < 5; ++k)
                        if (fields[k]) data.push_back(fields[k]);
                }
            }
            put32(&b, 9);
            b.push_back(0);
            put16(&b, uint32_t(p.rows));
            put16(&b, uint32_t(data.size()));
            b.insert(b.end(), data.begin(), data.end());
        }

        for (const XmWriterInstrument& ins : instruments) {
            std::vector<uint8_t> h;
            put32(&h, ins.header_size);
            text(&h, ins.name, 22);
            h.push_back(0);
            put16(&h, uint32_t(ins.samples.size()));
            put32(&h, 40);
            h.insert(h.end(), ins.key_map, ins.key_map + 96);
            for (const XmWriterEnvelope* e : {&ins.volume, &ins.panning})
                for (size_t k = 0; k < 12; ++k) {
                    put16(&h, k < e->points.size() ? e->points[k].first : 0);
                    put16(&h, k < e->points.size() ? e->points[k].second : 0);
                }
            h.push_back(uint8_t(ins.volume.points.size()));
            h.push_back(uint8_t(ins.panning.points.size()));
            for (const XmWriterEnvelope* e : {&ins.volume, &ins.panning}) {
                h.push_back(e->sustain);
                h.push_back(e->loop_start);
                h.push_back(e->loop_end);
            }
            h.push_back(ins.volume.type);
            h.push_back(ins.panning.type);
            h.insert(h.end(), {ins.vibrato_type, ins.vibrato_sweep, ins.vibrato_depth, ins.vibrato_rate});
            put16(&h, ins.fadeout);
            h.resize(ins.header_size, 0);
            b.insert(b.end(), h.begin(), h.end());
            if (ins.samples.empty()) continue;
            std::vector<std::vector<uint8_t>> data;
            for (const XmWriterSample& s : ins.samples) {
                data.push_back(sample_bytes(s));
                const uint32_t frame = (s.is16 ? 2 : 1) * (s.right.empty() ? 1 : 2);
                put32(&b, s.raw.empty() ? uint32_t(data.back().size()) : s.stored_length);
                put32(&b, s.loop_start * frame);
                put32(&b, s.loop_length * frame);
                b.push_back(s.volume);
                b.push_back(uint8_t(s.finetune));
                b.push_back(uint8_t(s.loop | (s.is16 ? 0x10 : 0) | (s.right.empty() ? 0 : 0x20)));
                b.push_back(s.pan);
                b.push_back(uint8_t(s.relative_note));
                b.push_back(s.reserved);
                text(&b, s.name, 22);
            }
            for (const std::vector<uint8_t>& d : data) b.insert(b.end(), d.begin(), d.end());
        }
        b.insert(b.end(), trailer.begin(), trailer.end());
        return b;
    }
};

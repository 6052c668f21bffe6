// xm_module.cpp -- the XM reader: header, packed patterns, instruments with their key maps and
// envelopes, and delta-coded (or ADPCM) sample data, each read only where the file holds it.
#include "authoring/xm_module.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "authoring/file_bytes.h"

namespace {

// Walks an XM file front to back with one moving offset, `at`, and builds an ExtendedModule from
// it. xm_read checks the header, then takes the orders, the patterns (xm_cells unpacks them,
// xm_volume translates their volume column) and the instruments with their envelopes and samples.
// The offset moves by the sizes the file declares, not by what could be read, so a wrong step
// misplaces everything after it. Tolerable damage is noted in `cut_at` or counted and becomes a
// warning; the rest ends in xm_refuse.
std::string xm_text(const uint8_t* p, size_t len) {
    std::string s(reinterpret_cast<const char*>(p), len);
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Also the size of the zero-filled buffer that xm_read copies the header into; the last field used
// there is the fadeout, at bytes 239 and 240.
constexpr size_t k_instrument_header = 263;  // the standard instrument header with its key map
// The name, the last field read, ends at byte 40 (18 + 22).
constexpr size_t k_sample_header = 40;

// A sample header as stored, before any unit is converted. An instrument's headers all come before
// its sample data, so xm_read keeps them in this form until it reaches the data.
struct XmSampleHeader {
    // For ADPCM data xm_sample_data takes these three as frame counts instead.
    uint32_t length = 0, loop_start = 0, loop_length = 0;  // bytes
    // `type` holds the loop kind in bits 0 and 1, 16-bit in bit 4 and stereo in bit 5; `reserved`
    // equal to 0xAD marks ADPCM.
    uint8_t volume = 0, type = 0, pan = 0, reserved = 0;
    int8_t finetune = 0, relative_note = 0;
    std::string name;
};

// The volume column byte as a command of the record (see xm_module.h for the units).
void xm_volume(uint8_t v, ExtendedCell* cell) {
    const uint8_t x = v & 0x0F;
    // Tested before the switch because set-volume spans several high nibbles: 0x10 gives 0 and
    // 0x50 gives 64.
    if (v >= 0x10 && v <= 0x50) {
        cell->volcmd = VOLCMD_VOLUME;
        cell->volparam = uint8_t(v - 0x10);
        return;
    }
    switch (v >> 4) {
    case 0x6: cell->volcmd = VOLCMD_SLIDE_DOWN; cell->volparam = x; break;
    case 0x7: cell->volcmd = VOLCMD_SLIDE_UP; cell->volparam = x; break;
    case 0x8: cell->volcmd = VOLCMD_FINE_DOWN; cell->volparam = x; break;
    case 0x9: cell->volcmd = VOLCMD_FINE_UP; cell->volparam = x; break;
    case 0xA: cell->volcmd = VOLCMD_VIBRATO_SPEED; cell->volparam = x; break;
    case 0xB: cell->volcmd = VOLCMD_VIBRATO_DEPTH; cell->volparam = x; break;
    // Spreads 16 steps over the panning scale: 0xC8 gives 32, the value channels start with, and
    // 0xCF gives 60.
    case 0xC: cell->volcmd = VOLCMD_PANNING; cell->volparam = uint8_t(x * 4); break;
    case 0xD: cell->volcmd = VOLCMD_PAN_SLIDE_LEFT; cell->volparam = x; break;
    case 0xE: cell->volcmd = VOLCMD_PAN_SLIDE_RIGHT; cell->volparam = x; break;
    // The nibble becomes the high half of a full parameter: 0xF3 gives 0x30.
    case 0xF: cell->volcmd = VOLCMD_TONE_PORTAMENTO; cell->volparam = uint8_t(x << 4); break;
    default: break;  // 0x00..0x0F, 0x51..0x5F: nothing
    }
}

// One pattern's packed cells from `data` (`size` bytes of which the file holds `held`) into
// rows * channels cells. Counts effects that had to be dropped.
std::vector<ExtendedCell> xm_cells(const FileBytes& f, uint64_t data, uint64_t held, int rows, int channels,
                                   int* dropped_effects) {
    std::vector<ExtendedCell> cells(size_t(rows) * size_t(channels));
    uint64_t at = data;
    const uint64_t end = data + held;
    // Yields zero past the held bytes, so a cell cut in half gets zeros for its other fields and
    // nothing of the next block is read as cells.
    auto take = [&]() -> uint8_t { return at < end ? f.u8(at++) : 0; };
    for (size_t k = 0; k < cells.size() && at < end; ++k) {
        uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
        const uint8_t first = take();
        // Bit 7 marks a packed cell whose low five bits say which fields follow; the others stay
        // zero. The bytes 83 31 02 are note 0x31 with instrument 2, and a lone 80 is an empty
        // cell.
        if (first & 0x80) {
            if (first & 1) note = take();
            if (first & 2) instrument = take();
            if (first & 4) volume = take();
            if (first & 8) effect = take();
            if (first & 16) param = take();
        } else {
            // Without bit 7 this byte is the note itself and the four other fields all follow.
            note = first;
            instrument = take();
            volume = take();
            effect = take();
            param = take();
        }
        ExtendedCell& cell = cells[k];
        // Notes move up by 12: 1 becomes 13 and 96 becomes 108. xm_read shifts its key map by the
        // same 12, so the two must change together.
        if (note >= 1 && note <= 96) cell.note = uint8_t(note + 12);
        else if (note == 97) cell.note = EXTENDED_NOTE_OFF;
        cell.instrument = instrument;
        xm_volume(volume, &cell);
        // The parameter goes too, as it means nothing without its effect.
        if (effect > 35) {
            ++*dropped_effects;
        } else if (effect || param) {
            // Effect 0 with a parameter is an arpeggio and is kept; 0 with parameter 0 means no
            // effect.
            cell.effect = effect;
            cell.param = param;
        }
    }
    return cells;
}

// Reads points without any bounds check against the file, so `h` must be the full zero-filled
// header buffer, not a pointer into the file.
ExtendedEnvelope xm_envelope(const uint8_t* h, size_t points_at, uint8_t count, uint8_t sustain, uint8_t loop_start,
                             uint8_t loop_end, uint8_t type, bool panning) {
    ExtendedEnvelope e;
    // Twelve points of four bytes fill the 48 bytes between the two tables at 129 and 177; a
    // larger count would run into the next fields.
    e.count = std::min<uint8_t>(count, 12);
    e.on = (type & 1) && e.count > 0;
    e.sustain = (type & 2) != 0;
    e.loop = (type & 4) != 0;
    // Sustain and loop indices are held to the last existing point, so a bad index cannot name an
    // unset one. With no points they all become 0.
    const uint8_t last = e.count ? uint8_t(e.count - 1) : 0;
    e.sustain_start = e.sustain_end = std::min(sustain, last);
    e.loop_start = std::min(loop_start, last);
    e.loop_end = std::min(loop_end, last);
    for (int p = 0; p < e.count; ++p) {
        const uint8_t* q = h + points_at + size_t(p) * 4;
        e.ticks[p] = uint16_t(q[0] | q[1] << 8);
        // Stored values run from 0 to 64; for panning they are centred, so 0, 32 and 64 become
        // -32, 0 and 32.
        const int y = std::min(int(q[2] | q[3] << 8), 64);
        e.values[p] = int8_t(panning ? y - 32 : y);
    }
    return e;
}

// One sample's data at `at`, of which the file holds `held` bytes; sets length, loops and data.
// Returns the bytes the sample occupies in the file as its header declares them.
uint64_t xm_sample_data(const FileBytes& f, uint64_t at, const XmSampleHeader& h, ExtendedSample* s, bool* cut) {
    const bool is16 = (h.type & 0x10) != 0;
    const bool stereo = (h.type & 0x20) != 0;
    // The mark counts only for 8-bit mono; on other samples it is ignored and the data is read as
    // deltas. xm_read repeats this test for its own counter.
    const bool adpcm = h.reserved == 0xAD && !is16 && !stereo;
    const uint32_t width = is16 ? 2 : 1;
    const uint32_t frame_bytes = width * (stereo ? 2 : 1);
    const uint64_t declared = adpcm ? h.length : h.length / frame_bytes;
    // ADPCM data is a 16-byte step table and then two frames to a byte, rounded up: 5 frames take
    // 16 + 3 = 19 bytes.
    const uint64_t stored = adpcm ? 16 + (uint64_t(h.length) + 1) / 2 : h.length;
    const uint64_t held = f.held(at, stored);
    if (held < stored) *cut = true;
    s->flags = uint8_t((is16 ? SAMPLE_16BIT : 0) | (stereo ? SAMPLE_STEREO : 0));

    uint64_t frames = 0;
    if (adpcm) {
        // Without the whole table nothing can be decoded. If 18 of the 19 bytes for 5 frames are
        // held, 4 frames remain.
        frames = held < 16 ? 0 : std::min<uint64_t>(declared, (held - 16) * 2);
        s->data.resize(frames);
        int8_t table[16];
        for (int k = 0; k < 16; ++k) table[k] = int8_t(f.u8(at + k));
        uint8_t acc = 0;
        for (uint64_t k = 0; k < frames; ++k) {
            const uint8_t b = f.u8(at + 16 + k / 2);
            // The low nibble is the earlier frame. Each nibble picks a step from the table, and
            // the running sum wraps at 8 bits.
            acc = uint8_t(acc + table[(k & 1) ? b >> 4 : b & 15]);
            // Frames are stored on the 16-bit scale whatever the source depth, so 8-bit values are
            // multiplied by 256.
            s->data[k] = int16_t(int8_t(acc) * 256);
        }
    } else {
        // Stereo samples hold the left channel's frames, then the right's, each delta-coded.
        frames = std::min<uint64_t>(declared, held / width);
        // What is held of the right channel after a full left one. For 100 declared 16-bit stereo
        // frames (400 bytes) with 300 bytes held, the left has all 100 frames and the right has
        // 50.
        const uint64_t right_held = held > declared * width ? (held - declared * width) / width : 0;
        s->data.assign(frames, 0);
        for (int channel = 0; channel < (stereo ? 2 : 1); ++channel) {
            // The right channel starts after the declared left length, even if the file is cut.
            const uint64_t base = at + uint64_t(channel) * declared * width;
            const uint64_t count = channel == 0 ? frames : std::min(frames, right_held);
            // Each channel's deltas start again from zero.
            uint16_t acc = 0;
            for (uint64_t k = 0; k < count; ++k) {
                int value;
                if (is16) {
                    acc = uint16_t(acc + f.u16(base + k * 2));
                    value = int16_t(acc);
                } else {
                    // The inner cast makes the sum wrap at 8 bits although the accumulator has 16.
                    acc = uint8_t(acc + f.u8(base + k));
                    value = int8_t(uint8_t(acc)) * 256;
                }
                // The first pass stores the left channel; the second averages the right into it,
                // in int, so the sum cannot overflow.
                if (stereo) value = channel == 0 ? value : (s->data[k] + value) / 2;
                s->data[k] = int16_t(value);
            }
            // Frames without a right half are averaged with silence, which keeps the left channel
            // at the same level throughout the sample.
            if (stereo && channel == 1)
                for (uint64_t k = count; k < frames; ++k) s->data[k] = int16_t(s->data[k] / 2);
        }
    }
    s->length = uint32_t(frames);

    const uint32_t loop_type = h.type & 3;
    const uint64_t loop_start = adpcm ? h.loop_start : h.loop_start / frame_bytes;
    // The end is held to the frames really decoded, so a loop never reaches past the data of a cut
    // sample. If that leaves it empty, or the start lies beyond the end, no loop flag is set.
    const uint64_t loop_end = std::min<uint64_t>(loop_start + (adpcm ? h.loop_length : h.loop_length / frame_bytes), frames);
    if (loop_type != 0 && loop_start < loop_end) {
        s->flags |= SAMPLE_LOOP;
        if (loop_type & 2) s->flags |= SAMPLE_PINGPONG;  // 3, both bits, plays as ping-pong too
        s->loop_start = uint32_t(loop_start);
        s->loop_end = uint32_t(loop_end);
    }
    return stored;
}

// Returns false so that a caller can refuse in one return statement; `refusal` may be null.
bool xm_refuse(std::string* refusal, const std::string& why) {
    if (refusal) *refusal = why;
    return false;
}

// Extension chunks that later trackers append after the last sample; the references ignore them.
bool xm_extension_at(const FileBytes& f, uint64_t at) {
    // The comparisons below read four raw bytes, so those must be in the file first.
    if (f.held(at, 4) < 4) return false;
    const char* id = reinterpret_cast<const char*>(f.p + at);
    for (const char* known : {"text", "MIDI", "PNAM", "CNAM", "CHFX", "XTPM", "STPM"})
        if (std::memcmp(id, known, 4) == 0) return true;
    // Also accepts "FX" with two digits, such as FX01.
    return std::memcmp(id, "FX", 2) == 0 && id[2] >= '0' && id[2] <= '9' && id[3] >= '0' && id[3] <= '9';
}

}  // namespace

bool xm_read(const std::vector<uint8_t>& bytes, ExtendedModule* out, std::vector<std::string>* warnings,
             std::string* refusal) {
    std::vector<std::string> scratch;
    // Lets the code below push warnings without a null test when the caller wants none.
    if (!warnings) warnings = &scratch;
    *out = ExtendedModule{};
    const FileBytes f{bytes.data(), bytes.size()};
    // The size test comes first: the comparison needs 17 bytes, and the version word ends at byte
    // 60.
    if (bytes.size() < 60 || std::memcmp(bytes.data(), "Extended Module: ", 17) != 0)
        return xm_refuse(refusal, "is not an XM module (no \"Extended Module: \" header)");
    const uint32_t version = f.u16(58);
    if (version < 0x0104)
        return xm_refuse(refusal, "is an XM module of the early layout " + std::to_string(version >> 8) + "." +
                                      (version % 256 < 10 ? "0" : "") + std::to_string(version % 256) +
                                      " (instruments before patterns), which is not read");
    // The order table starts at byte 80, and the order count below subtracts 80 from the size,
    // which would wrap for a shorter file.
    if (bytes.size() < 80) return xm_refuse(refusal, "ends inside its header");

    // Counted from byte 60, where this field itself lies. Sizes and offsets are kept in 64 bits so
    // that adding a huge declared size cannot wrap.
    const uint64_t header_size = f.u32(60);
    const uint32_t song_length = f.u16(64);
    const uint32_t restart = f.u16(66);
    const uint32_t channels = f.u16(68);
    const uint32_t pattern_count = f.u16(70);
    const uint32_t instrument_count = f.u16(72);
    // These limits are checked before the counts are used to size anything or are narrowed to a
    // byte.
    if (channels == 0) return xm_refuse(refusal, "has no channels");
    if (channels > XM_CHANNELS_MAX)
        return xm_refuse(refusal, "has " + std::to_string(channels) + " channels (at most 32)");
    if (pattern_count > XM_PATTERNS_MAX)
        return xm_refuse(refusal, "has " + std::to_string(pattern_count) + " patterns (at most 256)");
    if (instrument_count > XM_INSTRUMENTS_MAX)
        return xm_refuse(refusal, "has " + std::to_string(instrument_count) + " instruments (at most 128)");
    if (song_length == 0) return xm_refuse(refusal, "has an empty song (no orders)");

    // Filled in place, so a refusal further down leaves `out` partly filled.
    ExtendedModule& m = *out;
    m.format = EXTENDED_XM;
    m.title = xm_text(bytes.data() + 17, 20);
    m.channels = uint8_t(channels);
    m.instruments = true;
    m.linear_slides = (f.u16(74) & 1) != 0;
    const uint32_t speed = f.u16(76), tempo = f.u16(78);
    // Values that do not fit a byte fall back to the default 6 rather than being truncated.
    m.initial_speed = uint8_t(speed == 0 || speed > 255 ? 6 : speed);
    // Zero means the default 125; other values are clamped, so 20 becomes 32 and 400 becomes 255.
    m.initial_tempo = uint8_t(tempo == 0 ? 125 : std::clamp<uint32_t>(tempo, 32, 255));
    m.global_volume = 64;
    for (int c = 0; c < EXTENDED_CHANNELS_MAX; ++c) {
        m.channel_pan[c] = 32;
        m.channel_volume[c] = 64;
    }

    // The order table ends with the header: a short header holds fewer entries.
    const uint64_t order_room = header_size > 20 ? header_size - 20 : 0;
    // The smallest of four bounds: the claim, the 256 entries of the table, the room the header
    // leaves, and the bytes the file has. A header size of 276 leaves room for 256.
    const uint32_t orders = uint32_t(std::min<uint64_t>({song_length, 256, order_room, bytes.size() - 80}));
    if (orders < song_length)
        warnings->push_back("the song claims " + std::to_string(song_length) + " orders; its header holds " +
                            std::to_string(orders));
    if (orders == 0) return xm_refuse(refusal, "has an empty song (no orders)");
    for (uint32_t k = 0; k < orders; ++k) m.orders.push_back(f.u8(80 + k));
    // A restart beyond the orders read goes back to the first one.
    m.restart = uint16_t(restart < orders ? restart : 0);

    std::string cut_at;  // where the file ends early, for the warning
    int dropped_effects = 0, zero_rows = 0;
    uint64_t at = 60 + header_size;
    m.patterns.resize(pattern_count);
    for (uint32_t p = 0; p < pattern_count; ++p) {
        if (f.held(at, 9) < 9) {
            if (cut_at.empty()) cut_at = "pattern " + std::to_string(p);
            break;
        }
        // Counted from the start of this pattern's header, so the packed cells begin at `at` plus
        // this, even if the header is longer than the 9 bytes read.
        const uint64_t header_length = f.u32(at);
        uint32_t rows = f.u16(at + 5);
        const uint64_t packed_size = f.u16(at + 7);
        if (rows > EXTENDED_ROWS_MAX)
            return xm_refuse(refusal, "has a pattern of " + std::to_string(rows) + " rows (pattern " +
                                          std::to_string(p) + "; at most 256)");
        if (rows == 0) {
            rows = 64;
            ++zero_rows;
        }
        const uint64_t data = at + header_length;
        const uint64_t held = f.held(data, packed_size);
        // Only the first cut is recorded, as later ones follow from it.
        if (held < packed_size && cut_at.empty()) cut_at = "pattern " + std::to_string(p);
        m.patterns[p] = extended_pattern_pack(xm_cells(f, data, held, int(rows), int(channels), &dropped_effects),
                                              int(rows), int(channels));
        // Steps over the declared size, whether or not the cells used all of it.
        at = data + packed_size;
    }
    for (ExtendedPattern& p : m.patterns)
        if (p.packed.empty()) p.packed.assign(p.rows, 0xFF);  // not in the file: empty rows

    // Orders that name a pattern the file does not hold are skipped, as openmpt123 plays them.
    // Entries 254 and 255 mark skips and the end in the record, so those two patterns cannot play.
    bool missing = false;
    for (uint8_t& o : m.orders) {
        if (o < pattern_count && o < EXTENDED_ORDER_SKIP) continue;
        // Reached only by entries that cannot be played as they stand. With fewer than 254
        // patterns the entry names a missing one and is skipped: with 10 patterns, order 200
        // becomes a skip.
        if (o < pattern_count || pattern_count >= EXTENDED_ORDER_SKIP)
            return xm_refuse(refusal, "plays pattern " + std::to_string(o) + " (patterns 254 and 255 cannot be played)");
        o = EXTENDED_ORDER_SKIP;
        missing = true;
    }
    if (missing) warnings->push_back("orders name patterns the file does not hold; they are skipped");

    int cut_samples = 0, adpcm_samples = 0, stereo_samples = 0;
    // Once the file is known to end early, later offsets mean nothing, so no further instrument is
    // read.
    for (uint32_t i = 0; i < instrument_count && cut_at.empty(); ++i) {
        if (f.held(at, 29) < 29) {
            cut_at = "instrument " + std::to_string(i + 1);
            break;
        }
        const uint64_t size = f.u32(at);
        uint8_t h[k_instrument_header] = {};
        // At least 29 bytes are taken even if the header claims fewer, as the sample count ends
        // there; bytes beyond the declared size stay zero in `h`.
        const uint64_t take = std::min<uint64_t>(std::max<uint64_t>(size, 29), k_instrument_header);
        for (uint64_t k = 0; k < take; ++k) h[k] = f.u8(at + k);
        const uint32_t sample_count = uint32_t(h[27] | h[28] << 8);
        if (sample_count > XM_SAMPLES_PER_INSTRUMENT_MAX)
            return xm_refuse(refusal, "has an instrument of " + std::to_string(sample_count) + " samples (instrument " +
                                          std::to_string(i + 1) + "; at most 16)");
        ExtendedInstrument ins;
        ins.name = xm_text(h + 4, 22);
        // Each key plays its own note; entries are 1-based, so index n stands for note n + 1.
        for (int n = 0; n < EXTENDED_NOTES; ++n) ins.note_of[n] = uint8_t(n + 1);
        at += std::max<uint64_t>(size, 29);
        // No sample headers follow such an instrument, so `at` already stands at the next one.
        if (sample_count == 0) {
            m.instruments_list.push_back(std::move(ins));
            continue;
        }
        const size_t first = m.samples.size();
        // Sample numbers are global, 1-based and stored in a byte, with 0 for none, so 255 is the
        // highest.
        if (first + sample_count > EXTENDED_SAMPLES_MAX)
            return xm_refuse(refusal, "has more than 255 samples in all");
        if (size < 241)
            warnings->push_back("instrument " + std::to_string(i + 1) + " has a short header (" + std::to_string(size) +
                                " bytes); the fields it lacks read as zero");
        // Key n of the file is note n + 13 in the cells, hence index n + 12 here. With 5 samples
        // already read, map entry 2 becomes sample 8; an entry beyond this instrument's samples
        // becomes 0.
        for (int n = 0; n < 96; ++n)
            ins.sample_of[n + 12] = h[33 + n] < sample_count ? uint8_t(first + h[33 + n] + 1) : 0;
        ins.volume = xm_envelope(h, 129, h[225], h[227], h[228], h[229], h[233], false);
        ins.panning = xm_envelope(h, 177, h[226], h[230], h[231], h[232], h[234], true);
        ins.vibrato_type = h[235];
        ins.vibrato_sweep = h[236];
        ins.vibrato_depth = h[237];
        ins.vibrato_rate = h[238];
        ins.fadeout = uint16_t(h[239] | h[240] << 8);

        // The declared size of one sample header, raised to 40 so that a zero or short value
        // cannot make the headers overlap.
        const uint64_t stride = std::max<uint64_t>(uint32_t(h[29] | h[30] << 8 | h[31] << 16 | uint32_t(h[32]) << 24),
                                                   k_sample_header);
        std::vector<XmSampleHeader> headers(sample_count);
        for (uint32_t s = 0; s < sample_count; ++s) {
            const uint64_t sh = at + s * stride;
            if (f.held(sh, k_sample_header) < k_sample_header && cut_at.empty())
                cut_at = "instrument " + std::to_string(i + 1) + "'s sample headers";
            XmSampleHeader& x = headers[s];
            x.length = f.u32(sh);
            x.loop_start = f.u32(sh + 4);
            x.loop_length = f.u32(sh + 8);
            x.volume = f.u8(sh + 12);
            x.finetune = int8_t(f.u8(sh + 13));
            x.type = f.u8(sh + 14);
            x.pan = f.u8(sh + 15);
            x.relative_note = int8_t(f.u8(sh + 16));
            x.reserved = f.u8(sh + 17);
            uint8_t name[22];
            for (int k = 0; k < 22; ++k) name[k] = f.u8(sh + 18 + k);
            x.name = xm_text(name, 22);
        }
        // The sample data starts after the last header and lies in the same order as the headers.
        at += sample_count * stride;
        for (uint32_t s = 0; s < sample_count; ++s) {
            const XmSampleHeader& x = headers[s];
            ExtendedSample smp;
            smp.name = x.name;
            smp.volume = std::min<uint8_t>(x.volume, 64);
            smp.finetune = x.finetune;
            smp.relative_note = x.relative_note;
            smp.pan = x.pan;
            // Finetune counts 128ths of a semitone. The base rate 8363 doubles every 12 semitones,
            // so a relative note of 12 gives 16726; the extremes run from about 5 to under 14
            // million, which fits 32 bits.
            const double semitones = x.relative_note + x.finetune / 128.0;
            smp.c5_speed = uint32_t(std::lround(8363.0 * std::exp2(semitones / 12.0)));
            bool cut = false;
            // Adds the declared size, so after a cut sample `at` lies past the end of the file and
            // later samples come out empty.
            at += xm_sample_data(f, at, x, &smp, &cut);
            if (cut) ++cut_samples;
            if (x.reserved == 0xAD && !(x.type & 0x30)) ++adpcm_samples;
            if (x.type & 0x20) ++stereo_samples;
            m.samples.push_back(std::move(smp));
        }
        // Set after all samples of this instrument are done, so they are all counted before the
        // outer loop stops.
        if (cut_samples && cut_at.empty()) cut_at = "the samples of instrument " + std::to_string(i + 1);
        m.instruments_list.push_back(std::move(ins));
    }
    // Fills up with default instruments, so the list has the length the header claims even when
    // reading stopped early.
    if (m.instruments_list.size() < instrument_count) m.instruments_list.resize(instrument_count);

    if (!cut_at.empty())
        warnings->push_back("the file ends early (in " + cut_at + "); what it lacks is read as empty or silent" +
                            (cut_samples ? " (" + std::to_string(cut_samples) + " samples cut short)" : std::string()));
    if (dropped_effects)
        warnings->push_back(std::to_string(dropped_effects) + " cells hold effect numbers above 35 (Z); dropped");
    if (zero_rows) warnings->push_back(std::to_string(zero_rows) + " patterns claim 0 rows; read as 64");
    if (adpcm_samples) warnings->push_back(std::to_string(adpcm_samples) + " samples stored as 4-bit ADPCM, decoded");
    if (stereo_samples) warnings->push_back(std::to_string(stereo_samples) + " stereo samples mixed down to mono");
    // Only after a complete read does `at` mark the true end of the samples.
    if (cut_at.empty() && xm_extension_at(f, at))
        warnings->push_back("extension chunks of later trackers after the samples (song message, names, "
                            "instrument and song properties) are ignored, as the references ignore them");
    return true;
}

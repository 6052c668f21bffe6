// it_module.cpp -- the IT reader: header and tables, packed patterns with their mask memory,
// instruments of both formats, samples plain, delta-coded, ADPCM or compressed (2.14/2.15).
#include "authoring/it_module.h"

#include <algorithm>
#include <cstring>

#include "authoring/file_bytes.h"

namespace {

// Copies at most `len` bytes, stops at the first NUL and then drops trailing spaces, so a name
// field padded with either comes out the same.
std::string it_text(const FileBytes& f, uint64_t at, size_t len) {
    std::string s;
    for (size_t k = 0; k < len; ++k) {
        const char c = char(f.u8(at + k));
        if (c == '\0') break;
        s += c;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Stores the reason only when the caller passed a string for it; the constant false lets it_read
// refuse in a single return statement.
bool it_refuse(std::string* refusal, const std::string& why) {
    if (refusal) *refusal = why;
    return false;
}

// The volume column byte as a command of the record (see it_module.h for the units).
void it_volume(uint8_t v, ExtendedCell* cell) {
    // Indexed by v - 193, so byte 198 gives tone[5] = 32.
    static const uint8_t tone[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};
    auto set = [&](uint8_t cmd, int param) {
        cell->volcmd = cmd;
        cell->volparam = uint8_t(param);
    };
    // Each branch leans on the ones before it for its lower bound, so the order matters. Byte 70
    // is a fine slide up by 5, byte 110 a pitch slide down by (110 - 105) * 4 = 20. Bytes 125..127
    // and those above 212 match nothing and leave the cell's volume command as it was.
    if (v <= 64) set(VOLCMD_VOLUME, v);
    else if (v <= 74) set(VOLCMD_FINE_UP, v - 65);
    else if (v <= 84) set(VOLCMD_FINE_DOWN, v - 75);
    else if (v <= 94) set(VOLCMD_SLIDE_UP, v - 85);
    else if (v <= 104) set(VOLCMD_SLIDE_DOWN, v - 95);
    else if (v <= 114) set(VOLCMD_PORTA_DOWN, (v - 105) * 4);
    else if (v <= 124) set(VOLCMD_PORTA_UP, (v - 115) * 4);
    else if (v >= 128 && v <= 192) set(VOLCMD_PANNING, v - 128);
    else if (v >= 193 && v <= 202) set(VOLCMD_TONE_PORTAMENTO, tone[v - 193]);
    else if (v >= 203 && v <= 212) set(VOLCMD_VIBRATO_DEPTH, v - 203);
}

// Shifts notes up by one, so 60 becomes 61; 0 is therefore never returned for a real note.
// Whatever is neither a note, 255 nor 254 falls through to the fade.
uint8_t it_note(uint8_t n) {
    if (n <= 119) return uint8_t(n + 1);
    if (n == 255) return EXTENDED_NOTE_OFF;
    if (n == 254) return EXTENDED_NOTE_CUT;
    return EXTENDED_NOTE_FADE;
}

// A pattern's packed rows from [data, data + held) into rows * 64 cells. Raises `*highest` to the
// highest channel holding something; counts effects that had to be dropped.
std::vector<ExtendedCell> it_cells(const FileBytes& f, uint64_t data, uint64_t held, int rows, int* highest,
                                   int* dropped_effects) {
    std::vector<ExtendedCell> cells(size_t(rows) * EXTENDED_CHANNELS_MAX);
    // What each channel last used, kept across the rows of this one pattern and starting at zero.
    // Mask bits 1, 2, 4 and 8 store a fresh value here; bits 16, 32, 64 and 128 put the stored one
    // into the cell without reading a byte.
    uint8_t last_mask[64] = {}, last_note[64] = {}, last_instrument[64] = {}, last_volume[64] = {};
    uint8_t last_effect[64] = {}, last_param[64] = {};
    uint64_t at = data;
    const uint64_t end = data + held;
    // Gives 0 once the held bytes run out, so an entry cut in its middle is finished with zeros
    // instead of taking bytes that belong to whatever follows the pattern.
    auto take = [&]() -> uint8_t { return at < end ? f.u8(at++) : 0; };
    int row = 0;
    // Stops at whichever comes first, the last row or the end of the data; rows not reached keep
    // their default cells.
    while (row < rows && at < end) {
        const uint8_t what = take();
        // A zero byte ends the row. An empty row is thus a single byte, and `row` moves on nowhere
        // else.
        if (what == 0) {
            ++row;
            continue;
        }
        // The low bits hold the channel counted from 1, the top bit announces a new mask. Byte
        // 0x81 gives (0x81 - 1) & 63 = channel 0 with a mask byte next; byte 0x01 is the same
        // channel with its previous mask.
        const int ch = (what - 1) & 63;
        if (what & 0x80) last_mask[ch] = take();
        const uint8_t mask = last_mask[ch];
        // The fresh bytes stand in the stream in exactly this order: note, instrument, volume,
        // then effect with parameter. Swapping two reads would misread the rest of the pattern.
        if (mask & 1) last_note[ch] = take();
        if (mask & 2) last_instrument[ch] = take();
        if (mask & 4) last_volume[ch] = take();
        if (mask & 8) {
            last_effect[ch] = take();
            last_param[ch] = take();
        }
        ExtendedCell& cell = cells[size_t(row) * EXTENDED_CHANNELS_MAX + size_t(ch)];
        // A fresh note was stored just above, so reading from the memory serves both the fresh and
        // the repeated case.
        if (mask & (1 | 16)) cell.note = it_note(last_note[ch]);
        if (mask & (2 | 32)) cell.instrument = last_instrument[ch];
        if (mask & (4 | 64)) it_volume(last_volume[ch], &cell);
        if (mask & (8 | 128)) {
            // The memory keeps even an unknown effect, so each later repeat of it is counted as
            // dropped too. Effect 0 is no command, and its parameter is left out with it.
            if (last_effect[ch] > 26) {
                ++*dropped_effects;
            } else if (last_effect[ch]) {
                cell.effect = last_effect[ch];
                cell.param = last_param[ch];
            }
        }
        // Only a cell that differs from a default one raises the count, so entries that set
        // nothing do not widen the module.
        if (!(cell == ExtendedCell{})) *highest = std::max(*highest, ch);
    }
    return cells;
}

// The block is six bytes (flags, node count, loop start and end, sustain start and end) followed
// by nodes of three bytes: a signed value and a 16-bit tick. `volume` selects the range of the
// values, `pitch` allows the filter flag.
ExtendedEnvelope it_envelope(const FileBytes& f, uint64_t at, bool volume, bool pitch) {
    ExtendedEnvelope e;
    const uint8_t flags = f.u8(at);
    // The cap keeps the node loop below within 25 nodes, whatever the file claims.
    e.count = std::min<uint8_t>(f.u8(at + 1), 25);
    e.on = (flags & 1) && e.count > 0;
    e.loop = (flags & 2) != 0;
    e.sustain = (flags & 4) != 0;
    e.carry = (flags & 8) != 0;
    e.filter = pitch && (flags & 0x80) != 0;
    // Loop points are clamped to the last node that exists, or to 0 when there is none, so a
    // player can index the nodes with them. With 5 nodes a loop end of 9 becomes 4.
    const uint8_t last = e.count ? uint8_t(e.count - 1) : 0;
    e.loop_start = std::min(f.u8(at + 2), last);
    e.loop_end = std::min(f.u8(at + 3), last);
    e.sustain_start = std::min(f.u8(at + 4), last);
    e.sustain_end = std::min(f.u8(at + 5), last);
    for (int p = 0; p < e.count; ++p) {
        const int value = int8_t(f.u8(at + 6 + uint64_t(p) * 3));
        e.values[p] = int8_t(volume ? std::clamp(value, 0, 64) : std::clamp(value, -32, 32));
        // The tick follows its value byte, hence 7 where the value uses 6.
        e.ticks[p] = uint16_t(f.u16(at + 7 + uint64_t(p) * 3));
    }
    return e;
}

// Each key has two bytes, the note to play and the sample number. A note above 119 is not valid,
// so the key then plays itself, k + 1 in the record's numbering.
void it_key_map(const FileBytes& f, uint64_t at, ExtendedInstrument* ins) {
    for (int k = 0; k < EXTENDED_NOTES; ++k) {
        const uint8_t note = f.u8(at + uint64_t(k) * 2);
        ins->note_of[k] = note <= 119 ? uint8_t(note + 1) : uint8_t(k + 1);
        ins->sample_of[k] = f.u8(at + uint64_t(k) * 2 + 1);
    }
}

// Both formats share the name at 32 and the key map at 64; the rest lies at different offsets, so
// the old format is read in its own branch and returns early.
ExtendedInstrument it_instrument(const FileBytes& f, uint64_t at, bool old_format) {
    ExtendedInstrument ins;
    ins.name = it_text(f, at + 32, 26);
    it_key_map(f, at + 64, &ins);
    if (old_format) {
        // Flags, loop and sustain loop of the volume envelope; its nodes end at tick 0xFF.
        const uint8_t flags = f.u8(at + 17);
        ExtendedEnvelope& e = ins.volume;
        // Old nodes are pairs of tick and value from offset 504. `count` is both the write index
        // and the limit, so a list lacking its 0xFF mark stops after 25 nodes, at offset 554.
        while (e.count < 25 && f.u8(at + 504 + uint64_t(e.count) * 2) != 0xFF) {
            e.ticks[e.count] = f.u8(at + 504 + uint64_t(e.count) * 2);
            e.values[e.count] = int8_t(std::min<uint8_t>(f.u8(at + 505 + uint64_t(e.count) * 2), 64));
            ++e.count;
        }
        const uint8_t last = e.count ? uint8_t(e.count - 1) : 0;
        e.on = (flags & 1) && e.count > 0;
        e.loop = (flags & 2) != 0;
        e.sustain = (flags & 4) != 0;
        e.loop_start = std::min(f.u8(at + 18), last);
        e.loop_end = std::min(f.u8(at + 19), last);
        e.sustain_start = std::min(f.u8(at + 20), last);
        e.sustain_end = std::min(f.u8(at + 21), last);
        // Doubled in a wider type and then capped, because a large value would otherwise wrap in
        // 16 bits: 0x9000 * 2 = 0x12000 is stored as 0xFFFF.
        ins.fadeout = uint16_t(std::min<uint32_t>(f.u16(at + 24) * 2, 0xFFFF));
        ins.new_note = uint8_t(f.u8(at + 26) & 3);
        ins.duplicate_check = f.u8(at + 27) ? DCT_NOTE : DCT_OFF;
        return ins;
    }
    ins.new_note = uint8_t(f.u8(at + 17) & 3);
    ins.duplicate_check = uint8_t(f.u8(at + 18) & 3);
    ins.duplicate_action = uint8_t(std::min<uint8_t>(f.u8(at + 19), 2));
    ins.fadeout = uint16_t(f.u16(at + 20));
    ins.pitch_pan_separation = f.u8(at + 22);
    ins.pitch_pan_center = std::min<uint8_t>(f.u8(at + 23), 119);
    ins.global_volume = std::min<uint8_t>(f.u8(at + 24), 128);
    const uint8_t pan = f.u8(at + 25);
    // The top bit means the instrument sets no pan, stored as -1; that is why the record's field
    // is signed.
    ins.default_pan = (pan & 0x80) ? -1 : std::min<int16_t>(pan, 64);
    ins.random_volume = std::min<uint8_t>(f.u8(at + 26), 100);
    ins.random_pan = std::min<uint8_t>(f.u8(at + 27), 64);
    ins.filter_cutoff = f.u8(at + 58);
    ins.filter_resonance = f.u8(at + 59);
    // The three envelopes lie 82 bytes apart, so the last one ends at 550, the size it_read checks
    // for the new format.
    ins.volume = it_envelope(f, at + 304, true, false);
    ins.panning = it_envelope(f, at + 386, false, false);
    ins.pitch = it_envelope(f, at + 468, false, true);
    return ins;
}

// Plain (not compressed) data of one channel: `frames` values of `width` bytes from `at`.
void it_plain(const FileBytes& f, uint64_t at, uint64_t frames, bool is16, uint8_t convert, std::vector<int16_t>* out) {
    const bool is_signed = convert & 1, big_endian = convert & 2, delta = convert & 4;
    // Running sum for delta-coded data. It has to wrap at the sample's own width, so the 8-bit
    // branch cuts it to a byte: 200 + 100 gives 44.
    uint16_t acc = 0;
    for (uint64_t k = 0; k < frames; ++k) {
        if (is16) {
            const uint64_t q = at + k * 2;
            const uint16_t raw = uint16_t(big_endian ? f.u8(q) << 8 | f.u8(q + 1) : f.u16(q));
            acc = delta ? uint16_t(acc + raw) : raw;
            // Flipping the top bit turns unsigned into signed, so the unsigned midpoint 0x8000
            // becomes 0. This comes after the summing, and `acc` itself stays unflipped for the
            // next delta.
            out->push_back(int16_t(is_signed ? acc : acc ^ 0x8000));
        } else {
            const uint8_t raw = f.u8(at + k);
            acc = delta ? uint8_t(acc + raw) : raw;
            out->push_back(int16_t(int8_t(is_signed ? acc : acc ^ 0x80) * 256));
        }
    }
}

// Clamps the end to the frames really decoded and rejects a loop that is then empty or reversed,
// leaving the outputs untouched. With 100 frames, a loop 120..200 becomes 120..100 and is refused,
// so the caller sets no loop flag.
bool it_loop(uint32_t start, uint32_t end, uint32_t length, uint32_t* out_start, uint32_t* out_end) {
    end = std::min(end, length);
    if (start >= end) return false;
    *out_start = start;
    *out_end = end;
    return true;
}

// Totals over all samples of the module; it_read turns them into one warning per kind instead of
// one per sample.
struct ItSampleCounts {
    int cut = 0, compressed = 0, adpcm = 0, stereo = 0, missing_header = 0;
};

// One sample from its header at `at`. Adds the bytes of data it took to `*charged`.
ExtendedSample it_sample(const FileBytes& f, uint64_t at, uint64_t* charged, ItSampleCounts* counts) {
    ExtendedSample s;
    // Without its tag the header is not interpreted at all; the default sample returned still
    // fills the slot.
    if (!f.is(at, "IMPS")) {
        ++counts->missing_header;
        return s;
    }
    s.name = it_text(f, at + 20, 26);
    s.global_volume = std::min<uint8_t>(f.u8(at + 17), 64);
    const uint8_t flags = f.u8(at + 18);
    s.volume = std::min<uint8_t>(f.u8(at + 19), 64);
    const uint8_t convert = f.u8(at + 46);
    const uint8_t pan = f.u8(at + 47);
    // Here the top bit means the pan is set, the opposite of the instrument's default pan. 0xA0
    // gives 32 * 4 = 128.
    s.pan = (pan & 0x80) ? int16_t(std::min(pan & 0x7F, 64) * 4) : int16_t(-1);
    const uint32_t length = f.u32(at + 48);
    const uint32_t c5 = f.u32(at + 60);
    s.c5_speed = c5 ? c5 : 8363;
    // Held in 64 bits so that adding sample sizes to it cannot wrap around to a low offset.
    const uint64_t pointer = f.u32(at + 72);
    s.vibrato_rate = f.u8(at + 76);
    s.vibrato_depth = f.u8(at + 77);
    s.vibrato_sweep = f.u8(at + 78);
    s.vibrato_type = f.u8(at + 79);
    // A sample without data keeps its name, volumes and vibrato, and charges nothing.
    if (!(flags & 1) || length == 0) return s;

    const bool is16 = flags & 2, stereo = flags & 4, compressed = flags & 8;
    // 0xFF would also read as signed, big-endian and delta all at once, so this case has to be
    // told apart before the plain branch looks at the bits.
    const bool adpcm = convert == 0xFF && !is16 && !compressed;
    s.flags = uint8_t((is16 ? SAMPLE_16BIT : 0) | (stereo ? SAMPLE_STEREO : 0));
    std::vector<int16_t> left, right;
    bool cut = false;
    if (compressed) {
        ++counts->compressed;
        const bool it215 = convert & 4;
        const uint64_t held = f.held(pointer, UINT64_MAX);
        // The start is clamped to the file's end, so a pointer beyond it does not form an address
        // outside the buffer.
        const size_t used = it_decompress(f.p + std::min<uint64_t>(pointer, f.n), size_t(held), length, is16, it215, &left);
        size_t used_right = 0;
        // The right channel's blocks begin where the left's walk stopped, which is only known from
        // `used`. It is asked for no more frames than the left channel delivered.
        if (stereo)
            used_right = it_decompress(f.p + std::min<uint64_t>(pointer + used, f.n), size_t(f.held(pointer + used, UINT64_MAX)),
                                       left.size(), is16, it215, &right);
        *charged += used + used_right;
        cut = left.size() < length || (stereo && right.size() < left.size());
    } else if (adpcm) {
        ++counts->adpcm;
        // A table of 16 bytes, then two frames to a byte with an odd count rounded up: 5 frames
        // take 16 + 3 = 19 bytes.
        const uint64_t stored = 16 + (uint64_t(length) + 1) / 2;
        const uint64_t held = f.held(pointer, stored);
        *charged += held;
        cut = held < stored;
        // Below 16 bytes the subtraction would wrap to a huge count. The minimum with `length`
        // drops the unused half byte of an odd count.
        const uint64_t frames = held < 16 ? 0 : std::min<uint64_t>(length, (held - 16) * 2);
        uint8_t acc = 0;
        for (uint64_t k = 0; k < frames; ++k) {
            const uint8_t b = f.u8(pointer + 16 + k / 2);
            // Even frames use the low four bits, odd ones the high four. They pick a signed step
            // from the table at the start of the data, and the sum wraps at 8 bits.
            acc = uint8_t(acc + int8_t(f.u8(pointer + ((k & 1) ? b >> 4 : b & 15))));
            left.push_back(int16_t(int8_t(acc) * 256));
        }
    } else {
        // Stereo samples hold the left channel's frames, then the right's.
        const uint64_t width = is16 ? 2 : 1;
        const uint64_t one = uint64_t(length) * width;
        const uint64_t held = f.held(pointer, stereo ? 2 * one : one);
        *charged += held;
        cut = held < (stereo ? 2 * one : one);
        // For a stereo sample `held` may cover both channels, so the minimum stops the left one
        // before it runs into the right.
        it_plain(f, pointer, std::min<uint64_t>(length, held / width), is16, convert, &left);
        if (stereo && held > one) it_plain(f, pointer + one, (held - one) / width, is16, convert, &right);
    }
    if (stereo) {
        ++counts->stereo;
        // Missing right frames count as silence, so the left is halved there as well and the level
        // does not jump. The sum is formed as int and cannot overflow: (30000 + 20000) / 2 =
        // 25000.
        for (size_t k = 0; k < left.size(); ++k) left[k] = int16_t((left[k] + (k < right.size() ? right[k] : 0)) / 2);
    }
    if (cut) ++counts->cut;
    s.data = std::move(left);
    // The frames actually decoded, not the header's claim. It must be set before the loops below,
    // which are clamped to it.
    s.length = uint32_t(s.data.size());
    if ((flags & 0x10) && it_loop(f.u32(at + 52), f.u32(at + 56), s.length, &s.loop_start, &s.loop_end))
        s.flags |= uint8_t(SAMPLE_LOOP | ((flags & 0x40) ? SAMPLE_PINGPONG : 0));
    if ((flags & 0x20) && it_loop(f.u32(at + 64), f.u32(at + 68), s.length, &s.sustain_start, &s.sustain_end))
        s.flags |= uint8_t(SAMPLE_SUSTAIN | ((flags & 0x80) ? SAMPLE_SUSTAIN_PINGPONG : 0));
    return s;
}

// Counts in the header beyond the caps are taken when only empty (zero) offsets lie past them.
bool it_count(const FileBytes& f, uint64_t table, uint32_t count, uint32_t cap, uint32_t* taken) {
    *taken = count;
    // Walks the entries past the cap from the last one down. With 120 samples claimed and a cap of
    // 99, entries 100 to 120 must all be zero, and 99 are taken. The caller has to have checked
    // that the whole table lies in the file.
    for (uint32_t k = count; k > cap; --k)
        if (f.u32(table + uint64_t(k - 1) * 4) != 0) return false;
    *taken = std::min(count, cap);
    return true;
}

}  // namespace

// Each block starts afresh at the widest code with both sums at zero. A code is either a value,
// added to the sums and output, or a change of width, which outputs nothing; how a change is
// marked depends on the current width.
size_t it_decompress(const uint8_t* p, size_t n, uint64_t frames, bool is16, bool it215, std::vector<int16_t>* out) {
    const uint32_t block_frames = is16 ? 0x4000 : 0x8000;
    const int bits = is16 ? 16 : 8;
    const int top = bits + 1;                 // the widest code: a value and a flag bit
    const int width_bits = is16 ? 4 : 3;      // a new width after a "100..." code below 7 bits
    // For the middle widths, the codes around the largest positive value are reserved for width
    // changes: 8 of them for 8-bit data, 16 for 16-bit.
    const uint32_t border_below = is16 ? 8 : 4, border_span = is16 ? 16 : 8;
    const uint32_t value_mask = is16 ? 0xFFFF : 0xFF;
    size_t at = 0;
    uint64_t done = 0;
    while (done < frames && at + 2 <= n) {
        const size_t block = size_t(p[at]) | size_t(p[at + 1]) << 8;
        at += 2;
        // Bits are bounded by the block's own length and by the buffer, whichever is shorter.
        const uint64_t end_bit = uint64_t(std::min(at + block, n)) * 8;
        uint64_t bit = uint64_t(at) * 8;
        auto read = [&](int count) {
            uint32_t v = 0;
            // Bits are taken lowest first, and a code may straddle bytes.
            for (int k = 0; k < count; ++k, ++bit) v |= uint32_t(p[bit >> 3] >> (bit & 7) & 1) << k;
            return v;
        };
        const uint64_t want = std::min<uint64_t>(block_frames, frames - done);
        uint64_t got = 0;
        int width = top;
        uint32_t d1 = 0, d2 = 0;
        while (got < want) {
            // A code that would cross the block's end is not read. Leaving here makes `got` fall
            // short, which also ends the outer loop.
            if (bit + uint64_t(width) > end_bit) break;
            uint32_t v = read(width);
            if (width < 7) {
                // Only the top bit set marks a change. The new width skips the current one, as
                // changing to it would be pointless: at width 5, code 16 followed by a stored 4
                // gives w = 5, which becomes width 6.
                if (v == 1u << (width - 1)) {
                    if (bit + uint64_t(width_bits) > end_bit) break;
                    const int w = int(read(width_bits)) + 1;
                    width = w < width ? w : w + 1;
                    continue;
                }
            } else if (width < top) {
                // For 8-bit data at width 8 the border is 127 - 4 = 123, so codes 124..131 are
                // changes: 124 gives width 1, and 131 gives w = 8, which skips to 9.
                const uint32_t border = (value_mask >> (top - width)) - border_below;
                if (v > border && v <= border + border_span) {
                    const int w = int(v - border);
                    width = w < width ? w : w + 1;
                    continue;
                }
            } else if (v & (1u << bits)) {
                // At the widest code the flag bit marks a change and the low byte holds the width
                // less one: 0x104 gives width 5. A low byte of 0xFF gives 0, which the next line
                // rejects.
                width = int((v + 1) & 0xFF);
                if (width < 1 || width > top) break;  // no such width: the data is malformed
                continue;
            }
            // A value of `width` bits, sign-extended.
            int32_t delta = width < 32 ? int32_t(v << (32 - width)) >> (32 - width) : int32_t(v);
            // At the widest code the flag bit is clear, so extending the sign from it would make
            // every value positive. The sign is in the bit below: for 8-bit data 0xFF is -1.
            if (width == top) delta = is16 ? int16_t(v) : int8_t(v);
            // Both sums wrap at the sample's width. Deltas 3 and 2 give 3, 5 in `d1` and 3, 8 in
            // `d2`.
            d1 = (d1 + uint32_t(delta)) & value_mask;
            d2 = (d2 + d1) & value_mask;
            const uint32_t value = it215 ? d2 : d1;
            out->push_back(is16 ? int16_t(value) : int16_t(int8_t(value) * 256));
            ++got;
        }
        done += got;
        // The next block is found from the stored length, not from the bits used, so leftover bits
        // are skipped.
        at = std::min(at + block, n);
        if (got < want) break;
    }
    // Includes the length fields and a block that broke off; it_sample charges this figure and
    // starts the right channel from it.
    return at;
}

// Checks the header and tables first, then reads patterns, orders, instruments and samples. `*out`
// is filled as it goes, so after a refusal it may hold part of a module and only a true result
// makes it usable.
bool it_read(const std::vector<uint8_t>& bytes, ExtendedModule* out, std::vector<std::string>* warnings,
             std::string* refusal) {
    std::vector<std::string> scratch;
    // Lets the code below add warnings without testing for null each time.
    if (!warnings) warnings = &scratch;
    *out = ExtendedModule{};
    const FileBytes f{bytes.data(), bytes.size()};
    if (!f.is(0, "IMPM")) return it_refuse(refusal, "is not an IT module (no \"IMPM\" header)");
    if (bytes.size() < 192) return it_refuse(refusal, "ends inside its header");

    const uint32_t order_count = f.u16(32);
    const uint32_t instrument_count = f.u16(34);
    const uint32_t sample_count = f.u16(36);
    const uint32_t pattern_count = f.u16(38);
    const uint32_t compatible = f.u16(42);
    const uint32_t flags = f.u16(44);
    // The order list has one byte per entry, the three offset tables four. 10 orders, 2
    // instruments and 3 samples put the tables at 202, 210 and 222.
    const uint64_t instrument_table = 192 + uint64_t(order_count);
    const uint64_t sample_table = instrument_table + 4 * uint64_t(instrument_count);
    const uint64_t pattern_table = sample_table + 4 * uint64_t(sample_count);
    const uint64_t tables_end = pattern_table + 4 * uint64_t(pattern_count);
    // Has to come before it_count and the loops below, which read the tables without checking
    // again.
    if (tables_end > bytes.size()) return it_refuse(refusal, "ends inside its tables of orders and offsets");
    if (order_count == 0) return it_refuse(refusal, "has an empty song (no orders)");
    uint32_t instruments = 0, samples = 0, patterns = 0;
    if (!it_count(f, instrument_table, instrument_count, IT_INSTRUMENTS_MAX, &instruments))
        return it_refuse(refusal, "has " + std::to_string(instrument_count) + " instruments (at most 99)");
    if (!it_count(f, sample_table, sample_count, IT_SAMPLES_MAX, &samples))
        return it_refuse(refusal, "has " + std::to_string(sample_count) + " samples (at most 99)");
    if (!it_count(f, pattern_table, pattern_count, IT_PATTERNS_MAX, &patterns))
        return it_refuse(refusal, "has " + std::to_string(pattern_count) + " patterns (at most 200)");

    ExtendedModule& m = *out;
    m.format = EXTENDED_IT;
    m.title = it_text(f, 4, 26);
    m.stereo = (flags & 1) != 0;
    m.instruments = (flags & 4) != 0;
    m.linear_slides = (flags & 8) != 0;
    m.old_effects = (flags & 16) != 0;
    m.compatible_gxx = (flags & 32) != 0;
    m.global_volume = std::min<uint8_t>(f.u8(48), 128);
    m.mix_volume = std::min<uint8_t>(f.u8(49), 128);
    // A speed of 0 and a tempo below 31 are replaced by the defaults 6 and 125.
    m.initial_speed = f.u8(50) ? f.u8(50) : 6;
    m.initial_tempo = f.u8(51) >= 31 ? f.u8(51) : 125;
    for (int c = 0; c < EXTENDED_CHANNELS_MAX; ++c) {
        const uint8_t pan = f.u8(64 + c);
        m.channel_muted[c] = (pan & 0x80) != 0;
        // Surround is tested on the uncapped value, since the cap to 64 below would hide the 100.
        m.channel_surround[c] = (pan & 0x7F) == 100;
        m.channel_pan[c] = m.channel_surround[c] ? 32 : std::min<uint8_t>(pan & 0x7F, 64);
        m.channel_volume[c] = std::min<uint8_t>(f.u8(128 + c), 64);
    }

    for (uint32_t k = 0; k < std::min<uint32_t>(order_count, EXTENDED_ORDERS_MAX); ++k) m.orders.push_back(f.u8(192 + k));
    if (order_count > EXTENDED_ORDERS_MAX)
        warnings->push_back("the song claims " + std::to_string(order_count) + " orders; the first 256 are read");

    // Data that two headers claim would be decoded twice: the sum of what is taken may not
    // exceed the file.
    uint64_t charged = 0;
    int highest = 0, dropped_effects = 0, zero_rows = 0;
    std::string cut_at;
    m.patterns.resize(patterns);
    for (uint32_t p = 0; p < patterns; ++p) {
        const uint64_t at = f.u32(pattern_table + uint64_t(p) * 4);
        ExtendedPattern& pattern = m.patterns[p];
        if (at == 0) {  // an empty pattern of 64 rows
            pattern.packed.assign(64, 0xFF);
            continue;
        }
        const uint64_t length = f.u16(at);
        uint32_t rows = f.u16(at + 2);
        // Tested before it_cells sizes its cells by the row count.
        if (rows > EXTENDED_ROWS_MAX)
            return it_refuse(refusal, "has a pattern of " + std::to_string(rows) + " rows (pattern " + std::to_string(p) +
                                          "; at most 256)");
        if (rows == 0) {
            rows = 64;
            ++zero_rows;
        }
        const uint64_t held = f.held(at + 8, length);
        // Only the first place that breaks off is remembered; the warning names that one.
        if ((f.held(at, 8) < 8 || held < length) && cut_at.empty()) cut_at = "pattern " + std::to_string(p);
        charged += held;
        // Patterns are charged before decoding. In a file of 1000 bytes, two offsets sharing one
        // pattern of 600 add up to 1200 and are refused.
        if (charged > bytes.size())
            return it_refuse(refusal, "claims more pattern and sample data than the file holds (data shared by headers)");
        const std::vector<ExtendedCell> cells = it_cells(f, at + 8, held, int(rows), &highest, &dropped_effects);
        pattern = extended_pattern_pack(cells, int(rows), EXTENDED_CHANNELS_MAX);
    }
    m.channels = uint8_t(highest + 1);

    bool missing = false;
    // Values from EXTENDED_ORDER_SKIP up are marks, not patterns, and stay. Other orders without a
    // pattern all point at index `patterns`, the one empty pattern appended below; at most 200, it
    // fits the byte.
    for (uint8_t& o : m.orders) {
        if (o >= EXTENDED_ORDER_SKIP || o < patterns) continue;
        o = uint8_t(patterns);
        missing = true;
    }
    if (missing) {
        ExtendedPattern empty;
        empty.rows = 64;
        empty.packed.assign(64, 0xFF);
        m.patterns.push_back(empty);
        warnings->push_back("orders name patterns the file does not hold; they play as empty patterns of 64 rows");
    }

    if (m.instruments) {
        const bool old_format = compatible < 0x200;
        int missing_headers = 0;
        for (uint32_t i = 0; i < instruments; ++i) {
            const uint64_t at = f.u32(instrument_table + uint64_t(i) * 4);
            // An empty entry is still added, so that later instruments keep their numbers.
            if (at == 0 || !f.is(at, "IMPI")) {
                if (at != 0) ++missing_headers;
                m.instruments_list.emplace_back();
                continue;
            }
            // The two sizes are where each format's last envelope ends.
            if (f.held(at, 554) < (old_format ? 554u : 550u) && cut_at.empty()) cut_at = "instrument " + std::to_string(i + 1);
            m.instruments_list.push_back(it_instrument(f, at, old_format));
        }
        if (old_format && instruments)
            warnings->push_back("instruments of the format before IT 2.0, read with their volume envelope only");
        if (missing_headers)
            warnings->push_back(std::to_string(missing_headers) + " instrument offsets point at no instrument; read as empty");
    }

    ItSampleCounts counts;
    for (uint32_t s = 0; s < samples; ++s) {
        const uint64_t at = f.u32(sample_table + uint64_t(s) * 4);
        if (at == 0) {
            m.samples.emplace_back();
            continue;
        }
        m.samples.push_back(it_sample(f, at, &charged, &counts));
        // How much a sample takes is known only after decoding, so the test follows it; at most
        // one sample is decoded beyond the limit.
        if (charged > bytes.size())
            return it_refuse(refusal, "claims more pattern and sample data than the file holds (data shared by headers)");
    }

    if (!cut_at.empty() || counts.cut)
        warnings->push_back("the file ends early (in " + (cut_at.empty() ? std::string("the sample data") : cut_at) +
                            "); what it lacks is read as empty or silent" +
                            (counts.cut ? " (" + std::to_string(counts.cut) + " samples cut short)" : std::string()));
    if (dropped_effects)
        warnings->push_back(std::to_string(dropped_effects) + " cells hold effects past Z; dropped");
    if (zero_rows) warnings->push_back(std::to_string(zero_rows) + " patterns claim 0 rows; read as 64");
    if (counts.missing_header)
        warnings->push_back(std::to_string(counts.missing_header) + " sample offsets point at no sample; read as empty");
    if (counts.adpcm) warnings->push_back(std::to_string(counts.adpcm) + " samples stored as 4-bit ADPCM, decoded");
    if (counts.stereo) warnings->push_back(std::to_string(counts.stereo) + " stereo samples mixed down to mono");
    if (f.u16(46) & 8)
        warnings->push_back("the module carries its own MIDI macros; Zxx plays as the default filter macros");
    const uint8_t* end = bytes.data() + bytes.size();
    // Searches from the end of the tables, so order bytes and offsets cannot match by chance. One
    // find is enough for the warning.
    for (const char* id : {"XTPM", "STPM"})
        if (std::search(bytes.data() + tables_end, end, id, id + 4) != end) {
            warnings->push_back("extension data of later trackers (instrument and song properties) is ignored, as the "
                                "references ignore it");
            break;
        }
    return true;
}

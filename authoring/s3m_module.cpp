// s3m_module.cpp -- the S3M reader: header, channel settings and panning, order list, the
// parapointers to instruments and patterns, packed patterns and sample data. Every offset and
// length is checked against the bytes there are.
#include "authoring/s3m_module.h"

#include <algorithm>
#include <cstring>

#include "music/extended_file.h"

namespace {

// Header offsets.
constexpr size_t k_header_size = 96;
constexpr size_t k_signature = 44, k_file_type = 29;
constexpr size_t k_order_count = 32, k_instrument_count = 34, k_pattern_count = 36;
constexpr size_t k_flags = 38, k_tracker = 40, k_sample_format = 42;
constexpr size_t k_global_volume = 48, k_speed = 49, k_tempo = 50, k_master_volume = 51, k_default_pan = 53;
constexpr size_t k_channel_settings = 64;
constexpr uint16_t k_flag_amiga_limits = 16, k_flag_fast_slides = 64;
constexpr uint16_t k_tracker_st300 = 0x1300;  // volume slides on every tick, whatever the flags
constexpr uint8_t k_pan_table = 0xFC;         // the default pan table follows the parapointers
constexpr uint8_t k_channel_unused = 0xFF;
constexpr int k_note_highest = 8 * 12 + 11 + 1;  // B-8

// Instrument header offsets (80 bytes).
constexpr size_t k_instrument_size = 80;
constexpr size_t k_ins_type = 0, k_ins_memseg = 13, k_ins_length = 16, k_ins_loop_start = 20, k_ins_loop_end = 24;
constexpr size_t k_ins_volume = 28, k_ins_pack = 30, k_ins_flags = 31, k_ins_c2spd = 32, k_ins_name = 48;
constexpr uint8_t k_type_sample = 1;          // 2..7: AdLib melody and drums
constexpr uint8_t k_pack_adpcm = 4;            // 4-bit deltas through a table of 16
constexpr uint8_t k_sample_loop = 1, k_sample_stereo = 2, k_sample_16bit = 4;

uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::string text_field(const std::vector<uint8_t>& b, size_t at, size_t n) {
    std::string s(reinterpret_cast<const char*>(b.data() + at), n);
    return s.substr(0, s.find('\0'));
}

bool is_adlib(uint8_t type) { return type >= 2 && type <= 7; }

// A 0..15 pan position in 0..64.
uint8_t pan_of(int position) { return uint8_t((position * 64 + 7) / 15); }

// The note byte (octave << 4 | semitone) as 1.. (C-0 = 1; C-4, 0x40, is the note that plays at the
// sample's base rate); 0 for none. As the references read it: a semitone past B counts on into
// the next octave, and notes above B-8 (past the tracker's own range) are B-8.
uint8_t note_of(uint8_t b) {
    if (b == 254) return EXTENDED_NOTE_CUT;
    if (b >= 0xF0) return 0;
    return uint8_t(std::min((b >> 4) * 12 + (b & 15) + 1, k_note_highest));
}

struct RawCell {
    uint8_t channel;  // the file's channel, 0..31
    uint8_t row;
    ExtendedCell cell;
};

// Reads one packed pattern from `at` to its 64th row end or the end of the file. Returns false
// when the file ended first (the rows read are kept).
bool read_pattern(const std::vector<uint8_t>& b, size_t at, std::vector<RawCell>* cells) {
    size_t p = at + 2;  // the packed length is not trusted: writers disagree on what it counts
    const size_t n = b.size();
    int row = 0;
    while (row < S3M_ROWS) {
        if (p >= n) return false;
        const uint8_t what = b[p++];
        if (what == 0) {
            ++row;
            continue;
        }
        const size_t need = ((what & 32) ? 2u : 0u) + ((what & 64) ? 1u : 0u) + ((what & 128) ? 2u : 0u);
        if (need > n - p) return false;
        RawCell rc{uint8_t(what & 31), uint8_t(row), ExtendedCell{}};
        if (what & 32) {
            rc.cell.note = note_of(b[p]);
            rc.cell.instrument = b[p + 1];
            p += 2;
        }
        if (what & 64) {
            // 128..192 is a panning that later trackers write there (and the references play).
            const uint8_t v = b[p++];
            rc.cell.volcmd = v >= 128 && v <= 192 ? VOLCMD_PANNING : VOLCMD_VOLUME;
            rc.cell.volparam = v >= 128 && v <= 192 ? uint8_t(v - 128) : std::min<uint8_t>(v, 64);
        }
        if (what & 128) {
            if (b[p] >= 1 && b[p] <= 26) {
                rc.cell.effect = b[p];
                rc.cell.param = b[p + 1];
            }
            p += 2;
        }
        cells->push_back(rc);
    }
    return true;
}

// One sample channel's value k in the file's encoding.
int16_t sample_value(const std::vector<uint8_t>& b, size_t at, bool bits16, bool is_unsigned) {
    if (bits16) {
        uint16_t v = le16(b, at);
        if (is_unsigned) v ^= 0x8000;
        return int16_t(v);
    }
    uint8_t v = b[at];
    if (is_unsigned) v ^= 0x80;
    return int16_t(int8_t(v) * 256);
}

// Reads sample data at `at` for the header's `length` frames: cut to what the file holds (a
// warning), a stereo sample's two halves (left then right) mixed into one.
void read_sample_data(const std::vector<uint8_t>& b, size_t at, bool is_unsigned, ExtendedSample* s, int number,
                      std::vector<std::string>* warnings) {
    const bool bits16 = s->flags & SAMPLE_16BIT;
    const bool stereo = s->flags & SAMPLE_STEREO;
    const size_t width = bits16 ? 2 : 1;
    const size_t left = at < b.size() ? b.size() - at : 0;
    const size_t claimed = s->length;
    if (claimed > EXTENDED_SAMPLE_FRAMES_MAX && left / width > EXTENDED_SAMPLE_FRAMES_MAX) {
        // The tracker holds 64000 frames; longer ones keep what the stored form can.
        warnings->push_back("sample " + std::to_string(number) + " is longer than the " +
                            std::to_string(EXTENDED_SAMPLE_FRAMES_MAX) + " frames a sample can have: cut");
        s->length = EXTENDED_SAMPLE_FRAMES_MAX;
    }
    const size_t frames = std::min<size_t>(s->length, left / width);
    if (frames < s->length) {
        warnings->push_back("sample " + std::to_string(number) + " is cut by the end of the file: " +
                            std::to_string(frames) + " of " + std::to_string(s->length) + " frames kept");
        s->length = uint32_t(frames);
    }
    s->data.resize(frames);
    for (size_t k = 0; k < frames; ++k) s->data[k] = sample_value(b, at + k * width, bits16, is_unsigned);
    if (!stereo) return;
    // The right half follows the header's whole left half; where the file ends inside it, the
    // frames it lacks keep the left channel alone.
    const size_t right = at + claimed * width;
    bool right_cut = false;
    for (size_t k = 0; k < frames; ++k) {
        const size_t r = right + k * width;
        if (r + width > b.size()) {
            right_cut = true;
            break;
        }
        s->data[k] = int16_t((s->data[k] + sample_value(b, r, bits16, is_unsigned)) / 2);
    }
    if (right_cut)
        warnings->push_back("sample " + std::to_string(number) + "'s right channel is cut by the end of the file");
}

// 4-bit ADPCM: a table of 16 signed 8-bit deltas, then two deltas a byte, the low nibble first.
void read_sample_adpcm(const std::vector<uint8_t>& b, size_t at, ExtendedSample* s, int number,
                       std::vector<std::string>* warnings) {
    const size_t left = at < b.size() ? b.size() - at : 0;
    const size_t claimed = s->length;
    const size_t frames = left <= 16 ? 0 : std::min<size_t>({claimed, (left - 16) * 2, EXTENDED_SAMPLE_FRAMES_MAX});
    if (frames < claimed) {
        warnings->push_back("sample " + std::to_string(number) + " is cut by the end of the file: " +
                            std::to_string(frames) + " of " + std::to_string(claimed) + " frames kept");
        s->length = uint32_t(frames);
    }
    s->data.resize(frames);
    int8_t value = 0;
    for (size_t k = 0; k < frames; ++k) {
        const uint8_t byte = b[at + 16 + k / 2];
        value = int8_t(value + int8_t(b[at + ((k & 1) ? byte >> 4 : byte & 15)]));
        s->data[k] = int16_t(value * 256);
    }
}

}  // namespace

bool s3m_is(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= k_signature + 4 && std::memcmp(bytes.data() + k_signature, "SCRM", 4) == 0;
}

bool s3m_read(const std::vector<uint8_t>& b, ExtendedModule* out, std::vector<std::string>* warnings,
              std::string* refusal) {
    *out = ExtendedModule{};
    out->format = EXTENDED_S3M;
    if (!s3m_is(b)) {
        *refusal = "is not an S3M module (no SCRM signature at byte 44)";
        return false;
    }
    if (b.size() < k_header_size) {
        *refusal = "ends inside its header";
        return false;
    }
    // As the references take it: a module (type 16) of signed (1) or unsigned (2) samples.
    if (b[k_file_type] != 16 || (le16(b, k_sample_format) != 1 && le16(b, k_sample_format) != 2)) {
        *refusal = "has the S3M signature but not an S3M module's header (file type " + std::to_string(b[k_file_type]) +
                   ", sample format " + std::to_string(le16(b, k_sample_format)) + ")";
        return false;
    }
    const uint16_t order_count = le16(b, k_order_count);
    const uint16_t instrument_count = le16(b, k_instrument_count);
    const uint16_t pattern_count = le16(b, k_pattern_count);
    if (order_count > S3M_ORDERS_MAX) {
        *refusal = "claims " + std::to_string(order_count) + " orders, more than the " +
                   std::to_string(S3M_ORDERS_MAX) + " an S3M holds";
        return false;
    }
    if (instrument_count > S3M_INSTRUMENTS_MAX) {
        *refusal = "claims " + std::to_string(instrument_count) + " instruments, more than the " +
                   std::to_string(S3M_INSTRUMENTS_MAX) + " an S3M holds";
        return false;
    }
    if (pattern_count > S3M_PATTERNS_MAX) {
        *refusal = "claims " + std::to_string(pattern_count) + " patterns, more than the " +
                   std::to_string(S3M_PATTERNS_MAX) + " an S3M holds";
        return false;
    }
    const uint8_t default_pan = b[k_default_pan];
    const size_t instrument_table = k_header_size + order_count;
    const size_t pattern_table = instrument_table + 2 * size_t(instrument_count);
    const size_t pan_table = pattern_table + 2 * size_t(pattern_count);
    const size_t tables_end = pan_table + (default_pan == k_pan_table ? 32 : 0);
    if (tables_end > b.size()) {
        *refusal = "ends inside its order and pointer tables";
        return false;
    }

    out->title = text_field(b, 0, 28);
    const uint16_t flags = le16(b, k_flags);
    const uint16_t tracker = le16(b, k_tracker);
    // The tracker itself (1xyy) wrote defaults and channel flags that its own player treats in
    // ways the later trackers writing S3M (Orpheus 2, Impulse 3, Schism 4, OpenMPT 5) do not.
    const bool by_st3 = (tracker & 0xF000) == 0x1000;
    out->fast_volume_slides = (flags & k_flag_fast_slides) || tracker == k_tracker_st300;
    out->amiga_limits = flags & k_flag_amiga_limits;
    const bool unsigned_samples = le16(b, k_sample_format) != 1;  // 1 signed, 2 (the usual) unsigned
    out->global_volume = std::min<uint8_t>(b[k_global_volume], 64);
    if (out->global_volume == 0 && tracker < 0x1320) out->global_volume = 64;  // early versions wrote 0 for full
    const uint8_t speed = b[k_speed], tempo = b[k_tempo];
    out->initial_speed = speed == 0 || (speed == 255 && by_st3) ? 6 : speed;
    out->initial_tempo = tempo >= 33 ? tempo : by_st3 ? 125 : 32;
    const uint8_t master = b[k_master_volume];
    out->stereo = (master & 0x80) || (tracker & 0xF000) == 0x5000;
    out->mix_volume = (master & 0x7F) == 0 ? 48 : master == 2 || master == 0x12 ? 32 : std::max<uint8_t>(master & 0x7F, 16);

    // Channels: the sample channels (L1..L8 0..7, R1..R8 8..15) in the file's order, compacted.
    // A disabled one (bit 7) is kept muted where later trackers wrote it (they play its effects);
    // the tracker itself ignores its disabled channels entirely, so theirs are dropped, as are
    // AdLib (16..31) and unused ones. Mono modules centre the channels that the pan table leaves.
    int channel_of[S3M_CHANNELS];
    int adlib_channels = 0;
    int n = 0;
    for (int c = 0; c < S3M_CHANNELS; ++c) {
        const uint8_t setting = b[k_channel_settings + size_t(c)];
        channel_of[c] = -1;
        if (setting == k_channel_unused) continue;
        const uint8_t kind = setting & 0x7F;
        if (kind >= 16) {
            adlib_channels += kind < 32;
            continue;
        }
        if ((setting & 0x80) && by_st3) continue;
        channel_of[c] = n;
        out->channel_pan[n] = out->stereo ? pan_of(kind < 8 ? 0x3 : 0xC) : 32;
        out->channel_volume[n] = 64;
        out->channel_muted[n] = setting & 0x80;
        if (default_pan == k_pan_table && (b[pan_table + size_t(c)] & 0x20))
            out->channel_pan[n] = pan_of(b[pan_table + size_t(c)] & 15);
        ++n;
    }

    // Instruments: the S3M's cells name samples directly.
    int adlib_instruments = 0, adpcm = 0;
    std::vector<bool> adlib(instrument_count + 1u, false);
    out->samples.resize(instrument_count);
    for (int i = 0; i < instrument_count; ++i) {
        ExtendedSample& s = out->samples[size_t(i)];
        s.volume = 0;
        const size_t at = size_t(le16(b, instrument_table + 2 * size_t(i))) * 16;
        if (at == 0) continue;
        if (at + k_instrument_size > b.size()) {
            warnings->push_back("instrument " + std::to_string(i + 1) + " lies past the end of the file");
            continue;
        }
        const uint8_t type = b[at + k_ins_type];
        s.name = text_field(b, at + k_ins_name, 28);
        s.volume = std::min<uint8_t>(b[at + k_ins_volume], 64);  // an empty one's too: a cell naming it sets it
        uint32_t c2spd = le32(b, at + k_ins_c2spd);
        if (by_st3) c2spd = std::min<uint32_t>(c2spd, 65535);  // the tracker keeps 16 bits
        s.c5_speed = c2spd == 0 ? 8363 : std::max<uint32_t>(c2spd, 1024);
        if (is_adlib(type)) {
            adlib[size_t(i) + 1] = true;
            ++adlib_instruments;
            continue;
        }
        if (type != k_type_sample) continue;
        const uint8_t sflags = b[at + k_ins_flags];
        s.flags = uint8_t(((sflags & k_sample_16bit) ? SAMPLE_16BIT : 0) | ((sflags & k_sample_stereo) ? SAMPLE_STEREO : 0));
        s.length = le32(b, at + k_ins_length);
        const size_t data = (size_t(b[at + k_ins_memseg]) << 16 | le16(b, at + k_ins_memseg + 1)) * 16;
        // Other pack values than the 4-bit ADPCM of 8-bit mono samples read as plain data, as
        // in the references (the tracker never wrote them).
        if (s.length > 0 && b[at + k_ins_pack] == k_pack_adpcm && !(sflags & (k_sample_16bit | k_sample_stereo))) {
            read_sample_adpcm(b, data, &s, i + 1, warnings);
            ++adpcm;
        } else if (s.length > 0) {
            read_sample_data(b, data, unsigned_samples, &s, i + 1, warnings);
        }
        const uint32_t loop_start = le32(b, at + k_ins_loop_start), loop_end = std::min(le32(b, at + k_ins_loop_end), s.length);
        if ((sflags & k_sample_loop) && loop_start < loop_end && loop_end >= 2) {
            s.flags |= SAMPLE_LOOP;
            s.loop_start = loop_start;
            s.loop_end = loop_end;
        }
    }

    // Orders, then the patterns, read whole.
    out->orders.assign(b.begin() + long(k_header_size), b.begin() + long(instrument_table));
    out->patterns.resize(pattern_count);
    std::vector<std::vector<RawCell>> raw(pattern_count);
    for (int p = 0; p < pattern_count; ++p) {
        const size_t at = size_t(le16(b, pattern_table + 2 * size_t(p))) * 16;
        if (at == 0) continue;  // an empty pattern
        if (at + 2 > b.size() || !read_pattern(b, at, &raw[size_t(p)]))
            warnings->push_back("pattern " + std::to_string(p) + " is cut by the end of the file");
    }
    int missing_orders = 0;
    for (uint8_t& o : out->orders) {
        if (o != EXTENDED_ORDER_SKIP && o != EXTENDED_ORDER_END && o >= pattern_count) {
            o = EXTENDED_ORDER_SKIP;
            ++missing_orders;
        }
    }
    if (missing_orders)
        warnings->push_back(std::to_string(missing_orders) + " order entries name patterns the file does not hold: skipped");

    // What the song plays: sample or AdLib instruments, in any channel.
    std::vector<bool> played(pattern_count, false);
    for (uint8_t o : out->orders)
        if (o < pattern_count) played[o] = true;
    bool plays_samples = false, plays_adlib = false;
    for (int p = 0; p < pattern_count; ++p) {
        if (!played[size_t(p)]) continue;
        for (const RawCell& rc : raw[size_t(p)]) {
            const uint8_t ins = rc.cell.instrument;
            if (ins == 0 || ins > instrument_count) continue;
            if (adlib[ins]) plays_adlib = true;
            else if (channel_of[rc.channel] >= 0 && out->samples[ins - 1u].length > 0) plays_samples = true;
        }
    }
    if (plays_adlib && !plays_samples) {
        *refusal = "uses AdLib (FM) instruments only, which the album cannot play";
        return false;
    }
    if (n == 0) {
        *refusal = adlib_channels ? "uses AdLib (FM) channels only, which the album cannot play" : "has no channel that plays";
        return false;
    }
    if (adpcm)
        warnings->push_back(std::to_string(adpcm) + " sample" + (adpcm == 1 ? " was" : "s were") +
                            " stored as 4-bit ADPCM, decoded");
    if (adlib_instruments)
        warnings->push_back(std::to_string(adlib_instruments) + " AdLib (FM) instrument" +
                            (adlib_instruments == 1 ? " is" : "s are") + " dropped: their notes play nothing");
    if (adlib_channels)
        warnings->push_back(std::to_string(adlib_channels) + " AdLib (FM) channel" + (adlib_channels == 1 ? " is" : "s are") +
                            " dropped");
    out->channels = uint8_t(n);

    std::vector<ExtendedCell> grid;
    for (int p = 0; p < pattern_count; ++p) {
        grid.assign(size_t(S3M_ROWS) * size_t(n), ExtendedCell{});
        for (const RawCell& rc : raw[size_t(p)]) {
            const int c = channel_of[rc.channel];
            if (c >= 0) grid[size_t(rc.row) * size_t(n) + size_t(c)] = rc.cell;
        }
        out->patterns[size_t(p)] = extended_pattern_pack(grid, S3M_ROWS, n);
    }
    return true;
}

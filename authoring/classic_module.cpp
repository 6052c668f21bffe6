// classic_module.cpp -- the classic module reader: the tag, the 15-sample layout and its earliest
// effect numbers, the 8-channel layouts, and the signatures of the formats (packed ones among
// them) that are often named .mod but are not plain modules.
#include "authoring/classic_module.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

bool starts(const std::vector<uint8_t>& b, size_t at, const char* s) {
    size_t n = std::strlen(s);
    return b.size() >= at + n && std::memcmp(b.data() + at, s, n) == 0;
}

// Formats that cannot be converted, by their signature.
const char* other_format(const std::vector<uint8_t>& b) {
    if (starts(b, 0, "Extended Module:")) return "an extended module (XM)";
    if (starts(b, 44, "SCRM")) return "a multi-sample module (S3M)";
    if (starts(b, 0, "IMPM")) return "a multi-sample module (IT)";
    if (starts(b, 0, "MTM")) return "a multi-track module (MTM)";
    if (starts(b, 0, "MMD0") || starts(b, 0, "MMD1") || starts(b, 0, "MMD2") || starts(b, 0, "MMD3"))
        return "a MED module";
    if (starts(b, 0, "OKTASONG")) return "an 8-channel OKT module";
    if (starts(b, 0, "DIGI Booster")) return "a DIGI module";
    if (starts(b, 0, "FAR\xFE")) return "a FAR module";
    if (starts(b, 0, "MAS_UTrack_V")) return "an ULT module";
    if (starts(b, 0, "if") || starts(b, 0, "JN")) {
        // 669 modules have no longer signature; take it only with a plausible header size.
        if (b.size() > 0x1F1) return "a 669 module";
    }
    if (starts(b, 0, "PSM\xFE") || starts(b, 0, "PSM ")) return "a PSM module";
    if (starts(b, 0, "MO3")) return "an MO3 module";
    if (starts(b, 0, "AMF")) return "an AMF module";
    if (starts(b, 0, "DDMF")) return "an AMF module";
    if (starts(b, 0, "RIFF")) return "a RIFF file (WAV or a RIFF-wrapped module)";
    if (starts(b, 0, "OggS")) return "an Ogg stream";
    // Packers and archives: unpack them first.
    if (starts(b, 0, "PP20")) return "a packed file (PP20): unpack it first";
    if (starts(b, 0, "PX20")) return "an encrypted packed file (PX20)";
    if (starts(b, 0, "XPKF")) return "a packed file (XPK): unpack it first";
    if (starts(b, 0, "CrM!") || starts(b, 0, "CrM2")) return "a packed file (Crunch-Mania): unpack it first";
    if (starts(b, 0, "IMP!")) return "a packed file (Imploder): unpack it first";
    if (starts(b, 0, "RNC\x01") || starts(b, 0, "RNC\x02")) return "a packed file (RNC): unpack it first";
    if (starts(b, 0, "S404")) return "a packed file (StoneCracker): unpack it first";
    if (starts(b, 0, "ICE!") || starts(b, 0, "Ice!")) return "a packed file (Pack-Ice): unpack it first";
    if (starts(b, 0, "ziRCONia")) return "a compressed module (MMCMP): unpack it first";
    if (starts(b, 0, "PK\x03\x04")) return "a ZIP archive: unpack it first";
    if (starts(b, 0, "\x1F\x8B")) return "a gzip file: unpack it first";
    if (starts(b, 0, "BZh") && b.size() > 3 && b[3] >= '1' && b[3] <= '9') return "a bzip2 file: unpack it first";
    if (starts(b, 0, "\xFD" "7zXZ")) return "an xz file: unpack it first";
    if (starts(b, 0, "Rar!")) return "a RAR archive: unpack it first";
    if (starts(b, 0, "7z\xBC\xAF")) return "a 7-Zip archive: unpack it first";
    // Packed modules with a signature of their own.
    if (starts(b, 0, "P60A") || starts(b, 0, "P61A")) return "a packed module (The Player 6)";
    if (starts(b, 0, "SNT!")) return "a packed module (ProRunner 2)";
    if (starts(b, 1080, "SNT.")) return "a packed module (ProRunner 1)";
    return nullptr;
}

// Channels of a 31-sample tag, 0 when the tag is not one; more than 16 is reported by the caller.
int tag_channels(const uint8_t* t) {
    std::string tag(reinterpret_cast<const char*>(t), 4);
    for (const char* four : {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "4CHN"})
        if (tag == four) return 4;
    if (tag == "CD61") return 6;
    if (tag == "FLT8" || tag == "OCTA" || tag == "OKTA" || tag == "CD81") return 8;
    if (tag.compare(0, 3, "TDZ") == 0 && t[3] >= '1' && t[3] <= '9') return t[3] - '0';
    if (t[0] >= '1' && t[0] <= '9' && tag.compare(1, 3, "CHN") == 0) return t[0] - '0';
    // nnCH, and nnCN of the trackers that count up to 32.
    if (t[0] >= '0' && t[0] <= '9' && t[1] >= '0' && t[1] <= '9' && t[2] == 'C' && (t[3] == 'H' || t[3] == 'N'))
        return (t[0] - '0') * 10 + (t[1] - '0');
    return 0;
}

// Bytes of a name that no tracker writes: control characters and bytes above 127. Some trackers
// and rippers left a few, so the tests below count them instead of refusing the first.
int odd_chars(const uint8_t* p, size_t n) {
    int odd = 0;
    for (size_t k = 0; k < n; ++k) odd += (p[k] != 0 && p[k] < 32) || p[k] > 127;
    return odd;
}

// The marker of a sample stored as 4-bit ADPCM: then a table of 16 deltas and two per byte.
constexpr char k_adpcm[] = "ADPCM";
constexpr size_t k_adpcm_table = 16;

// The bytes a sample of `bytes` bytes takes in the file at `at`, raw or as ADPCM.
size_t sample_extent(const std::vector<uint8_t>& b, size_t at, size_t bytes) {
    if (bytes != 0 && starts(b, at, k_adpcm)) return sizeof k_adpcm - 1 + k_adpcm_table + (bytes + 1) / 2;
    return bytes;
}

// Where the file's samples end when they start at `at`.
size_t samples_end(const std::vector<uint8_t>& b, size_t at, int samples) {
    for (int i = 0; i < samples; ++i) at += sample_extent(b, at, size_t(be16(b.data() + 20 + 30 * i + 22)) * 2);
    return at;
}

int highest_entry(const uint8_t* order, int entries) {
    int highest = 0;
    for (int k = 0; k < entries; ++k) highest = std::max(highest, int(order[k]));
    return highest;
}

// Cells read from the file's bytes [from, to) (as far as the file goes): how many hold
// something, and how many of those a tracker cannot have written.
struct CellTally {
    int filled = 0;
    int odd = 0;
};
bool tally_plain(CellTally t) { return t.odd < 16 || t.odd * 8 < t.filled; }

// Plain 4-byte cells: a sample past the module's samples or a period outside what any tracker
// plays is odd (packed data, sample bytes).
CellTally tally_cells(const std::vector<uint8_t>& b, size_t from, size_t to, int samples) {
    CellTally t;
    to = std::min(to, b.size());
    for (size_t c = from; c + 4 <= to; c += 4) {
        const uint8_t* q = b.data() + c;
        if ((q[0] | q[1] | q[2] | q[3]) == 0) continue;
        const int sample = (q[0] & 0xF0) | (q[2] >> 4), period = (q[0] & 0x0F) << 8 | q[1];
        ++t.filled;
        t.odd += sample > samples || (period != 0 && (period < 28 || period > 3424));
    }
    return t;
}

// Unic Tracker's 3-byte cells: a note of 1 to 36 in the low six bits of the first byte (bit 6
// the sample's high bit, bit 7 clear).
CellTally tally_unic_cells(const std::vector<uint8_t>& b, size_t from, size_t to) {
    CellTally t;
    to = std::min(to, b.size());
    for (size_t c = from; c + 3 <= to; c += 3) {
        const uint8_t* q = b.data() + c;
        if ((q[0] | q[1] | q[2]) == 0) continue;
        ++t.filled;
        t.odd += q[0] > 0x7F || (q[0] & 0x3F) > 36;
    }
    return t;
}

// A sample table that a tracker can have written: volumes, finetunes and loops in range, some
// sound, and names with few bytes no tracker writes (the first byte of a name is left out: some
// 15-sample trackers kept a disk number there).
bool plausible_samples(const std::vector<uint8_t>& b, int samples, int* odd_names) {
    uint32_t words = 0;
    int volumes = 0;
    for (int i = 0; i < samples; ++i) {
        const uint8_t* s = b.data() + 20 + 30 * i;
        const uint32_t length = be16(s + 22), loop_start = be16(s + 26), loop_length = be16(s + 28);
        *odd_names += odd_chars(s + 1, 21);
        if (s[24] > 15 || s[25] > 64) return false;
        if (samples == 15 && (length > 32768 || loop_length > 32768)) return false;
        // A loop start may be in bytes (the 15-sample trackers) or in words.
        if (loop_start / 2 > length || (length == 0 && loop_start > 0)) return false;
        words += length;
        volumes |= s[25];
    }
    return words >= 4 && volumes != 0;
}

// A 15-sample module has no signature: its header and its cells must make sense on their own.
// Judged as the reference replayers judge it: names with few odd bytes, sample lengths, volumes,
// finetunes and loop points in range, a song of 1 to 128 entries naming patterns 0 to 63, and
// cells with sample numbers up to 15 and periods of the Amiga's octaves (a few others are
// forgiven). A file that ends early is accepted while what is missing is under 64 KiB.
bool plausible_15(const std::vector<uint8_t>& b) {
    if (b.size() < 600) return false;
    int odd = odd_chars(b.data(), 20);
    if (odd > 5) return false;
    if (!plausible_samples(b, 15, &odd) || odd > 48) return false;
    const int length = b[470];
    if (length == 0 || length > 128 || b[471] > 220) return false;
    for (int k = 0; k < 128; ++k)
        if (b[472 + k] > 63) return false;
    const int patterns = highest_entry(b.data() + 472, 128) + 1;
    uint32_t sample_bytes = 0;
    for (int i = 0; i < 15; ++i) sample_bytes += be16(b.data() + 20 + 30 * i + 22) * 2;
    if (b.size() + 65536 < 600 + size_t(patterns) * 1024 + sample_bytes) return false;
    CellTally t;
    const size_t end = std::min(b.size(), 600 + size_t(patterns) * 1024);
    for (size_t c = 600; c + 4 <= end; c += 4) {
        const uint8_t* q = b.data() + c;
        if ((q[0] | q[1] | q[2] | q[3]) == 0) continue;
        const int sample = (q[0] & 0xF0) | (q[2] >> 4), period = (q[0] & 0x0F) << 8 | q[1];
        ++t.filled;
        t.odd += sample > 15 || (period != 0 && (period < 108 || period > 907));
    }
    return t.odd <= 22 || t.odd * 16 <= t.filled;
}

// A tag at byte 1080 that no tracker here is known by, over a 31-sample layout that fits it:
// the tag four printable letters, the sample table plausible, the order table in range, the
// song's patterns in the file and the samples after them (the last one may be cut), the cells
// those of a tracker. Such a module is read as 4 channels.
bool plausible_31(const std::vector<uint8_t>& b) {
    if (b.size() < 1084) return false;
    for (size_t k = 1080; k < 1084; ++k)
        if (b[k] < 32 || b[k] > 126) return false;
    int odd = odd_chars(b.data(), 20);
    if (odd > 5) return false;
    if (!plausible_samples(b, 31, &odd) || odd > 48) return false;
    const int length = b[950];
    if (length == 0 || length > 128) return false;
    for (int k = 0; k < 128; ++k)
        if (b[952 + k] > 127) return false;
    const size_t patterns_end = 1084 + size_t(highest_entry(b.data() + 952, length) + 1) * 1024;
    if (b.size() < patterns_end) return false;
    size_t last = 0;  // the bytes of the last sample that has any
    for (int i = 0; i < 31; ++i)
        if (size_t n = size_t(be16(b.data() + 20 + 30 * i + 22)) * 2) last = n;
    if (b.size() + last < samples_end(b, patterns_end, 31)) return false;
    return tally_plain(tally_cells(b, 1084, patterns_end, 31));
}

// Cells that a tracker cannot have written: a sample number past the module's samples, or a
// period outside what any tracker plays. Packed pattern data read as plain cells is mostly such.
bool cells_plain(const ClassicModule& m) {
    int filled = 0, odd = 0;
    for (int k = 0; k < std::max(m.song_length, 1); ++k) {
        const std::vector<uint8_t>& p = m.patterns[m.order[k]];
        for (size_t c = 0; c < p.size(); c += 4) {
            const uint8_t* q = p.data() + c;
            if ((q[0] | q[1] | q[2] | q[3]) == 0) continue;
            int sample = (q[0] & 0xF0) | (q[2] >> 4), period = (q[0] & 0x0F) << 8 | q[1];
            ++filled;
            odd += sample > m.sample_count || (period != 0 && (period < 28 || period > 3424));
        }
    }
    return odd < 16 || odd * 8 < filled;
}

// Unic Tracker keeps the classic header (with M.K. or its own tag) but packs each cell into 3
// bytes. Its file is as long as 768-byte patterns make it, and its pattern bytes read as 3-byte
// cells better than as plain ones. A plain module cut short can have that size too; its cells
// tell it apart.
bool unic_module(const std::vector<uint8_t>& b) {
    if (starts(b, 1080, "UNIC")) return true;
    if (!starts(b, 1080, "M.K.")) return false;
    const int patterns = highest_entry(b.data() + 952, 128) + 1;
    const size_t patterns_end = 1084 + size_t(patterns) * 768;
    const size_t end = samples_end(b, patterns_end, 31);
    if (b.size() < end || b.size() >= end + 256) return false;
    const CellTally unic = tally_unic_cells(b, 1084, patterns_end), plain = tally_cells(b, 1084, patterns_end, 31);
    return tally_plain(unic) && plain.odd > unic.odd;
}

// An 8-channel module under M.K. (Mod's Grave): its patterns are twice as long, which its size
// shows (the trackers write the patterns up to the highest order entry, then the samples), and
// the bytes that a 4-channel reading would take for the start of the samples are cells (hardly
// one in 16 odd, where sample bytes read as cells are mostly odd). A 4-channel module with bytes
// after its samples has the size but not the cells.
bool eight_under_mk(const std::vector<uint8_t>& b) {
    const int patterns = highest_entry(b.data() + 952, 128) + 1;
    const size_t half = 1084 + size_t(patterns) * 1024, patterns_end = 1084 + size_t(patterns) * 2048;
    const size_t end = samples_end(b, patterns_end, 31);
    if (b.size() < end || b.size() >= end + 1024) return false;
    const CellTally t = tally_cells(b, half, patterns_end, 31);
    return t.odd * 16 <= t.filled;
}

// The earliest trackers' numbers: 1xy arpeggio, 2xy a pitch bend (y up, x down). A 15-sample
// module is read so when it uses 1 or 2 and no other effect: the later numbers would have given
// it arpeggios (0) or other effects too. Rewrites its cells to the later numbers.
void early_effects(ClassicModule* m) {
    bool used = false;
    for (const std::vector<uint8_t>& p : m->patterns)
        for (size_t c = 0; c < p.size(); c += 4) {
            int e = p[c + 2] & 15, x = p[c + 3];
            if (e > 2 || (e == 0 && x != 0)) return;
            used |= e != 0;
        }
    if (!used) return;
    m->early = true;
    for (std::vector<uint8_t>& p : m->patterns)
        for (size_t c = 0; c < p.size(); c += 4) {
            uint8_t& e = p[c + 2];
            uint8_t& x = p[c + 3];
            if ((e & 15) == 0) continue;
            ++m->early_cells;
            if ((e & 15) == 1) {
                e = uint8_t(e & 0xF0);
                continue;
            }
            int up = x & 15, down = x >> 4;  // the bend moves by down - up each tick
            e = uint8_t((e & 0xF0) | (down > up ? 2 : up > down ? 1 : 0));
            x = uint8_t(down > up ? down - up : up - down);
        }
}

}  // namespace

ClassicStatus classic_read(const std::vector<uint8_t>& b, ClassicModule* m, std::string* what) {
    *m = ClassicModule{};
    if (const char* other = other_format(b)) {
        *what = other;
        return CLASSIC_OTHER_FORMAT;
    }
    if (b.size() >= 4 && b[0] == 'E' && b[1] == 'N' && b[2] == 'D') {
        *what = "an album module already";
        return CLASSIC_OTHER_FORMAT;
    }
    if (b.size() >= 1084 && unic_module(b)) {
        *what = "a packed module (Unic Tracker: 3-byte cells)";
        return CLASSIC_OTHER_FORMAT;
    }
    int channels = b.size() >= 1084 ? tag_channels(b.data() + 1080) : 0;
    if (channels > 16) {
        *what = std::to_string(channels) + " channels (tag '" + std::string(b.begin() + 1080, b.begin() + 1084) + "')";
        return CLASSIC_TOO_MANY_CHANNELS;
    }
    if (channels == 0 && plausible_31(b)) {
        m->tag.assign(b.begin() + 1080, b.begin() + 1084);
        m->unknown_tag = true;
        channels = 4;
    } else if (channels == 0) {
        if (!plausible_15(b)) {
            *what = b.size() >= 1084 ? "no known tag at byte 1080 ('" +
                                           std::string(b.begin() + 1080, b.begin() + 1084) +
                                           "') and not a 15-sample module"
                                     : "too short for a module";
            for (char& c : *what)
                if (uint8_t(c) < 32 || uint8_t(c) > 126) c = '?';
            return CLASSIC_UNKNOWN;
        }
        m->sample_count = 15;
        channels = 4;
    } else {
        m->tag.assign(b.begin() + 1080, b.begin() + 1084);
        if (m->tag == "M.K." && eight_under_mk(b)) {
            channels = 8;
            m->channels_by_size = true;
        }
    }
    m->channels = channels;
    const size_t tail = 20 + 30 * size_t(m->sample_count);  // song length, restart, order table
    std::memcpy(m->title, b.data(), 20);
    for (int i = 0; i < m->sample_count; ++i) {
        const uint8_t* s = b.data() + 20 + 30 * i;
        ClassicSample& cs = m->samples[i];
        std::memcpy(cs.name, s, 22);
        cs.length_words = be16(s + 22);
        cs.finetune = s[24] & 15;
        cs.volume = s[25];
        cs.loop_start_words = be16(s + 26);
        cs.loop_length_words = be16(s + 28);
        // The 15-sample trackers gave the loop start in bytes: one past the end in words fits in bytes.
        if (m->sample_count == 15 && cs.loop_length_words > 1 &&
            cs.loop_start_words + cs.loop_length_words > cs.length_words &&
            cs.loop_start_words / 2 + cs.loop_length_words <= cs.length_words) {
            cs.loop_start_words /= 2;
            ++m->loops_in_bytes;
        }
    }
    m->song_length = std::min<int>(b[tail], 128);
    std::memcpy(m->order, b.data() + tail + 2, 128);
    size_t at = tail + 130 + (m->sample_count == 31 ? 4 : 0);

    const bool flt8 = m->tag == "FLT8";
    // FLT8 keeps each 8-channel pattern as two 4-channel halves and numbers them in steps of two.
    if (flt8)
        for (uint8_t& o : m->order) o = uint8_t(o >> 1);
    int highest = 0;
    for (int k = 0; k < 128; ++k) highest = std::max(highest, int(m->order[k]));
    // Entries beyond the song length are sometimes garbage; trust them only when the file holds
    const size_t pattern_size = size_t(channels) * 64 * 4;
    // their patterns, and when the first pattern past the song's is made of cells (else it is
    // the start of the samples).
    const int song_highest = highest_entry(m->order, std::max(m->song_length, 1));
    const size_t hidden = at + size_t(song_highest + 1) * pattern_size;
    if (at + size_t(highest + 1) * pattern_size > b.size() ||
        (highest > song_highest && !flt8 && !tally_plain(tally_cells(b, hidden, hidden + pattern_size, m->sample_count))))
        highest = song_highest;
    if (song_highest >= CLASSIC_PATTERNS_MAX) {
        *what = "its song plays pattern " + std::to_string(song_highest);
        return CLASSIC_TOO_MANY_PATTERNS;
    }
    auto take = [&](uint8_t* dest, size_t n) {
        size_t have = at < b.size() ? std::min(n, b.size() - at) : 0;
        if (have) std::memcpy(dest, b.data() + at, have);
        m->missing_bytes += uint32_t(n - have);
        at += n;
    };
    m->patterns.assign(size_t(highest + 1), std::vector<uint8_t>(pattern_size, 0));
    for (auto& p : m->patterns) {
        if (!flt8) {
            take(p.data(), pattern_size);
            continue;
        }
        uint8_t half[1024];
        for (int h = 0; h < 2; ++h) {
            take(half, sizeof half);
            for (int r = 0; r < 64; ++r) std::memcpy(p.data() + (r * 8 + h * 4) * 4, half + r * 16, 16);
        }
    }
    if (!cells_plain(*m)) {
        *what = "a packed module (its pattern data is not a plain module's" +
                std::string(m->tag.empty() ? "" : ", though it carries the tag '" + m->tag + "'") + ")";
        for (char& c : *what)
            if (uint8_t(c) < 32 || uint8_t(c) > 126) c = '?';
        return CLASSIC_OTHER_FORMAT;
    }
    if (m->sample_count == 15) early_effects(m);
    // Patterns past the album's 64 that only entries beyond the song name were read for the
    // samples' offset; they are dropped, and those entries play pattern 0.
    if (highest >= CLASSIC_PATTERNS_MAX) {
        int kept = 0;
        for (uint8_t& o : m->order) {
            if (o >= CLASSIC_PATTERNS_MAX) o = 0;
            kept = std::max(kept, int(o));
        }
        m->patterns.resize(size_t(kept + 1));
    }
    for (int i = 0; i < m->sample_count; ++i) {
        ClassicSample& cs = m->samples[i];
        cs.data.assign(size_t(cs.length_words) * 2, 0);
        if (cs.data.empty() || !starts(b, at, k_adpcm)) {
            take(reinterpret_cast<uint8_t*>(cs.data.data()), cs.data.size());
            continue;
        }
        // 4-bit ADPCM: after the marker, 16 signed deltas, then one delta index per nibble (the
        // low nibble first), each added to the running value. Bytes missing from the file leave
        // the rest of the sample 0.
        ++m->adpcm_samples;
        at += sizeof k_adpcm - 1;
        uint8_t table[k_adpcm_table] = {};
        const size_t table_at = at;
        take(table, sizeof table);
        std::vector<uint8_t> packed((cs.data.size() + 1) / 2);
        const size_t packed_at = at;
        take(packed.data(), packed.size());
        if (table_at + sizeof table > b.size()) continue;
        const size_t have = std::min(packed.size(), b.size() - std::min(b.size(), packed_at));
        uint8_t value = 0;
        for (size_t k = 0; k < have * 2 && k < cs.data.size(); ++k) {
            value = uint8_t(value + table[(packed[k / 2] >> (k % 2 * 4)) & 15]);
            cs.data[k] = int8_t(value);
        }
    }
    return CLASSIC_OK;
}

std::string classic_refusal(ClassicStatus status, const std::string& name, const std::string& what) {
    const std::string file = "'" + name + "'";
    switch (status) {
    case CLASSIC_OK:
        break;
    case CLASSIC_TOO_MANY_PATTERNS:
        return file + ": " + what + "; the album reads " + std::to_string(CLASSIC_PATTERNS_MAX) + " patterns (0 to " +
               std::to_string(CLASSIC_PATTERNS_MAX - 1) + ")";
    case CLASSIC_TOO_MANY_CHANNELS:
        return file + " has " + what + "; the album plays at most 16";
    case CLASSIC_OTHER_FORMAT:
        return file + " is " + what + ", not a classic module; only classic modules convert";
    case CLASSIC_UNKNOWN:
        return file + " is not a classic module: " + what;
    }
    return std::string();
}

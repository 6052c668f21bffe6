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

bool printable_name(const uint8_t* p, size_t n) {
    for (size_t k = 0; k < n; ++k)
        if (p[k] != 0 && (p[k] < 32 || p[k] == 127)) return false;
    return true;
}

// A 15-sample module has no signature: its header must make sense on its own.
bool plausible_15(const std::vector<uint8_t>& b) {
    if (b.size() < 600 + 1024) return false;
    if (!printable_name(b.data(), 20)) return false;
    uint32_t sample_bytes = 0;
    for (int i = 0; i < 15; ++i) {
        const uint8_t* s = b.data() + 20 + 30 * i;
        if (!printable_name(s, 22) || s[25] > 64 || be16(s + 22) > 32768) return false;
        sample_bytes += be16(s + 22) * 2;
    }
    int length = b[470];
    if (length == 0 || length > 128) return false;
    int highest = 0;
    for (int k = 0; k < 128; ++k) {
        if (b[472 + k] > 63) return false;
        highest = std::max(highest, int(b[472 + k]));
    }
    // Allow a cut sample at the end, not a file that misses most of what its header names.
    return b.size() + sample_bytes / 2 >= 600 + size_t(highest + 1) * 1024 + sample_bytes;
}

// The file's size when it holds `patterns` patterns of `pattern_size` bytes and every sample.
size_t declared_size(const std::vector<uint8_t>& b, int patterns, size_t pattern_size) {
    size_t samples = 0;
    for (int i = 0; i < 31; ++i) samples += size_t(be16(b.data() + 20 + 30 * i + 22)) * 2;
    return 1084 + size_t(patterns) * pattern_size + samples;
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
    if (starts(b, 1080, "M.K.") || starts(b, 1080, "UNIC")) {
        // Unic Tracker keeps the classic header but packs each cell into 3 bytes: its size is
        // that of 768-byte patterns, which no plain module has.
        int highest = 0;
        for (int k = 0; k < 128; ++k) highest = std::max(highest, int(b[952 + k]));
        const size_t unic = declared_size(b, highest + 1, 768);
        if (b.size() >= unic && b.size() < unic + 256) {
            *what = "a packed module (Unic Tracker: 3-byte cells)";
            return CLASSIC_OTHER_FORMAT;
        }
    }
    int channels = b.size() >= 1084 ? tag_channels(b.data() + 1080) : 0;
    if (channels > 16) {
        *what = std::to_string(channels) + " channels (tag '" + std::string(b.begin() + 1080, b.begin() + 1084) + "')";
        return CLASSIC_TOO_MANY_CHANNELS;
    }
    if (channels == 0) {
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
        // An 8-channel module under M.K.: its patterns are twice as long, which its size shows
        // (the trackers write the patterns up to the highest order entry, then the samples).
        int all_highest = 0;
        for (int k = 0; k < 128; ++k) all_highest = std::max(all_highest, int(b[952 + k]));
        const size_t eight = declared_size(b, all_highest + 1, 8 * 256);
        if (m->tag == "M.K." && b.size() >= eight && b.size() < eight + 1024) {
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
    // their patterns.
    const size_t pattern_size = size_t(channels) * 64 * 4;
    if (at + size_t(highest + 1) * pattern_size > b.size()) {
        highest = 0;
        for (int k = 0; k < std::max(m->song_length, 1); ++k) highest = std::max(highest, int(m->order[k]));
    }
    int song_highest = 0;
    for (int k = 0; k < std::max(m->song_length, 1); ++k) song_highest = std::max(song_highest, int(m->order[k]));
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
        take(reinterpret_cast<uint8_t*>(cs.data.data()), cs.data.size());
    }
    return CLASSIC_OK;
}

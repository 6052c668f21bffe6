// classic_module.cpp -- the classic module reader: the tag, the 15-sample layout, the FLT8
// split patterns, and the signatures of the formats that are often named .mod but are not.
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
    if (starts(b, 0, "PP20")) return "a packed file (PP20): unpack it first";
    return nullptr;
}

// Channels of a 31-sample tag, 0 when the tag is not one; more than 16 is reported by the caller.
int tag_channels(const uint8_t* t) {
    std::string tag(reinterpret_cast<const char*>(t), 4);
    if (tag == "M.K." || tag == "M!K!" || tag == "FLT4" || tag == "4CHN") return 4;
    if (tag == "FLT8" || tag == "OCTA" || tag == "CD81") return 8;
    if (t[0] >= '1' && t[0] <= '9' && tag.compare(1, 3, "CHN") == 0) return t[0] - '0';
    if (t[0] >= '0' && t[0] <= '9' && t[1] >= '0' && t[1] <= '9' && t[2] == 'C' && t[3] == 'H')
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

// notation_test.cpp -- the song notation of the demo generator: cells land where the text puts
// them (repetition, pattern copies, base notes, effects), sample names carry flags and echo
// send, samples are stored raw or as Vorbis blocks; and songs that cannot be played to an end
// are refused with their line. The module is read from its bytes here: the Vorbis encoder and
// the album's integer decoder export the same symbol names and cannot share one program, so
// the album's loader reads the generated modules in demo_album_test.cpp instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/make_demo/synth.h"
#include "tools/make_demo/tracker.h"

namespace {

struct CellBytes {
    int sample, period, effect, param;
};

bool operator==(const CellBytes& a, const CellBytes& b) {
    return a.sample == b.sample && a.period == b.period && a.effect == b.effect && a.param == b.param;
}

std::ostream& operator<<(std::ostream& o, const CellBytes& c) {
    return o << "{sample " << c.sample << ", period " << c.period << ", effect " << c.effect << ", param "
             << c.param << "}";
}

// A module file read by its layout: the marker "END" at an even offset and one byte, the
// 1084-byte header, the patterns, then one block per sample of nonzero length.
struct ModuleBytes {
    const std::vector<uint8_t>& f;
    size_t header = 0;
    int channels = 4;
    size_t patterns = 0, blocks = 0;

    explicit ModuleBytes(const std::vector<uint8_t>& file) : f(file) {
        while (header + 3 <= f.size() && !(f[header] == 'E' && f[header + 1] == 'N' && f[header + 2] == 'D'))
            header += 2;
        header += 4;
        int tag = f[header + 1080];
        channels = tag == '6' ? 6 : tag == '8' || tag == 'O' ? 8 : tag == 'C' ? 12 : tag == 'X' ? 16 : 4;
        int highest = 0;
        for (int i = 0; i < 128; ++i) highest = std::max(highest, int(f[header + 952 + i]));
        patterns = header + 1084;
        blocks = patterns + size_t(highest + 1) * channels * 256;
    }
    const uint8_t* sample_header(int i) const { return &f[header + 20 + 30 * i]; }
    CellBytes cell(int pattern, int row, int channel) const {
        const uint8_t* c = &f[patterns + size_t(pattern) * channels * 256 + (row * channels + channel) * 4];
        return {(c[0] & 0xF0) | (c[2] >> 4), ((c[0] & 0x0F) << 8) | c[1], c[2] & 0x0F, c[3]};
    }
    // Type byte and block length of sample i's block.
    std::pair<int, uint32_t> block(int i) const {
        size_t at = blocks;
        for (int k = 0;; ++k) {
            const uint8_t* h = sample_header(k);
            if (h[22] == 0 && h[23] == 0) continue;
            uint32_t n = f[at + 1] | (f[at + 2] << 8) | (f[at + 3] << 16) | (uint32_t(f[at + 4]) << 24);
            if (k == i) return {f[at], n};
            at += 5 + n;
        }
    }
};

const char k_song[] = R"(# a small song
title Test Song
channels 6
echo 5 70
sample lead lead vol=40 flags=CW send=12
sample kick kick vol=50 vorbis

pattern a
1 lead: C4 . (E4 .)*2 x:kick!F7D | F#3@33 Bb5!E1A
2: !A12
pattern b from a
2 kick: x*3
order a b a
)";

TEST(Notation, CompilesToTheCellsTheAlbumLoads) {
    CompiledSong song;
    std::string error;
    ASSERT_TRUE(song_compile(k_song, "test.mdsq", 9, &song, &error)) << error;
    EXPECT_EQ(song.report.channels, 6);
    EXPECT_EQ(song.report.flags, "C,W");
    EXPECT_EQ(song.report.vorbis_samples, 1);

    ModuleBytes m(song.file);
    const uint8_t* h = &song.file[m.header];
    EXPECT_EQ(m.channels, 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 9), "Test Song");
    EXPECT_EQ(h[18], 5);
    EXPECT_EQ(h[19], 70);
    EXPECT_EQ(h[950], 3);  // song length and order table
    EXPECT_EQ(h[952], 0);
    EXPECT_EQ(h[953], 1);
    EXPECT_EQ(h[954], 0);
    const uint8_t* lead = m.sample_header(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lead), 8), "@CW@lead");
    EXPECT_EQ(lead[21], 12);
    EXPECT_EQ(lead[25], 40);

    struct Expected {
        int pattern, row, channel;
        CellBytes cell;
    };
    const Expected cases[] = {
        {0, 0, 0, {1, 428, 0, 0}},       // C4
        {0, 1, 0, {0, 0, 0, 0}},         // .
        {0, 2, 0, {1, 339, 0, 0}},       // (E4 .)*2
        {0, 4, 0, {1, 339, 0, 0}},
        {0, 6, 0, {2, 428, 15, 0x7D}},   // the kick at its base note, with tempo 125
        {0, 7, 0, {1, 604, 12, 33}},     // F#3@33: a volume
        {0, 8, 0, {1, 120, 14, 0x1A}},   // Bb5!E1A
        {0, 9, 0, {0, 0, 0, 0}},         // the rest of the pattern is empty
        {0, 0, 1, {0, 0, 10, 0x12}},     // an effect alone
        {1, 0, 0, {1, 428, 0, 0}},       // b copies a ...
        {1, 8, 0, {1, 120, 14, 0x1A}},
        {1, 0, 1, {2, 428, 0, 0}},       // ... and replaces channel 2
        {1, 2, 1, {2, 428, 0, 0}},
        {1, 3, 1, {0, 0, 0, 0}},
    };
    for (const Expected& e : cases) {
        EXPECT_EQ(m.cell(e.pattern, e.row, e.channel), e.cell)
            << "pattern " << e.pattern << " row " << e.row << " channel " << e.channel;
    }

    // The lead raw, with exactly its synthesised bytes; the kick as an Ogg Vorbis stream.
    SynthSample synth_lead, synth_kick;
    ASSERT_TRUE(synth_make("lead", &synth_lead));
    ASSERT_TRUE(synth_make("kick", &synth_kick));
    EXPECT_EQ(((lead[22] << 8) | lead[23]) * 2, int(synth_lead.data.size()));
    EXPECT_EQ(m.block(0), std::make_pair(0, uint32_t(synth_lead.data.size())));
    EXPECT_EQ(std::memcmp(&song.file[m.blocks + 5], synth_lead.data.data(), synth_lead.data.size()), 0);
    auto [type, length] = m.block(1);
    EXPECT_EQ(type, 1);
    size_t kick_at = m.blocks + 5 + synth_lead.data.size();
    ASSERT_LE(kick_at + 5 + length, song.file.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&song.file[kick_at + 5]), 4), "OggS");
    const uint8_t* kick = m.sample_header(1);
    EXPECT_EQ(((kick[22] << 8) | kick[23]) * 2, int(synth_kick.data.size()));
}

TEST(Notation, RefusesWhatCannotBePlayedNamingTheLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"sample a pluck\npattern p\n1 a: C4*65\norder p\n", "line 3: channel 1 has more than 64 rows"},
        {"pattern p\n1: .*63 !B00\norder p p\n", "the song never ends"},       // a jump backwards
        {"pattern p\n1: !D00\norder p\n", "the song never ends"},             // a break at the last entry
        {"sample a pluck\npattern p\n1: C4:b\norder p\n", "line 3: unknown sample"},
        {"sample a pluck\npattern p\n1 a: C7\norder p\n", "line 3: note out of range"},
        {"sample a pluck\npattern p\n1 a: C4!F1\norder p\n", "line 3: an effect is"},
        {"sample a pluck\npattern p\n1 a: C4!G00\norder p\n", "line 3: an effect is"},
        {"sample a pluck\npattern p\n1 a: C4@20!F06\norder p\n", "line 3: two effects"},
        {"sample a pluck flags=AQ\n", "line 1: flags are"},
        {"channels 5\n", "line 1: channels must be"},
        {"pattern p\n7: C4\norder p\n", "line 2: no channel 7"},
        {"pattern p\n", "no order"},
    };
    for (const auto& c : cases) {
        CompiledSong song;
        std::string error;
        EXPECT_FALSE(song_compile(c.text, "bad.mdsq", 1, &song, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << "gave: " << error;
        EXPECT_EQ(error.rfind("bad.mdsq: ", 0), 0u) << error;
    }
}

}  // namespace

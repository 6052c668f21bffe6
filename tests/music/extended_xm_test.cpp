// extended_xm_test.cpp -- XM playback held against the reference replayer: small XM modules made
// here (tests/authoring/xm_writer.h), one per family of the extended tracker's rules (its
// frequency tables, key maps, envelopes, key off and fade-out, auto-vibrato, each effect family,
// the song's position), read by the XM reader, played through the Player and rendered by
// openmpt123 with linear interpolation, compared by similarity, loudness over time and length as
// the S3M cases are (extended_test.cpp). Skipped without openmpt123; xmp's figure against the same
// reference is printed beside ours. With EXTENDED_KEEP=DIR each case's files are kept in DIR/NAME.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "authoring/xm_module.h"
#include "music/extended.h"
#include "music/player.h"
#include "tests/authoring/xm_writer.h"
#include "tests/music/extended_reference.h"

namespace {

using namespace extended_reference;

constexpr uint8_t k_off = 97;  // XM's key off

// XM's note number: octave 0..7, semitone 0..11 (C-4 is 49).
constexpr uint8_t note(int octave, int semitone) { return uint8_t(octave * 12 + semitone + 1); }

XmWriterSample sine(int cycle, int cycles, bool is16, uint8_t volume) {
    XmWriterSample s;
    s.is16 = is16;
    s.volume = volume;
    s.loop = 1;
    const int amplitude = is16 ? 20000 : 80;
    for (int k = 0; k < cycle * cycles; ++k) s.data.push_back(int(std::lround(amplitude * std::sin(2 * M_PI * k / cycle))));
    s.loop_start = 0;
    s.loop_length = uint32_t(s.data.size());
    return s;
}

// A one-shot 16-bit sine whose first half has 32 frames a cycle and second half 21.
XmWriterSample shot() {
    XmWriterSample s;
    s.is16 = true;
    for (int k = 0; k < 8000; ++k) s.data.push_back(int(std::lround(20000 * std::sin(2 * M_PI * k / (k < 4000 ? 32.0 : 21.0)))));
    return s;
}

XmWriterInstrument instrument(XmWriterSample s) {
    XmWriterInstrument i;
    i.samples.push_back(std::move(s));
    return i;
}

XmWriterCell cell(uint8_t n, uint8_t ins = 0, uint8_t volume = 0, uint8_t effect = 0, uint8_t param = 0) {
    return XmWriterCell{n, ins, volume, effect, param};
}

// Effect numbers as XM writes them: '0'..'9', then 'A'..'Z'.
constexpr uint8_t fx(char c) { return c <= '9' ? uint8_t(c - '0') : uint8_t(c - 'A' + 10); }

const uint8_t k_melody[8] = {note(4, 0), note(4, 4), note(4, 7), note(5, 0), note(4, 9), note(4, 5), note(4, 2), note(3, 11)};

// Instruments: 1 a looped 16-bit sine of 32 frames a cycle; 2 a looped 8-bit sine of 12 frames a
// cycle at volume 48, a fifth up by its relative note and finetuned; 3 the one-shot; 4 the first
// sine under a volume envelope with a sustain point and a fade-out; 5 the second sine under a
// looping volume envelope and a panning envelope; 6 the first sine with auto-vibrato; 7 two
// samples over its keys (the first below C-4, the second from it).
XmWriter base_song() {
    XmWriter w;
    w.channels = 4;
    XmWriterSample second = sine(12, 200, false, 48);
    second.relative_note = 7;
    second.finetune = 40;
    w.instruments = {instrument(sine(32, 100, true, 64)), instrument(second), instrument(shot())};
    XmWriterInstrument env = instrument(sine(32, 100, true, 64));
    env.volume.points = {{0, 0}, {4, 64}, {12, 40}, {30, 20}, {60, 0}};
    env.volume.sustain = 2;
    env.volume.type = 1 | 2;
    env.fadeout = 1024;
    w.instruments.push_back(env);
    XmWriterInstrument loop = instrument(sine(12, 200, false, 64));
    loop.volume.points = {{0, 64}, {6, 16}, {12, 64}, {20, 32}};
    loop.volume.loop_start = 0;
    loop.volume.loop_end = 2;
    loop.volume.type = 1 | 4;
    loop.panning.points = {{0, 0}, {16, 64}, {32, 0}};
    loop.panning.loop_start = 0;
    loop.panning.loop_end = 2;
    loop.panning.type = 1 | 4;
    loop.fadeout = 300;
    w.instruments.push_back(loop);
    XmWriterInstrument vib = instrument(sine(32, 100, true, 64));
    vib.vibrato_type = 0;
    vib.vibrato_sweep = 20;
    vib.vibrato_depth = 12;
    vib.vibrato_rate = 30;
    w.instruments.push_back(vib);
    XmWriterInstrument keys = instrument(sine(32, 100, true, 64));
    keys.samples.push_back(sine(20, 160, true, 40));
    keys.samples.back().relative_note = -5;
    for (int k = 48; k < 96; ++k) keys.key_map[k] = 1;
    w.instruments.push_back(keys);
    w.orders = {0, 1};
    for (int p = 0; p < 2; ++p) {
        XmWriterPattern& pattern = w.pattern(size_t(p));
        for (int r = 0; r < 64; r += 4) pattern.at(r, 0) = cell(k_melody[(p * 5 + r / 4) % 8], 1);
        for (int r = 0; r < 64; r += 16) pattern.at(r, 1) = cell(note(4, (p * 3 + r / 16) % 12), 2);
    }
    return w;
}

// Sets fields of a cell: those given non-zero replace the cell's.
void put(XmWriter& w, size_t p, int row, int channel, XmWriterCell c) {
    XmWriterCell& old = w.pattern(p).at(row, channel);
    if (c.note) old.note = c.note;
    if (c.instrument) old.instrument = c.instrument;
    if (c.volume) old.volume = c.volume;
    if (c.effect || c.param) {
        old.effect = c.effect;
        old.param = c.param;
    }
}
void effect(XmWriter& w, size_t p, int row, int channel, char e, uint8_t param) { put(w, p, row, channel, cell(0, 0, 0, fx(e), param)); }
void run(XmWriter& w, size_t p, int channel, int first, int last, char e, uint8_t param) {
    for (int r = first; r <= last; ++r) effect(w, p, r, channel, e, param);
}

struct XmCase {
    const char* name;
    std::function<void(XmWriter&)> build;
    double similarity = 0.98;  // the least figure against the reference
    double level_db = 1.0;     // the most the loudness may stray from the reference's over time
};

const XmCase k_cases[] = {
    {"plain_linear", [](XmWriter&) {}},
    {"amiga_table",
     [](XmWriter& w) {
         w.linear = false;
         run(w, 0, 0, 1, 3, '1', 0x08);
         run(w, 0, 0, 5, 7, '2', 0x10);
         run(w, 0, 0, 9, 11, '4', 0x48);
     }},
    {"key_map_and_relative_note",
     [](XmWriter& w) {
         for (int r = 0; r < 64; r += 4) w.pattern(1).at(r, 2) = cell(note(3 + r / 16, (r / 4) % 12), 7);
     }},
    {"key_off",
     [](XmWriter& w) {
         // Without a volume envelope the note is cut; with one it is released past its sustain
         // point and fades out.
         put(w, 0, 2, 0, cell(k_off));
         put(w, 0, 4, 2, cell(note(4, 0), 4));
         put(w, 0, 12, 2, cell(k_off));
         put(w, 0, 24, 2, cell(note(4, 7), 4));
         put(w, 0, 26, 2, cell(k_off));
         put(w, 0, 40, 2, cell(note(4, 0)));  // a note without instrument after a key off
     }},
    {"volume_envelope_sustain_and_fadeout",
     [](XmWriter& w) {
         w.pattern(0).at(0, 2) = cell(note(4, 0), 4);
         w.pattern(0).at(20, 2) = cell(k_off);
         w.pattern(0).at(32, 2) = cell(note(4, 4), 4);
         w.pattern(0).at(48, 2) = cell(0, 0, 0, fx('K'), 3);
     }},
    {"envelope_loop_and_panning",
     [](XmWriter& w) {
         w.pattern(0).at(0, 2) = cell(note(4, 0), 5);
         w.pattern(0).at(40, 2) = cell(k_off);
         w.pattern(1).at(0, 2) = cell(note(4, 7), 5, 0, fx('L'), 8);
     }},
    {"auto_vibrato",
     [](XmWriter& w) {
         // Alone: no other channel beats with it.
         w.orders = {0};
         w.pattern(0) = XmWriterPattern{};
         w.pattern(0);
         w.pattern(0).at(0, 2) = cell(note(5, 0), 6);
         w.pattern(0).at(16, 2) = cell(note(4, 7), 6);
     }},
    {"instrument_without_note",
     [](XmWriter& w) {
         put(w, 0, 1, 0, cell(0, 0, 0x10 + 20));
         put(w, 0, 2, 0, cell(0, 1));
         put(w, 0, 5, 0, cell(0, 0, 0x10 + 10));
         put(w, 0, 6, 0, cell(0, 1));
     }},
    {"portamento",
     [](XmWriter& w) {
         effect(w, 0, 1, 0, '1', 0x08);
         effect(w, 0, 2, 0, '1', 0x00);
         effect(w, 0, 5, 0, '2', 0x10);
         effect(w, 0, 6, 0, '2', 0x00);
         effect(w, 0, 9, 0, 'E', 0x18);
         effect(w, 0, 10, 0, 'E', 0x10);
         effect(w, 0, 13, 0, 'E', 0x2C);
         effect(w, 0, 14, 0, 'X', 0x1F);
         effect(w, 0, 15, 0, 'X', 0x10);
         effect(w, 0, 17, 0, 'X', 0x28);
         run(w, 0, 0, 21, 30, '2', 0x04);
     }},
    {"tone_portamento",
     [](XmWriter& w) {
         put(w, 0, 2, 0, cell(note(5, 0), 0, 0, fx('3'), 0x10));
         effect(w, 0, 3, 0, '3', 0);
         put(w, 0, 6, 0, cell(note(3, 7), 0, 0, fx('3'), 0x20));
         put(w, 0, 10, 0, cell(note(4, 7), 0, 0, fx('5'), 0x02));
         effect(w, 0, 11, 0, '5', 0);
         put(w, 0, 14, 0, cell(note(5, 2), 0, 0xF4));  // the volume column's tone portamento
         put(w, 0, 15, 0, cell(0, 0, 0xF0));
     }},
    {"vibrato",
     [](XmWriter& w) {
         run(w, 0, 0, 1, 3, '4', 0x48);
         run(w, 0, 0, 5, 7, '6', 0x01);
         effect(w, 0, 8, 0, 'E', 0x41);
         run(w, 0, 0, 9, 11, '4', 0x6C);
         effect(w, 0, 12, 0, 'E', 0x42);
         run(w, 0, 0, 13, 15, '4', 0x00);
         put(w, 0, 17, 0, cell(0, 0, 0xA6));  // volume column: speed, then depth
         put(w, 0, 18, 0, cell(0, 0, 0xB8));
         put(w, 0, 19, 0, cell(0, 0, 0xB0));
     }},
    {"tremolo_and_tremor",
     [](XmWriter& w) {
         run(w, 0, 0, 0, 7, '7', 0x48);
         effect(w, 0, 8, 0, 'E', 0x72);
         run(w, 0, 0, 8, 11, '7', 0x8F);
         run(w, 0, 0, 16, 23, 'T', 0x21);
     },
     // The reference ramps the tremolo's steps over the tick where ours takes them at once.
     0.98, 1.5},
    {"arpeggio",
     [](XmWriter& w) {
         run(w, 0, 0, 0, 7, '0', 0x47);
         run(w, 0, 0, 12, 15, '0', 0x3C);
     }},
    {"volume",
     [](XmWriter& w) {
         effect(w, 0, 1, 0, 'A', 0x04);
         effect(w, 0, 2, 0, 'A', 0x00);
         effect(w, 0, 5, 0, 'A', 0x40);
         effect(w, 0, 6, 0, 'C', 0x20);
         effect(w, 0, 9, 0, 'E', 0xA4);
         effect(w, 0, 10, 0, 'E', 0xB8);
         effect(w, 0, 11, 0, 'E', 0xB0);
         put(w, 0, 13, 0, cell(0, 0, 0x63));  // volume column slides and fine slides
         put(w, 0, 14, 0, cell(0, 0, 0x72));
         put(w, 0, 17, 0, cell(0, 0, 0x88));
         put(w, 0, 18, 0, cell(0, 0, 0x94));
         put(w, 0, 20, 0, cell(k_melody[1], 1, 0x10 + 30));
     }},
    {"panning",
     [](XmWriter& w) {
         effect(w, 0, 0, 0, '8', 0x00);
         effect(w, 0, 8, 0, '8', 0xFF);
         run(w, 0, 0, 12, 15, 'P', 0x40);
         run(w, 0, 0, 16, 19, 'P', 0x08);
         put(w, 0, 24, 0, cell(0, 0, 0xC2));
         put(w, 0, 28, 0, cell(0, 0, 0xE4));
         put(w, 0, 32, 0, cell(0, 0, 0xD6));
     }},
    {"sample_offset",
     [](XmWriter& w) {
         w.pattern(0).at(0, 2) = cell(note(4, 0), 3, 0, fx('9'), 0x08);
         w.pattern(0).at(8, 2) = cell(note(4, 0), 3, 0, fx('9'), 0x10);
         w.pattern(0).at(16, 2) = cell(note(4, 0), 3, 0, fx('9'), 0x00);
         w.pattern(0).at(24, 2) = cell(note(4, 0), 3, 0, fx('9'), 0x30);
         w.pattern(0).at(32, 2) = cell(note(4, 0), 3);
     }},
    {"retrigger",
     [](XmWriter& w) {
         w.pattern(0).at(0, 2) = cell(note(4, 0), 3, 0, fx('E'), 0x93);
         w.pattern(0).at(8, 2) = cell(note(4, 7), 3, 0, fx('R'), 0x82);
         run(w, 0, 2, 9, 15, 'R', 0x00);
         w.pattern(0).at(16, 2) = cell(note(4, 4), 3, 0x10 + 20, fx('R'), 0xA2);
         run(w, 0, 2, 17, 23, 'R', 0x00);
     }},
    {"cut_delay_and_key_off_effect",
     [](XmWriter& w) {
         effect(w, 0, 0, 0, 'E', 0xC2);
         effect(w, 0, 4, 0, 'E', 0xD3);
         effect(w, 0, 8, 0, 'E', 0xD9);
         effect(w, 0, 12, 0, 'K', 0x02);
         w.pattern(0).at(20, 2) = cell(note(4, 0), 4, 0, fx('E'), 0xD2);
         w.pattern(0).at(28, 2) = cell(0, 0, 0, fx('K'), 0x04);
     }},
    {"global_volume",
     [](XmWriter& w) {
         effect(w, 0, 8, 3, 'G', 0x10);
         effect(w, 0, 16, 3, 'G', 0x40);
         run(w, 0, 3, 20, 23, 'H', 0x04);
         run(w, 0, 3, 24, 27, 'H', 0x20);
         effect(w, 1, 0, 3, 'G', 0x30);
     }},
    {"speed_and_tempo",
     [](XmWriter& w) {
         effect(w, 0, 0, 3, 'F', 3);
         effect(w, 0, 16, 3, 'F', 150);
         effect(w, 0, 32, 3, 'F', 8);
         effect(w, 1, 0, 3, 'F', 0x50);
     }},
    {"pattern_loop_per_channel",
     [](XmWriter& w) {
         effect(w, 0, 8, 2, 'E', 0x60);
         effect(w, 0, 15, 2, 'E', 0x62);
         effect(w, 0, 32, 3, 'E', 0x60);
         effect(w, 0, 39, 3, 'E', 0x61);
     }},
    {"pattern_delay",
     [](XmWriter& w) {
         effect(w, 0, 3, 2, 'E', 0xE3);
         effect(w, 0, 4, 0, 'A', 0x02);
         effect(w, 0, 4, 2, 'E', 0xE1);
     }},
    {"break_and_jump",
     [](XmWriter& w) {
         w.orders = {0, 1, 2, 1};
         effect(w, 0, 20, 2, 'D', 0x16);  // row 16 (decimal) of the next pattern
         effect(w, 1, 40, 2, 'B', 2);
         XmWriterPattern& p = w.pattern(2, 32);
         p.at(0, 0) = cell(note(5, 4), 1);
         p.at(7, 2) = cell(0, 0, 0, fx('D'), 0);
     }},
    {"restart_position",
     [](XmWriter& w) {
         w.orders = {0, 1, 0};
         w.restart = 1;
     }},
};

std::unique_ptr<ExtendedModule> read_xm(const std::vector<uint8_t>& bytes) {
    auto m = std::make_unique<ExtendedModule>();
    std::vector<std::string> warnings;
    std::string refusal;
    if (!xm_read(bytes, m.get(), &warnings, &refusal)) return nullptr;
    return m;
}

class XmReference : public ::testing::TestWithParam<XmCase> {};

TEST_P(XmReference, SoundsLikeTheReferenceAndEndsWhereItDoes) {
    if (!have("openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
    XmWriter w = base_song();
    GetParam().build(w);
    const std::vector<uint8_t> bytes = w.bytes();
    const std::unique_ptr<ExtendedModule> m = read_xm(bytes);
    ASSERT_NE(m, nullptr);
    expect_like_reference(GetParam().name, "song.xm", bytes, *m, GetParam().similarity, GetParam().level_db);
}

// ---- without the reference ----

struct XmLengthCase {
    const char* name;
    std::function<void(XmWriter&)> build;
    int64_t frames;  // the song's length, worked out by hand
};

constexpr int64_t k_tick = 882;  // frames of a tick at tempo 125
constexpr int64_t k_row = 6 * k_tick;

const XmLengthCase k_lengths[] = {
    {"two_patterns", [](XmWriter&) {}, 128 * k_row},
    {"speed_3_and_tempo_150", [](XmWriter& w) { effect(w, 0, 0, 3, 'F', 3); effect(w, 1, 0, 3, 'F', 150); },
     64 * 3 * k_tick + 64 * 3 * 735},
    // Two loops on two channels: eight rows twice more, then eight once more; the next pattern
    // starts at the last loop's row (32).
    {"loops_per_channel_and_the_loop_row",
     [](XmWriter& w) {
         effect(w, 0, 8, 2, 'E', 0x60);
         effect(w, 0, 15, 2, 'E', 0x62);
         effect(w, 0, 32, 3, 'E', 0x60);
         effect(w, 0, 39, 3, 'E', 0x61);
     },
     (64 + 24 + 32) * k_row},
    {"pattern_delay", [](XmWriter& w) { effect(w, 0, 3, 3, 'E', 0xE3); }, 131 * k_row},
    {"break_to_row_16", [](XmWriter& w) { effect(w, 0, 20, 3, 'D', 0x16); }, (21 + 48) * k_row},
    {"jump_to_itself", [](XmWriter& w) { effect(w, 0, 0, 3, 'B', 0); }, k_row},
};

class XmLength : public ::testing::TestWithParam<XmLengthCase> {};

// The walked length is the one worked out, and the mixer stops in the block that holds it.
TEST_P(XmLength, WalkedAndPlayedAsWorkedOut) {
    XmWriter w = base_song();
    GetParam().build(w);
    const std::unique_ptr<ExtendedModule> m = read_xm(w.bytes());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(walked_frames(*m), GetParam().frames);
    auto player = std::make_unique<Player>();
    player_init(player.get());
    const std::vector<int16_t> out = play(player.get(), *m, 1000);
    EXPECT_EQ(int64_t(out.size() / 2 / 1000), GetParam().frames / 1000 + 1);
    player_shutdown(player.get());
}

INSTANTIATE_TEST_SUITE_P(Xm, XmLength, ::testing::ValuesIn(k_lengths),
                         [](const ::testing::TestParamInfo<XmLengthCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Xm, XmReference, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<XmCase>& info) { return std::string(info.param.name); });

}  // namespace

// extended_test.cpp -- extended playback held against the reference replayer: small S3M modules
// made here (tests/authoring/s3m_writer.h), one per effect family and per rule of the song's
// position, read by the S3M reader, played through the Player (player_adopt, player_start,
// mixer_render) and rendered by openmpt123 with linear interpolation, compared with the
// semitone-spectrum measure of tests/support/similarity.h; and the song's length as the engine
// walks it against openmpt123's. Skipped without openmpt123 (.ci/deps.sh installs it); xmp's
// figure against the same reference is printed beside ours when xmp is installed. With
// EXTENDED_KEEP=DIR in the environment, each case's module and renders are kept in DIR/NAME.
// Lengths of songs built here are checked without the reference too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "authoring/s3m_module.h"
#include "music/extended.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "tests/authoring/s3m_writer.h"
#include "tests/music/extended_reference.h"
#include "tests/support/similarity.h"
#include "tests/support/test_files.h"

namespace {

using namespace extended_reference;

// Samples: 1 a looped 16-bit sine of 32 frames a cycle, 2 a looped 8-bit sine of 12 frames a cycle
// at volume 48, 3 a one-shot 16-bit sine whose first half has 32 frames a cycle and second half
// 21 (so that an offset shows).
S3mWriterSample sine_sample(int cycle, int cycles, bool bits16, uint8_t volume) {
    S3mWriterSample s;
    s.bits16 = bits16;
    s.volume = volume;
    s.loop = true;
    for (int k = 0; k < cycle * cycles; ++k) s.data.push_back(int16_t(std::lround(20000 * std::sin(2 * M_PI * k / cycle))));
    s.loop_start = 0;
    s.loop_end = uint32_t(s.data.size());
    return s;
}

S3mWriterSample shot_sample() {
    S3mWriterSample s;
    s.bits16 = true;
    for (int k = 0; k < 8000; ++k) {
        const double cycle = k < 4000 ? 32.0 : 21.0;
        s.data.push_back(int16_t(std::lround(20000 * std::sin(2 * M_PI * k / cycle))));
    }
    return s;
}

// A cell: row, channel, note (s3m_note or 254, 255 none), instrument, volume (-1 none), command
// letter (0 none) and its parameter.
S3mWriterCell cell(int row, int channel, uint8_t note, uint8_t instrument, int volume = -1, char command = 0,
                   uint8_t info = 0) {
    return S3mWriterCell{row, channel, note, instrument, volume, command ? s3m_command(command) : uint8_t(0), info};
}
S3mWriterCell effect(int row, int channel, char command, uint8_t info) {
    return cell(row, channel, 255, 0, -1, command, info);
}

constexpr uint8_t k_none = 255;
const uint8_t k_melody[8] = {s3m_note(4, 0), s3m_note(4, 4), s3m_note(4, 7), s3m_note(5, 0),
                             s3m_note(4, 9), s3m_note(4, 5), s3m_note(4, 2), s3m_note(3, 11)};

// The song every case starts from: two patterns in order, channel 0 playing a note of sample 1
// every 4 rows (its pitch from the pattern and the row, so that a row played out of turn is heard),
// channel 1 a note of sample 2 every 16 rows.
S3mWriter base_song() {
    S3mWriter w;
    w.samples = {sine_sample(32, 100, true, 64), sine_sample(12, 200, false, 48), shot_sample()};
    w.orders = {0, 1};
    for (int p = 0; p < 2; ++p) {
        S3mWriterPattern& pattern = w.pattern(size_t(p));
        for (int r = 0; r < 64; r += 4) pattern.cells.push_back(cell(r, 0, k_melody[(p * 5 + r / 4) % 8], 1));
        for (int r = 0; r < 64; r += 16) pattern.cells.push_back(cell(r, 1, s3m_note(5, (p * 3 + r / 16) % 12), 2));
    }
    return w;
}

// Adds cells to pattern p (a cell on a row and channel that has one replaces its fields).
void put(S3mWriter& w, size_t p, std::vector<S3mWriterCell> cells) {
    std::vector<S3mWriterCell>& list = w.pattern(p).cells;
    for (const S3mWriterCell& c : cells) {
        bool merged = false;
        for (S3mWriterCell& old : list) {
            if (old.row != c.row || old.channel != c.channel) continue;
            if (c.note != k_none) old.note = c.note;
            if (c.instrument != 0) old.instrument = c.instrument;
            if (c.volume >= 0) old.volume = c.volume;
            if (c.command != 0) {
                old.command = c.command;
                old.info = c.info;
            }
            merged = true;
        }
        if (!merged) list.push_back(c);
    }
}

// The same effect on rows first..last of channel c of pattern p.
void run(S3mWriter& w, size_t p, int c, int first, int last, char command, uint8_t info) {
    for (int r = first; r <= last; ++r) put(w, p, {effect(r, c, command, info)});
}

struct ExtendedCase {
    const char* name;
    std::function<void(S3mWriter&)> build;
    double similarity = 0.99;  // the least figure against the reference
};

// The most that a render's loudness may stray from the reference's (level_difference_db).
constexpr double k_level_db = 1.0;

const ExtendedCase k_cases[] = {
    {"plain", [](S3mWriter&) {}},
    {"speed_and_tempo",
     [](S3mWriter& w) {
         put(w, 0, {effect(0, 3, 'A', 3), effect(16, 3, 'T', 150), effect(32, 3, 'A', 8), effect(48, 3, 'A', 0)});
         put(w, 1, {effect(0, 3, 'T', 0x50), effect(20, 3, 'T', 0x10)});  // T10 slides: not a tempo
     }},
    {"tempo_slides",
     [](S3mWriter& w) {
         run(w, 0, 3, 8, 15, 'T', 0x14);
         run(w, 0, 3, 24, 31, 'T', 0x08);
         run(w, 1, 3, 0, 3, 'T', 0x1F);
     }},
    {"volume_slides",
     [](S3mWriter& w) {
         put(w, 0, {effect(1, 0, 'D', 0x04), effect(2, 0, 'D', 0x00), effect(5, 0, 'D', 0x40), effect(6, 0, 'D', 0x00),
                    effect(9, 0, 'D', 0xF4), effect(10, 0, 'D', 0x3F), effect(13, 0, 'D', 0x0F), effect(14, 0, 'D', 0xF0),
                    effect(17, 0, 'D', 0x24), effect(18, 0, 'D', 0xFF)});
         run(w, 0, 1, 2, 14, 'D', 0x02);
     }},
    {"fast_volume_slides",
     [](S3mWriter& w) {
         w.flags = 64;
         run(w, 0, 0, 1, 3, 'D', 0x06);
         run(w, 0, 0, 5, 7, 'D', 0x50);
     }},
    {"portamento",
     [](S3mWriter& w) {
         put(w, 0, {effect(1, 0, 'E', 0x08), effect(2, 0, 'E', 0x00), effect(5, 0, 'F', 0x10), effect(6, 0, 'F', 0x00),
                    effect(9, 0, 'E', 0xF8), effect(10, 0, 'F', 0xE8), effect(13, 0, 'F', 0xF2), effect(14, 0, 'E', 0xEF)});
         run(w, 0, 0, 17, 30, 'F', 0x04);
         run(w, 1, 0, 1, 3, 'E', 0x20);
     }},
    {"tone_portamento",
     [](S3mWriter& w) {
         put(w, 0, {cell(2, 0, s3m_note(5, 0), 0, -1, 'G', 0x10), effect(3, 0, 'G', 0x00), cell(6, 0, s3m_note(3, 7), 0, -1, 'G', 0x20),
                    effect(7, 0, 'G', 0), cell(10, 0, s3m_note(4, 7), 0, -1, 'L', 0x02), effect(11, 0, 'L', 0x00),
                    cell(14, 0, s3m_note(4, 0), 1, -1, 'G', 0x04)});
     }},
    {"vibrato",
     [](S3mWriter& w) {
         run(w, 0, 0, 1, 3, 'H', 0x48);
         run(w, 0, 0, 5, 7, 'U', 0x8F);
         run(w, 0, 0, 9, 11, 'K', 0x01);
         put(w, 0, {effect(12, 1, 'S', 0x31)});
         run(w, 0, 0, 13, 15, 'H', 0x6C);
         put(w, 0, {effect(16, 1, 'S', 0x32)});
         run(w, 0, 0, 17, 19, 'H', 0x00);
         put(w, 0, {effect(20, 1, 'S', 0x34)});
         run(w, 0, 0, 21, 27, 'H', 0x46);
     }},
    {"tremor", [](S3mWriter& w) { run(w, 0, 0, 0, 15, 'I', 0x21); run(w, 0, 1, 0, 7, 'I', 0x00); }},
    {"arpeggio",
     [](S3mWriter& w) {
         run(w, 0, 0, 0, 7, 'J', 0x47);
         run(w, 0, 0, 8, 11, 'J', 0x00);
         run(w, 0, 0, 12, 15, 'J', 0x3C);
     }},
    {"sample_offset",
     [](S3mWriter& w) {
         put(w, 0, {cell(0, 2, s3m_note(4, 0), 3, -1, 'O', 0x08), cell(8, 2, s3m_note(4, 0), 3, -1, 'O', 0x10),
                    cell(16, 2, s3m_note(4, 0), 3, -1, 'O', 0x00), cell(24, 2, s3m_note(4, 0), 3, -1, 'O', 0x30),
                    cell(32, 2, s3m_note(4, 0), 3)});
     }},
    {"retrigger",
     [](S3mWriter& w) {
         put(w, 0, {cell(0, 2, s3m_note(4, 0), 3, -1, 'Q', 0x03)});
         run(w, 0, 2, 1, 7, 'Q', 0x00);
         put(w, 0, {cell(8, 2, s3m_note(4, 7), 3, -1, 'Q', 0x82)});
         run(w, 0, 2, 9, 15, 'Q', 0x82);
         put(w, 0, {cell(16, 2, s3m_note(4, 4), 3, 20, 'Q', 0xA2)});
         run(w, 0, 2, 17, 23, 'Q', 0xA2);
     }},
    {"tremolo",
     [](S3mWriter& w) {
         run(w, 0, 0, 0, 7, 'R', 0x48);
         put(w, 0, {effect(8, 1, 'S', 0x42)});
         run(w, 0, 0, 8, 15, 'R', 0x8F);
         run(w, 0, 0, 16, 19, 'R', 0x00);
     }},
    {"panning",
     [](S3mWriter& w) {
         put(w, 0, {effect(0, 0, 'S', 0x80), effect(8, 0, 'S', 0x8F), effect(16, 0, 'X', 0x40), effect(24, 0, 'X', 0x80),
                    effect(32, 0, 'X', 0xA4), cell(40, 0, s3m_note(4, 0), 1, -1, 'X', 0x00)});
     }},
    {"global_volume",
     [](S3mWriter& w) {
         w.global_volume = 48;
         put(w, 0, {effect(8, 3, 'V', 0x10), effect(16, 3, 'V', 0x40), effect(24, 3, 'V', 0x50), effect(32, 3, 'V', 0x00)});
         put(w, 1, {effect(0, 3, 'V', 0x30)});
     }},
    {"note_cut_and_delay",
     [](S3mWriter& w) {
         put(w, 0, {effect(0, 0, 'S', 0xC2), effect(4, 0, 'S', 0xD3), effect(8, 0, 'S', 0xD9), effect(12, 0, 'S', 0xC0),
                    cell(18, 0, 254, 0), cell(22, 0, s3m_note(4, 0), 0, 10), effect(24, 0, 'S', 0xD2),
                    cell(24, 0, k_none, 0, 30), cell(26, 0, 254, 0, -1, 'S', 0xD1)});
     }},
    // The reference plays the second instrument's sample at once where the first one plays on (as
    // xmp does too): the one case below 0.99.
    {"instrument_without_note",
     [](S3mWriter& w) {
         put(w, 0, {cell(0, 0, k_none, 0, 20), cell(2, 0, k_none, 1), cell(5, 0, k_none, 2), cell(9, 0, k_none, 0, 10),
                    cell(10, 0, k_none, 1), cell(13, 2, s3m_note(4, 0), 0)});
         put(w, 1, {cell(0, 0, s3m_note(4, 0), 0)});
     },
     0.98},
    {"pattern_loop",
     [](S3mWriter& w) {
         put(w, 0, {effect(8, 2, 'S', 0xB0), effect(15, 2, 'S', 0xB2), effect(32, 2, 'S', 0xB0), effect(39, 2, 'S', 0xB1)});
     }},
    {"pattern_delay",
     [](S3mWriter& w) {
         put(w, 0, {effect(3, 2, 'S', 0xE3), effect(4, 0, 'D', 0x02), effect(4, 2, 'S', 0xE1), effect(20, 2, 'S', 0xEF)});
     }},
    {"break_and_jump",
     [](S3mWriter& w) {
         w.orders = {0, 254, 1, 2, 255, 1};
         put(w, 0, {effect(20, 2, 'C', 0x16)});  // row 16 (decimal) of the next pattern
         put(w, 1, {effect(40, 2, 'B', 3)});
         w.pattern(2).cells = {cell(0, 0, s3m_note(5, 4), 1), effect(7, 2, 'C', 0x00)};
     }},
    {"jump_back_ends_the_song",
     [](S3mWriter& w) {
         put(w, 1, {effect(30, 2, 'B', 0)});
     }},
    {"shared_effect_memory",
     [](S3mWriter& w) {
         put(w, 0, {effect(1, 0, 'D', 0x03), effect(2, 0, 'E', 0x00), effect(3, 0, 'F', 0x00), effect(5, 0, 'F', 0x06),
                    effect(6, 0, 'D', 0x00), effect(9, 0, 'J', 0x37), effect(10, 0, 'D', 0x00), effect(11, 0, 'J', 0x00),
                    effect(13, 0, 'H', 0x44), effect(14, 0, 'R', 0x00)});
     }},
    {"sixteen_channels",
     [](S3mWriter& w) {
         w.channels(16);
         for (int c = 4; c < 16; ++c)
             for (int r = c; r < 64; r += 12) put(w, 0, {cell(r, c, s3m_note(3 + c % 3, (c * 5) % 12), 1 + c % 2, 24)});
     }},
};

// The module read by the S3M reader.
std::unique_ptr<ExtendedModule> read_s3m(const std::vector<uint8_t>& bytes) {
    auto m = std::make_unique<ExtendedModule>();
    std::vector<std::string> warnings;
    std::string refusal;
    if (!s3m_read(bytes, m.get(), &warnings, &refusal)) return nullptr;
    return m;
}

class ExtendedReference : public ::testing::TestWithParam<ExtendedCase> {};

TEST_P(ExtendedReference, SoundsLikeTheReferenceAndEndsWhereItDoes) {
    if (!have("openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
    S3mWriter w = base_song();
    GetParam().build(w);
    const std::vector<uint8_t> bytes = w.bytes();
    const std::unique_ptr<ExtendedModule> m = read_s3m(bytes);
    ASSERT_NE(m, nullptr);
    expect_like_reference(GetParam().name, "song.s3m", bytes, *m, GetParam().similarity, k_level_db);
}

// ---- without the reference ----

struct LengthCase {
    const char* name;
    std::function<void(S3mWriter&)> build;
    int64_t frames;  // the song's length, worked out by hand
};

constexpr int64_t k_tick = 882;  // frames of a tick at tempo 125
constexpr int64_t k_row = 6 * k_tick;

const LengthCase k_lengths[] = {
    {"two_patterns", [](S3mWriter&) {}, 128 * k_row},
    {"speed_3", [](S3mWriter& w) { put(w, 0, {effect(0, 3, 'A', 3)}); }, 128 * 3 * k_tick},
    {"speed_0_is_ignored", [](S3mWriter& w) { put(w, 0, {effect(5, 3, 'A', 0)}); }, 128 * k_row},
    {"tempo_150", [](S3mWriter& w) { put(w, 0, {effect(0, 3, 'T', 150)}); }, 128 * 6 * 735},
    {"loop_twice_more", [](S3mWriter& w) { put(w, 0, {effect(8, 3, 'S', 0xB0), effect(15, 3, 'S', 0xB2)}); },
     (128 + 16) * k_row},
    {"pattern_delay", [](S3mWriter& w) { put(w, 0, {effect(3, 3, 'S', 0xE3)}); }, 128 * k_row + 3 * k_row},
    {"break_to_row_16", [](S3mWriter& w) { put(w, 0, {effect(20, 3, 'C', 0x16)}); }, (21 + 48) * k_row},
    {"skip_and_end_marks",
     [](S3mWriter& w) { w.orders = {0, 254, 255, 1}; }, 64 * k_row},
    {"jump_to_itself", [](S3mWriter& w) { put(w, 0, {effect(0, 3, 'B', 0)}); }, k_row},
    {"jump_past_the_end_is_the_start", [](S3mWriter& w) { put(w, 0, {effect(9, 3, 'B', 200)}); }, 10 * k_row},
    {"no_pattern_in_the_order_list", [](S3mWriter& w) { w.orders = {254, 255}; }, 0},
};

class ExtendedLength : public ::testing::TestWithParam<LengthCase> {};

// The walked length is the one worked out, and the mixer stops in the block that holds it.
TEST_P(ExtendedLength, WalkedAndPlayedAsWorkedOut) {
    S3mWriter w = base_song();
    GetParam().build(w);
    const std::unique_ptr<ExtendedModule> m = read_s3m(w.bytes());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(walked_frames(*m), GetParam().frames);
    auto player = std::make_unique<Player>();
    player_init(player.get());
    const std::vector<int16_t> out = play(player.get(), *m, 1000);
    EXPECT_EQ(int64_t(out.size() / 2 / 1000), GetParam().frames / 1000 + 1);
    EXPECT_EQ(player->state.load(), 0);
    player_shutdown(player.get());
}

INSTANTIATE_TEST_SUITE_P(S3m, ExtendedLength, ::testing::ValuesIn(k_lengths),
                         [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// Rendered a channel at a time (tarvik render --stems), the stems add up to the full mix (within
// the rounding of each), each holds sound, and half the master volume halves the output.
TEST(ExtendedPlayer, StemsAddUpAndTheMasterVolumeScales) {
    S3mWriter w = base_song();
    const std::unique_ptr<ExtendedModule> m = read_s3m(w.bytes());
    ASSERT_NE(m, nullptr);
    auto player = std::make_unique<Player>();
    player_init(player.get());
    const std::vector<int16_t> full = play(player.get(), *m);
    player->unheard = ~1u;
    const std::vector<int16_t> first = play(player.get(), *m);
    player->unheard = ~2u;
    const std::vector<int16_t> second = play(player.get(), *m);
    player->unheard = 0;
    player->master_volume = 32;
    const std::vector<int16_t> half = play(player.get(), *m);
    player_shutdown(player.get());
    ASSERT_EQ(first.size(), full.size());
    ASSERT_EQ(second.size(), full.size());
    ASSERT_EQ(half.size(), full.size());
    int worst = 0, worst_half = 0;
    int64_t energy_first = 0, energy_second = 0;
    for (size_t k = 0; k < full.size(); ++k) {
        worst = std::max(worst, std::abs(first[k] + second[k] - full[k]));
        worst_half = std::max(worst_half, std::abs(2 * half[k] - full[k]));
        energy_first += std::abs(first[k]);
        energy_second += std::abs(second[k]);
    }
    EXPECT_LE(worst, 1);
    // The gains are kept to 1/1024 of full volume: while they ramp, half of them may round apart
    // by one step (|sample| / 2048 of the output).
    EXPECT_LE(worst_half, 2 + 2 * 32768 / 2048);
    EXPECT_GT(energy_first, 0);
    EXPECT_GT(energy_second, 0);
}

// A module with instruments (XM's layout here) plays the sample its instrument's key map names,
// and the other trackers' effects are not read as S3M letters (XM's 1xx, portamento, is not a
// speed of 3): four rows at speed 6.
TEST(ExtendedPlayer, InstrumentsPlayTheirKeyMapsAndOtherTrackersEffectsAreNotLetters) {
    ExtendedModule m;
    m.format = EXTENDED_XM;
    m.channels = 1;
    m.instruments = true;
    m.channel_pan[0] = 32;
    for (int k = 0; k < 2; ++k) {
        ExtendedSample sample;
        sample.flags = SAMPLE_LOOP;
        sample.length = sample.loop_end = 64;
        for (int f = 0; f < 64; ++f) sample.data.push_back(int16_t((k + 1) * 5000 * (f < 32 ? 1 : -1)));
        m.samples.push_back(sample);
    }
    ExtendedInstrument instrument;
    for (uint8_t& sample : instrument.sample_of) sample = 2;
    m.instruments_list.push_back(instrument);
    std::vector<ExtendedCell> cells(4);
    cells[0] = ExtendedCell{49, 1, VOLCMD_NONE, 0, 1, 3};
    m.patterns.push_back(extended_pattern_pack(cells, 4, 1));
    m.orders = {0};
    EXPECT_EQ(walked_frames(m), 4 * k_row);
    auto player = std::make_unique<Player>();
    player_init(player.get());
    module_extended_set(&player->module, new ExtendedModule(m));
    player_adopt(player.get());
    player_start(player.get());
    std::vector<int16_t> out(2 * 1000);
    mixer_render(player.get(), out.data(), 1000);
    EXPECT_EQ(player->extended_voices[0].sample, 2);
    int peak = 0;
    for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 0);
    player_shutdown(player.get());
}

INSTANTIATE_TEST_SUITE_P(S3m, ExtendedReference, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<ExtendedCase>& info) { return std::string(info.param.name); });

}  // namespace

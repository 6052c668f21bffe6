// classic_test.cpp -- classic playback held against a reference replayer: small modules made here,
// one per effect family and one per known quirk of the classic tracker, rendered by `tarvik render`
// (with the classic mark in the tag) and by openmpt123 (the classic file), compared with the
// semitone-spectrum measure of tests/support/similarity.h. The reference is rendered in the test
// when openmpt123 is installed (.ci/deps.sh installs it), and the test is skipped otherwise. xmp's
// figure against the same reference is printed beside ours when xmp is installed. With
// CLASSIC_KEEP=DIR in the environment, each case's module and renders are kept in DIR/NAME.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "music/channel.h"
#include "music/classic.h"
#include "music/module.h"
#include "tests/music/module_writer.h"
#include "tests/music/random_module.h"
#include "tests/support/run_tarvik.h"
#include "tests/support/similarity.h"

namespace {

// Periods of the notes used (finetune 0).
constexpr int A1 = 508, C2 = 428, D2 = 381, E2 = 339, F2 = 320, G2 = 285, A2 = 254, C3 = 214, E3 = 170,
              A3 = 127;

// A looped sine of `bytes` bytes per cycle, `cycles` cycles long.
WriterSample looped_sine(int bytes, int cycles, uint8_t volume) {
    WriterSample s = writer_raw_sample(uint16_t(bytes * cycles / 2), [&](size_t k) {
        return int(std::lround(100 * std::sin(2 * M_PI * double(k % size_t(bytes)) / bytes)));
    });
    s.loop_start_words = 0;
    s.loop_length_words = s.length_words;
    s.volume = volume;
    return s;
}

// The instruments: 1 a looped sine, 2 a looped sine an octave and a fifth up (another pitch, so
// that a swap of samples shows), 3 a one-shot of 8000 bytes whose first half is a sine of 32 bytes
// per cycle and whose second half a sine a fifth up (so that an offset shows).
ModuleWriter classic_writer() {
    ModuleWriter w;
    w.title = "classic";
    w.tag[0] = 'M';
    for (int k = 0; k < 3; ++k) w.tag[k + 1] = MODULE_CLASSIC_MARK[k];
    w.samples[0] = looped_sine(32, 4, 64);
    w.samples[0].name = "sine";
    w.samples[1] = looped_sine(12, 8, 48);
    w.samples[1].name = "high";
    w.samples[2] = writer_raw_sample(4000, [](size_t k) {
        const double cycle = k < 4000 ? 32.0 : 21.0;
        return int(std::lround(100 * std::sin(2 * M_PI * double(k) / cycle)));
    });
    w.samples[2].name = "oneshot";
    // A sample without a loop has a loop of one word, as the classic tracker writes it.
    for (WriterSample& sample : w.samples)
        if (sample.loop_length_words == 0) sample.loop_length_words = 1;
    w.song_length = 1;
    w.pattern(0);
    return w;
}

struct ClassicCase {
    const char* name;
    std::function<void(ModuleWriter&)> build;  // on classic_writer(): patterns and song
    bool levels = false;  // the level over time is held against the reference's too
};

// Ends the song after row r of pattern n (a break to the next position, which wraps to the start).
void end_at(ModuleWriter& w, size_t n, int r, int c = 3) { w.cell(n, r, c, 0, 0, 0xD, 0); }

const ClassicCase k_cases[] = {
    // Effect families.
    {"arpeggio",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 0, 0x47);
         for (int r = 1; r < 8; ++r) w.cell(0, r, 0, 0, 0, 0, 0x47);
         w.cell(0, 8, 0, 1, E2, 0, 0x37);
         for (int r = 9; r < 16; ++r) w.cell(0, r, 0, 0, 0, 0, 0x3C);
         end_at(w, 0, 15);
     }},
    {"portamento_up_down",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 1, 4);
         for (int r = 1; r < 6; ++r) w.cell(0, r, 0, 0, 0, 1, 4);
         w.cell(0, 6, 0, 1, A1, 2, 16);
         for (int r = 7; r < 14; ++r) w.cell(0, r, 0, 0, 0, 2, 16);  // runs into 856
         w.cell(0, 14, 0, 1, A2, 1, 24);
         for (int r = 15; r < 22; ++r) w.cell(0, r, 0, 0, 0, 1, 24);  // runs into 113
         end_at(w, 0, 23);
     }},
    {"portamento_beyond_the_amiga",  // a sample without any loop length: the PC's wider range
     [](ModuleWriter& w) {
         w.samples[2].loop_length_words = 0;
         w.cell(0, 0, 0, 1, A1, 2, 16);
         for (int r = 1; r < 8; ++r) w.cell(0, r, 0, 0, 0, 2, 16);
         w.cell(0, 8, 0, 1, A2, 1, 24);
         for (int r = 9; r < 16; ++r) w.cell(0, r, 0, 0, 0, 1, 24);
         end_at(w, 0, 16);
     }},
    {"tone_portamento",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 2, 0, 0, G2, 3, 3);
         for (int r = 3; r < 8; ++r) w.cell(0, r, 0, 0, 0, 3, 0);  // the speed's memory
         w.cell(0, 8, 0, 0, C2, 5, 0x02);
         for (int r = 9; r < 14; ++r) w.cell(0, r, 0, 0, 0, 5, 0x02);
         w.cell(0, 14, 0, 1, 0, 0xE, 0x31);  // glissando
         w.cell(0, 15, 0, 0, C3, 3, 4);
         for (int r = 16; r < 22; ++r) w.cell(0, r, 0, 0, 0, 3, 0);
         end_at(w, 0, 23);
     }},
    {"vibrato",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 4, 0x4C);
         for (int r = 1; r < 6; ++r) w.cell(0, r, 0, 0, 0, 4, 0);
         w.cell(0, 6, 0, 0, 0, 6, 0x02);
         for (int r = 7; r < 10; ++r) w.cell(0, r, 0, 0, 0, 6, 0x02);
         w.cell(0, 10, 0, 1, E2, 0xE, 0x41);  // ramp
         for (int r = 11; r < 16; ++r) w.cell(0, r, 0, 0, 0, 4, 0x8F);
         w.cell(0, 16, 0, 1, G2, 0xE, 0x42);  // square
         for (int r = 17; r < 22; ++r) w.cell(0, r, 0, 0, 0, 4, 0x38);
         end_at(w, 0, 23);
     }},
    {"tremolo",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 7, 0x4F);
         for (int r = 1; r < 8; ++r) w.cell(0, r, 0, 0, 0, 7, 0);
         w.cell(0, 8, 0, 1, E2, 0xE, 0x71);
         for (int r = 9; r < 16; ++r) w.cell(0, r, 0, 0, 0, 7, 0x88);
         end_at(w, 0, 16);
     }},
    {"volume",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 0xC, 0x40);
         w.cell(0, 0, 1, 1, G2, 0xC, 0x08);
         for (int r = 1; r < 8; ++r) {
             w.cell(0, r, 0, 0, 0, 0xA, 0x08);
             w.cell(0, r, 1, 0, 0, 0xA, 0x80);
         }
         for (int r = 8; r < 16; ++r) {
             w.cell(0, r, 0, 0, 0, 0xE, 0xA8);
             w.cell(0, r, 1, 0, 0, 0xE, 0xB8);
         }
         end_at(w, 0, 16);
     },
     true},
    {"sample_offset",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 3, C2, 9, 0x10);
         w.cell(0, 4, 0, 3, C2, 9, 0x00);  // the offset's memory
         w.cell(0, 8, 0, 3, C2, 0, 0);
         w.cell(0, 12, 0, 3, C2, 9, 0x1C);
         end_at(w, 0, 16);
     }},
    {"speed_and_tempo",
     [](ModuleWriter& w) {
         const int notes[] = {C2, E2, G2, C3, G2, E2};
         w.cell(0, 0, 1, 0, 0, 0xF, 3);
         for (int r = 0; r < 24; ++r) w.cell(0, r, 0, 1, notes[r % 6], 0, 0);
         w.cell(0, 8, 1, 0, 0, 0xF, 0x50);
         w.cell(0, 16, 1, 0, 0, 0xF, 8);
         w.cell(0, 20, 1, 0, 0, 0xF, 0xA0);
         end_at(w, 0, 23);
     }},
    {"pattern_flow",
     [](ModuleWriter& w) {
         w.song_length = 3;
         w.order[0] = 0;
         w.order[1] = 1;
         w.order[2] = 2;
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 2, 0, 1, E2, 0xE, 0x60);
         w.cell(0, 3, 0, 1, G2, 0xE, 0x62);  // rows 2 and 3 three times
         w.cell(0, 4, 0, 1, C3, 0xD, 0x12);  // decimal: row 12
         w.cell(1, 12, 0, 1, A2, 0xE, 0xE3);
         w.cell(1, 13, 0, 1, F2, 0xB, 2);
         w.cell(2, 0, 0, 1, D2, 0, 0);
         end_at(w, 2, 4);
     }},
    {"retrigger_cut_delay",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 3, C2, 0xE, 0x93);
         w.cell(0, 1, 0, 0, 0, 0xE, 0x92);
         w.cell(0, 4, 0, 1, E2, 0xE, 0xC3);
         w.cell(0, 6, 0, 1, G2, 0xE, 0xD3);
         w.cell(0, 7, 0, 1, C2, 0xE, 0xD1);
         w.cell(0, 8, 0, 1, E2, 0xE, 0xC0);
         w.cell(0, 9, 0, 1, G2, 0, 0);
         end_at(w, 0, 12);
     },
     true},
    {"finetune_and_fine_slides",
     [](ModuleWriter& w) {
         w.samples[0].finetune = 5;
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 4, 0, 1, C2, 0xE, 0x5B);  // finetune -5 for this note
         w.cell(0, 8, 0, 1, G2, 0, 0);
         for (int r = 9; r < 14; ++r) w.cell(0, r, 0, 0, 0, 0xE, 0x18);
         for (int r = 14; r < 20; ++r) w.cell(0, r, 0, 0, 0, 0xE, 0x2F);
         end_at(w, 0, 20);
     }},
    // Quirks of the classic tracker.
    {"instrument_without_note",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 4, 0, 0, 0, 0xC, 0x10);
         w.cell(0, 8, 0, 1, 0, 0, 0);  // the volume comes back, the sample plays on
         w.cell(0, 12, 0, 2, 0, 0, 0);  // the other sample's volume; it starts at the loop's end
         w.cell(0, 16, 0, 0, E2, 0, 0);
         end_at(w, 0, 20);
     },
     true},
    {"instrument_swap_every_row",  // a new loop each row, each taking over at the loop's end
     [](ModuleWriter& w) {
         for (int k = 3; k < 6; ++k) {
             // A lead-in of silence, then a loop of one cycle: 32, 24 and 16 bytes.
             const int cycle = 32 - 8 * (k - 3);
             w.samples[k] = writer_raw_sample(uint16_t(8 + cycle / 2), [&](size_t i) {
                 return i < 16 ? 0 : int(std::lround(100 * std::sin(2 * M_PI * double(i - 16) / cycle)));
             });
             w.samples[k].loop_start_words = 8;
             w.samples[k].loop_length_words = uint16_t(cycle / 2);
         }
         w.cell(0, 0, 1, 0, 0, 0xF, 3);
         w.cell(0, 0, 0, 4, C2, 0, 0);
         for (int r = 1; r < 24; ++r) w.cell(0, r, 0, 4 + r % 3, 0, 0, 0);
         end_at(w, 0, 24);
     }},
    {"offset_past_end",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 0, 1, 3, E2, 9, 0x40);  // past the one-shot's end: nothing
         w.cell(0, 4, 1, 1, G2, 9, 0x40);  // past the looped sample's end: its loop
         w.cell(0, 8, 1, 3, C3, 9, 0x08);
         end_at(w, 0, 12);
     }},
    {"note_delay_beyond_speed",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 4, 0, 1, G2, 0xE, 0xD8);  // speed 6: the note never starts
         w.cell(0, 8, 0, 1, E2, 0xE, 0xD2);
         end_at(w, 0, 12);
     }},
    {"pattern_delay_repeats",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 2, 0, 0, 0, 0xE, 0x1F);  // the fine slide again on every repeat
         w.cell(0, 2, 1, 0, 0, 0xE, 0xE3);
         w.cell(0, 4, 0, 1, E2, 0xE, 0xD2);  // the delayed note again on every repeat
         w.cell(0, 4, 1, 0, 0, 0xE, 0xE2);
         w.cell(0, 6, 0, 1, G2, 0, 0);
         end_at(w, 0, 10);
     }},
    {"break_with_pattern_delay",
     [](ModuleWriter& w) {
         w.song_length = 2;
         w.order[1] = 1;
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 2, 0, 1, E2, 0xD, 0x00);
         w.cell(0, 2, 1, 0, 0, 0xE, 0xE2);
         w.cell(1, 0, 0, 1, G2, 0, 0);
         w.cell(1, 1, 0, 1, C3, 0, 0);
         w.cell(1, 3, 0, 1, A2, 0, 0);
         end_at(w, 1, 6);
     }},
    {"jump_with_break_to_its_left",
     [](ModuleWriter& w) {
         w.song_length = 3;
         w.order[1] = 1;
         w.order[2] = 2;
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 2, 0, 0, 0, 0xD, 0x08);
         w.cell(0, 2, 1, 0, 0, 0xB, 2);  // the jump takes its own row 0, not the break's 8
         for (int r = 0; r < 10; ++r) w.cell(2, r, 0, 1, r < 8 ? G2 : C3, 0, 0);
         w.cell(1, 0, 0, 1, A3, 0, 0);
         end_at(w, 2, 10);
     }},
    {"pattern_loop_with_break",
     [](ModuleWriter& w) {
         w.song_length = 2;
         w.order[1] = 1;
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 1, 0, 1, E2, 0xE, 0x60);
         w.cell(0, 3, 0, 1, G2, 0xE, 0x62);
         w.cell(0, 3, 1, 0, 0, 0xD, 0x04);
         w.cell(1, 0, 0, 1, A2, 0, 0);
         w.cell(1, 4, 0, 1, C3, 0, 0);
         end_at(w, 1, 8);
     }},
    {"arpeggio_past_the_table",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, E3, 0, 0x7F);
         for (int r = 1; r < 6; ++r) w.cell(0, r, 0, 0, 0, 0, 0x7F);
         w.cell(0, 6, 0, 1, A3, 0, 0x5C);
         for (int r = 7; r < 12; ++r) w.cell(0, r, 0, 0, 0, 0, 0x5C);
         end_at(w, 0, 12);
     }},
    {"retrigger_timing",
     [](ModuleWriter& w) {
         w.cell(0, 0, 1, 0, 0, 0xF, 5);
         w.cell(0, 0, 0, 3, C2, 0xE, 0x92);
         w.cell(0, 1, 0, 0, 0, 0xE, 0x93);  // without a note: also on tick 0
         w.cell(0, 2, 0, 3, G2, 0xE, 0x94);
         w.cell(0, 3, 0, 3, E2, 0xE, 0x91);
         end_at(w, 0, 6);
     }},
    {"tone_portamento_across_samples",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 2, 0, 2, G2, 3, 8);  // the new sample's volume, the old sample's sound
         for (int r = 3; r < 8; ++r) w.cell(0, r, 0, 0, 0, 3, 0);
         w.cell(0, 8, 0, 0, C3, 0, 0);
         end_at(w, 0, 12);
     }},
    {"vibrato_reset",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 4, 0x3F);
         w.cell(0, 1, 0, 1, C2, 4, 0x3F);  // a new note restarts the wave
         w.cell(0, 2, 0, 0, 0, 0xE, 0x44);
         w.cell(0, 3, 0, 1, C2, 4, 0x3F);
         w.cell(0, 4, 0, 1, C2, 4, 0x3F);  // no restart now
         w.cell(0, 5, 0, 0, 0, 4, 0);
         end_at(w, 0, 8);
     }},
    {"instrument_alone_with_note_delay",  // sample 2 at volume 16: the volume shows at once or late
     [](ModuleWriter& w) {
         w.samples[1].volume = 16;
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 4, 0, 2, 0, 0, 0);
         w.cell(0, 8, 0, 1, 0, 0, 0);
         w.cell(0, 12, 0, 2, 0, 0xE, 0xD3);  // an instrument alone under a note delay
         w.cell(0, 16, 0, 1, 0, 0xE, 0xD2);
         w.cell(0, 20, 0, 2, E2, 0xE, 0xD3);
         w.cell(0, 24, 0, 3, 0, 0xE, 0xD8);  // a delay past the row's end
         w.cell(0, 28, 0, 1, G2, 0, 0);
         w.cell(0, 30, 0, 2, 0, 0xE, 0xD4);
         w.cell(0, 31, 0, 0, C2, 0, 0);
         end_at(w, 0, 34);
     },
     true},
    {"note_delay_at_pattern_ends",
     [](ModuleWriter& w) {
         w.song_length = 3;
         w.order[1] = 1;
         w.order[2] = 2;
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 4, 0, 2, G2, 0xE, 0xD3);  // on the row of a break
         w.cell(0, 4, 1, 0, 0, 0xD, 0x00);
         w.cell(1, 0, 1, 1, E2, 0, 0);
         w.cell(1, 2, 1, 0, 0, 0xC, 0);
         w.cell(1, 61, 0, 0, 0, 0xC, 0);
         w.cell(1, 63, 0, 1, A2, 0xE, 0xD2);  // on the last row
         w.cell(2, 2, 0, 2, 0, 0xE, 0xD3);    // an instrument without a note
         w.cell(2, 4, 0, 0, C3, 0xE, 0xD1);
         end_at(w, 2, 8);
     },
     true},
    {"speed_and_tempo_together",
     [](ModuleWriter& w) {
         const int notes[] = {C2, E2, G2, C3, G2, E2};
         for (int r = 0; r < 40; ++r) w.cell(0, r, 0, 1, notes[r % 6], 0, 0);
         w.cell(0, 0, 1, 0, 0, 0xF, 3);  // speed and tempo on one row
         w.cell(0, 0, 2, 0, 0, 0xF, 0x50);
         w.cell(0, 6, 1, 0, 0, 0xF, 0xA0);  // tempo left of speed
         w.cell(0, 6, 2, 0, 0, 0xF, 4);
         w.cell(0, 10, 1, 0, 0, 0xF, 2);  // on consecutive rows
         w.cell(0, 11, 1, 0, 0, 0xF, 0x60);
         w.cell(0, 12, 1, 0, 0, 0xF, 0x90);
         w.cell(0, 13, 1, 0, 0, 0xF, 5);
         w.cell(0, 16, 1, 0, 0, 0xF, 1);  // speed 1 with a tempo on its first tick
         w.cell(0, 16, 2, 0, 0, 0xF, 0x40);
         w.cell(0, 24, 1, 0, 0, 0xF, 0x28);
         w.cell(0, 32, 2, 0, 0, 0xF, 6);
         w.cell(0, 32, 1, 0, 0, 0xF, 0x7D);
         end_at(w, 0, 39);
     },
     true},
    {"arpeggio_past_the_octaves_with_finetune",
     [](ModuleWriter& w) {
         w.samples[0].finetune = 7;
         w.samples[1].finetune = 9;
         w.cell(0, 0, 0, 1, A3, 0, 0x7C);  // reads on into finetune -8's row
         for (int r = 1; r < 6; ++r) w.cell(0, r, 0, 0, 0, 0, 0x7C);
         w.cell(0, 6, 0, 2, 143, 0, 0x5F);  // G-3: +5 falls on the silent step past B-3
         for (int r = 7; r < 12; ++r) w.cell(0, r, 0, 0, 0, 0, 0x5F);
         w.cell(0, 12, 0, 1, E3, 0xE, 0x53);  // finetune 3 for this note
         for (int r = 13; r < 18; ++r) w.cell(0, r, 0, 0, 0, 0, 0xCF);
         end_at(w, 0, 18);
     }},
    {"finetune_with_portamento_and_arpeggio",
     [](ModuleWriter& w) {
         w.samples[0].finetune = 3;
         w.samples[1].finetune = 12;  // -4
         w.cell(0, 0, 0, 1, C2, 0, 0);
         w.cell(0, 2, 0, 0, G2, 3, 0x04);  // towards G-2 of finetune 3
         for (int r = 3; r < 8; ++r) w.cell(0, r, 0, 0, 0, 3, 0);
         w.cell(0, 8, 0, 0, E2, 0xE, 0x5C);  // E5x with a note
         w.cell(0, 10, 0, 0, 0, 0xE, 0x57);  // and without: for the next note and the arpeggio
         for (int r = 11; r < 14; ++r) w.cell(0, r, 0, 0, 0, 0, 0x47);
         w.cell(0, 14, 0, 2, C3, 3, 0x06);  // the other sample's finetune, its note the goal
         for (int r = 15; r < 20; ++r) w.cell(0, r, 0, 0, 0, 5, 0x01);
         w.cell(0, 20, 0, 2, A2, 0, 0x37);
         for (int r = 21; r < 24; ++r) w.cell(0, r, 0, 0, 0, 0, 0x37);
         w.cell(0, 24, 0, 1, D2, 0, 0);
         w.cell(0, 26, 0, 0, G2, 3, 0x08);
         for (int r = 27; r < 30; ++r) w.cell(0, r, 0, 0, 0, 3, 0);
         end_at(w, 0, 30);
     },
     true},
    {"invert_loop",
     [](ModuleWriter& w) {
         w.cell(0, 0, 0, 1, C2, 0xE, 0xF8);
         w.cell(0, 8, 0, 0, 0, 0xE, 0xFF);
         w.cell(0, 12, 0, 0, 0, 0xE, 0xF0);
         w.cell(0, 16, 0, 1, E2, 0, 0);  // the sample stays as the inversion left it
         w.cell(0, 16, 1, 2, G2, 0xE, 0xFC);
         end_at(w, 0, 24);
     },
     true},
    {"panning_amiga_layout",
     [](ModuleWriter& w) {
         const int notes[] = {C2, E2, G2, C3};
         for (int c = 0; c < 4; ++c) {
             w.cell(0, 4 * c, c, 1, notes[c], 0, 0);
             w.cell(0, 4 * c + 3, c, 0, 0, 0xC, 0);
             w.cell(0, 16, c, 1, notes[c], 0, 0);
         }
         end_at(w, 0, 20);
     },
     true},
    {"panning_8xx",
     [](ModuleWriter& w) {
         const int pans[] = {0x00, 0x40, 0x80, 0xC0, 0xFF};
         w.cell(0, 0, 3, 1, G2, 0, 0);  // a steady note on the left to hold the levels against
         for (int k = 0; k < 5; ++k) w.cell(0, 4 * k, 0, 1, C2, 8, pans[k]);
         w.cell(0, 20, 0, 1, C2, 0xE, 0x84);
         w.cell(0, 24, 1, 1, C2, 0xE, 0x8B);
         end_at(w, 0, 28);
     },
     true},
};

// The mark is read from tag bytes 1 to 3 alone; byte 0 keeps choosing the channel count.
TEST(ClassicMark, ReadFromTheTag) {
    const struct {
        const char* tag;
        bool classic;
        int channels;
    } cases[] = {
        {"Mcls", true, 4},  {"6cls", true, 6},  {"8cls", true, 8},   {"Xcls", true, 16},
        {"Ccls", true, 12}, {"M.K.", false, 4}, {"MCLS", false, 4}, {"Mcla", false, 4},
    };
    for (const auto& c : cases) {
        ModuleWriter w;
        std::memcpy(w.tag, c.tag, 4);
        w.channels = c.channels;
        w.pattern(0);
        WriterTempDir dir;
        ASSERT_TRUE(w.write(dir.file("m.mdsq")));
        Module module;
        module_buffers_take(&module);
        ASSERT_EQ(module_read_file(&module, dir.file("m.mdsq").c_str()), MODULE_LOADED) << c.tag;
        EXPECT_EQ(module.classic, c.classic) << c.tag;
        EXPECT_EQ(module_is_classic(module.header), c.classic) << c.tag;
        EXPECT_EQ(module.channel_count, c.channels) << c.tag;
        module_buffers_release(&module);
    }
}

// Random modules of every kind with the classic mark: the classic engine on any effect, period,
// jump or loop (under the sanitizers, any fault of memory or arithmetic shows), the mixer's vector
// lanes giving the same sound as its plain loops.
TEST(ClassicRandom, AnyModulePlaysTheSameWithAndWithoutLanes) {
    auto owned = std::make_unique<Player>();
    Player* player = owned.get();
    player_init(player);
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        ModuleChoices choices;
        choices.rng = &rng;
        RandomModule m = random_module(choices);
        std::memcpy(m.writer.tag + 1, MODULE_CLASSIC_MARK, 3);
        m.fade_at = 0;
        const std::vector<uint8_t> bytes = m.writer.bytes();
        const uint32_t block = k_random_module_blocks[seed % 7];
        const std::vector<int16_t> lanes = random_module_render(player, m, bytes, false, true, block);
        ASSERT_TRUE(player->module.classic) << "seed " << seed;
        const std::vector<int16_t> plain = random_module_render(player, m, bytes, false, false, block);
        EXPECT_EQ(random_module_first_difference(lanes, plain), m.frames) << "seed " << seed;
    }
    player_shutdown(player);
}

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The length of the first subsong as openmpt123 reports it ("Duration...: MM:SS.mmm"), 0 when
// not found.
double openmpt_seconds(const std::string& module) {
    FILE* pipe = popen(("openmpt123 --info --subsong 0 '" + module + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return 0;
    char line[512];
    double seconds = 0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        int minutes = 0;
        double rest = 0;
        if (std::sscanf(line, "Duration...: %d:%lf", &minutes, &rest) == 2) seconds = minutes * 60 + rest;
    }
    pclose(pipe);
    return seconds;
}

// Where two stereo renders stand between the sides and how loud they are over time, window by
// window (4096 frames) where the reference sounds (within 20 dB of its loudest window): the
// largest difference of the left side's share of the energy, and of the level in dB against the
// renders' overall difference (a louder render as a whole differs in nothing).
struct SidesDifference {
    double balance = 0;
    double level_db = 0;
};

SidesDifference sides_difference(const std::string& ours, const std::string& reference) {
    const SimilarityAudio ol = similarity_read_wav(ours, 0), orr = similarity_read_wav(ours, 1);
    const SimilarityAudio rl = similarity_read_wav(reference, 0), rr = similarity_read_wav(reference, 1);
    // Up to where the first of the two falls silent (the reference fades out past the song's end).
    const size_t ours_end = std::max(similarity_sounding_length(ol), similarity_sounding_length(orr));
    const size_t reference_end = std::max(similarity_sounding_length(rl), similarity_sounding_length(rr));
    const size_t window = SIMILARITY_FRAME, frames = std::min(ours_end, reference_end) / window * window;
    struct Energy {
        double left = 0, right = 0;
    };
    auto energies = [&](const SimilarityAudio& l, const SimilarityAudio& r) {
        std::vector<Energy> e((frames + window - 1) / window);
        for (size_t f = 0; f < frames && f < l.mono.size(); ++f) {
            e[f / window].left += double(l.mono[f]) * l.mono[f];
            e[f / window].right += double(r.mono[f]) * r.mono[f];
        }
        return e;
    };
    const std::vector<Energy> o = energies(ol, orr), r = energies(rl, rr);
    double loudest = 0, total_o = 0, total_r = 0;
    for (size_t w = 0; w < r.size(); ++w) {
        loudest = std::max(loudest, r[w].left + r[w].right);
        total_o += o[w].left + o[w].right;
        total_r += r[w].left + r[w].right;
    }
    SidesDifference d;
    if (total_o <= 0 || total_r <= 0) return d;
    const double overall = 10 * std::log10(total_o / total_r);
    for (size_t w = 0; w < r.size(); ++w) {
        const double eo = o[w].left + o[w].right, er = r[w].left + r[w].right;
        if (er < loudest * 1e-2) continue;
        const double balance = eo > 0 ? std::fabs(o[w].left / eo - r[w].left / er) : 1;
        const double level = eo > 0 ? std::fabs(10 * std::log10(eo / er) - overall) : 99;
        if (std::getenv("CLASSIC_SIDES")) std::printf("  window %zu: balance %.3f level %.2f\n", w, balance, level);
        d.balance = std::max(d.balance, balance);
        d.level_db = std::max(d.level_db, level);
    }
    return d;
}

class ClassicReference : public ::testing::TestWithParam<ClassicCase> {};

TEST_P(ClassicReference, SoundsLikeTheReference) {
    if (!have("openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
    WriterTempDir dir;
    ModuleWriter w = classic_writer();
    GetParam().build(w);
    const std::string ours = dir.file("ours.mdsq"), classic = dir.file("classic.mod");
    ASSERT_TRUE(w.write(ours));
    const char tag[4] = {'M', '.', 'K', '.'};
    const std::vector<uint8_t> classic_bytes = module_writer_classic_bytes(w, tag);
    write_file(classic, std::string(classic_bytes.begin(), classic_bytes.end()));

    ToolRun render =
        run_tarvik(dir, "render '" + ours + "' -o '" + dir.file("ours.wav") + "' --block 256 --max-seconds 30");
    ASSERT_EQ(render.status, 0) << render.err;
    const std::string reference = dir.file("reference.wav");
    const std::string cmd = "openmpt123 --quiet --batch --force --samplerate 44100 --channels 2 --no-float --filter 2 --subsong 0 "
                            "--ctl render.resampler.emulate_amiga=0 --end-time 30 -o '" + reference + "' '" +
                            classic + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const SimilarityAudio ours_audio = similarity_read_wav(dir.file("ours.wav"));
    const SimilarityAudio reference_audio = similarity_read_wav(reference);
    const double figure = similarity_of(ours_audio, reference_audio);
    double xmp_figure = -1;
    if (have("xmp")) {
        const std::string xmp = "xmp --quiet --nocmd -f 44100 -i linear -o '" + dir.file("xmp.wav") + "' '" + classic +
                                "' >/dev/null 2>&1";
        if (std::system(xmp.c_str()) == 0) xmp_figure = similarity_of_files(dir.file("xmp.wav"), reference);
    }
    if (const char* keep = std::getenv("CLASSIC_KEEP"))
        std::system(("mkdir -p '" + std::string(keep) + "/" + GetParam().name + "' && cp '" + dir.file("") + "'/*.wav '" + dir.file("") + "'/*.mod '" + std::string(keep) + "/" + GetParam().name + "/'").c_str());
    const SidesDifference sides = sides_difference(dir.file("ours.wav"), reference);
    std::printf("classic %-32s ours~reference %.3f  xmp~reference %.3f  sides %.3f  level %.2f dB\n", GetParam().name,
                figure, xmp_figure, sides.balance, sides.level_db);
    EXPECT_GE(figure, 0.95) << GetParam().name;
    EXPECT_LE(sides.balance, 0.05) << GetParam().name;
    if (GetParam().levels) { EXPECT_LE(sides.level_db, 2.5) << GetParam().name; }
    // The sound ends where the reference's does (within 2 % and a few blocks): at the song's end as
    // the reference measures it (its render fades out for 100 ms past it), or earlier when the
    // samples end first; and nothing sounds after the end.
    const double ours_end = double(similarity_sounding_length(ours_audio));
    const double song_end = openmpt_seconds(classic) * 44100;
    ASSERT_GT(song_end, 0);
    double reference_end = double(similarity_sounding_length(reference_audio));
    if (reference_end > song_end) reference_end = song_end;
    EXPECT_NEAR(ours_end, reference_end, 0.02 * reference_end + 1024) << GetParam().name;

    // The song's length without mixing (as tarvik check measures it) is the reference's, within a
    // tick.
    auto player = std::make_unique<Player>();
    player_init(player.get());
    ASSERT_EQ(player_load_file(player.get(), ours.c_str()), MODULE_LOADED);
    EXPECT_NEAR(double(classic_song_frames(player.get(), 600 * 44100)), song_end, 882) << GetParam().name;
    player_shutdown(player.get());
}

INSTANTIATE_TEST_SUITE_P(Modules, ClassicReference, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<ClassicCase>& info) { return std::string(info.param.name); });

}  // namespace

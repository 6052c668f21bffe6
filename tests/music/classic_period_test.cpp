// classic_period_test.cpp -- the classic tracker's period table that classic playback reads: each
// of its 16 x 36 entries against 1712 x 2^(-note/12 - finetune/96), and every note of every
// finetune as classic playback sounds it against openmpt123 and xmp playing the same module
// (pitches measured from the renders; skipped without openmpt123). The album's own table stays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/channel.h"
#include "music/classic.h"
#include "music/module.h"
#include "tests/music/module_writer.h"
#include "tests/support/run_tarvik.h"
#include "tests/support/similarity.h"

namespace {

constexpr int k_first = 12, k_notes = 36;  // the classic tracker's three octaves in a 60-note row

int finetune_of_row(int row) { return row < 8 ? row : row - 16; }

double formula(int row, int note) { return 1712.0 * std::pow(2.0, -note / 12.0 - finetune_of_row(row) / 96.0); }

TEST(ClassicPeriods, EveryEntryIsTheEqualTemperedPeriodAsTheTrackerRoundsIt) {
    for (int row = 0; row < 16; ++row)
        for (int note = k_first; note < k_first + k_notes; ++note) {
            const int entry = g_classic_period_table[row * 60 + note];
            // Its own roundings stay within 1.41 of the formula (3.6 cents); the album's irregular
            // entries are 4 and 10 away.
            EXPECT_NEAR(entry, formula(row, note), 1.5) << "finetune " << finetune_of_row(row) << " note " << note;
        }
    EXPECT_EQ(g_classic_period_table[8 * 60 + 22], 508);
    EXPECT_EQ(g_classic_period_table[8 * 60 + 10], 1016);
    EXPECT_EQ(g_classic_period_table[13 * 60 + 29], 328);
    // Everything else is the album's table, which keeps its own entries for album mode.
    int differ = 0;
    for (int k = 0; k < PERIOD_TABLE_SIZE; ++k) differ += g_classic_period_table[k] != g_period_table[k];
    EXPECT_EQ(differ, 3);
    EXPECT_EQ(g_period_table[8 * 60 + 22], 504);
    EXPECT_EQ(g_period_table[13 * 60 + 29], 338);
}

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// One note per row, speed 3: every note of the three octaves (given by its finetune-0 period, as
// the trackers write it) with each finetune in turn, a looped triangle of 16 bytes per cycle
// whose zero crossings the pitch is measured by.
constexpr int k_row_frames = 3 * 882;

ModuleWriter every_note() {
    ModuleWriter w;
    w.title = "periods";
    for (int ft = 0; ft < 16; ++ft) {
        WriterSample& s = w.samples[ft];
        s = writer_raw_sample(512, [](size_t k) {
            const int x = int(k % 16);
            return x <= 4 ? x * 16 : x <= 12 ? (8 - x) * 16 : (x - 16) * 16;
        });
        s.loop_length_words = s.length_words;
        s.finetune = uint8_t(ft);
        s.name = "ft";
    }
    w.song_length = 9;
    for (int k = 0; k < 9; ++k) w.order[k] = uint8_t(k);
    for (int row = 0; row < 16; ++row)
        for (int note = 0; note < k_notes; ++note) {
            const int n = row * k_notes + note;
            w.cell(size_t(n / 64), n % 64, 0, row + 1, g_period_table[k_first + note], n == 0 ? 0xF : 0, n == 0 ? 3 : 0);
        }
    return w;
}

// The pitch of each row of a render, as the frequency of the triangle's rising zero crossings
// (found between frames by linear interpolation) away from the note's start.
std::vector<double> row_frequencies(const SimilarityAudio& a, int rows) {
    std::vector<double> out(size_t(rows), 0);
    size_t start = 0;
    while (start < a.mono.size() && a.mono[start] == 0) ++start;
    for (int r = 0; r < rows; ++r) {
        const size_t from = start + size_t(r) * k_row_frames + 700, to = start + size_t(r + 1) * k_row_frames - 100;
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t f = from; f + 1 < to && f + 1 < a.mono.size(); ++f)
            if (a.mono[f] < 0 && a.mono[f + 1] >= 0) {
                const double at = double(f) + a.mono[f] / (a.mono[f] - a.mono[f + 1]);
                if (first < 0) first = at;
                last = at;
                ++crossings;
            }
        if (crossings > 2) out[size_t(r)] = (crossings - 1) / (last - first);
    }
    return out;
}

// The periods that the rows of a render sound, measured against the row that plays C-2 at
// finetune 0 (period 428), so that each replayer's own clock drops out.
std::vector<double> row_periods(const std::string& wav) {
    const std::vector<double> f = row_frequencies(similarity_read_wav(wav), 16 * k_notes);
    const double c2 = f[size_t(24 - k_first)];
    std::vector<double> periods;
    for (double x : f) periods.push_back(x > 0 && c2 > 0 ? 428.0 * c2 / x : 0);
    return periods;
}

TEST(ClassicPeriods, EveryNoteSoundsAsInTheReferences) {
    if (!have("openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
    WriterTempDir dir;
    ModuleWriter w = every_note();
    const std::string classic = dir.file("periods.mod"), ours = dir.file("periods.mdsq");
    write_file(classic, [&] {
        const std::vector<uint8_t> b = module_writer_classic_bytes(w, "M.K.");
        return std::string(b.begin(), b.end());
    }());
    w.tag[0] = 'M';
    for (int k = 0; k < 3; ++k) w.tag[k + 1] = MODULE_CLASSIC_MARK[k];
    ASSERT_TRUE(w.write(ours));
    ToolRun render = run_tarvik(dir, "render '" + ours + "' -o '" + dir.file("ours.wav") + "' --max-seconds 40");
    ASSERT_EQ(render.status, 0) << render.err;
    const std::string cmd = "openmpt123 --quiet --batch --force --samplerate 44100 --channels 1 --no-float --filter 2 --subsong 0 "
                            "--ctl render.resampler.emulate_amiga=0 -o '" + dir.file("openmpt.wav") + "' '" + classic +
                            "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<double> ours_p = row_periods(dir.file("ours.wav")), openmpt_p = row_periods(dir.file("openmpt.wav"));
    std::vector<double> xmp_p;
    if (have("xmp") && std::system(("xmp --quiet --nocmd -f 44100 -i linear -m -o '" + dir.file("xmp.wav") + "' '" + classic +
                                    "' >/dev/null 2>&1").c_str()) == 0)
        xmp_p = row_periods(dir.file("xmp.wav"));
    double worst_openmpt = 0, worst_xmp = 0;
    for (int row = 0; row < 16; ++row)
        for (int note = 0; note < k_notes; ++note) {
            const size_t n = size_t(row * k_notes + note);
            const int entry = g_classic_period_table[row * 60 + k_first + note];
            SCOPED_TRACE("finetune " + std::to_string(finetune_of_row(row)) + " note " + std::to_string(k_first + note));
            // The table's period, or the Amiga's highest pitch (113) where the table goes above
            // it: as openmpt123 plays it.
            EXPECT_NEAR(ours_p[n], entry < CLASSIC_PERIOD_MIN ? CLASSIC_PERIOD_MIN : entry, 0.3);
            // openmpt123 holds the periods in quarters, derived from the lowest octave (half a
            // period off the table at most, 226.75 for 226).
            EXPECT_NEAR(ours_p[n], openmpt_p[n], 0.9);
            worst_openmpt = std::max(worst_openmpt, std::fabs(ours_p[n] - openmpt_p[n]));
            // xmp computes the formula; it keeps notes above the Amiga's highest pitch.
            if (!xmp_p.empty() && entry >= CLASSIC_PERIOD_MIN) {
                EXPECT_NEAR(ours_p[n], xmp_p[n], 1.7);
                worst_xmp = std::max(worst_xmp, std::fabs(ours_p[n] - xmp_p[n]));
            }
        }
    std::printf("classic periods: largest difference to openmpt123 %.2f, to xmp %.2f (of a period)\n", worst_openmpt,
                xmp_p.empty() ? -1.0 : worst_xmp);
}

}  // namespace

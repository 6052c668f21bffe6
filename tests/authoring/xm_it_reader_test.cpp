// xm_it_reader_test.cpp -- what the XM and IT readers make of modules written here (notes, the
// volume column, effects, envelopes, key maps, loops in frames, delta-coded, ADPCM and
// IT-compressed samples), what they refuse, files cut short and files that claim far more than
// they hold; and, where Debian's game packages installed real modules, that the decoded samples
// are those libxmp decodes and the patterns those libopenmpt reads.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/it_module.h"
#include "authoring/xm_module.h"
#include "tests/authoring/it_writer.h"
#include "tests/authoring/xm_writer.h"

namespace {

// Matches a part of the message, so a test names only the words it cares about and leaves the rest
// of the wording free. An empty list gives false.
bool has_warning(const std::vector<std::string>& warnings, const std::string& part) {
    for (const std::string& w : warnings)
        if (w.find(part) != std::string::npos) return true;
    return false;
}

// Cells of a pattern, unpacked: rows * 64.
std::vector<ExtendedCell> unpack(const ExtendedPattern& p) {
    // The grid is always 64 channels wide, whatever the module uses, so the cell of row r and
    // channel c sits at r * 64 + c. Cells that the packed pattern leaves out are meant to compare
    // equal to a default ExtendedCell.
    std::vector<ExtendedCell> cells(size_t(p.rows) * EXTENDED_CHANNELS_MAX);
    size_t offset = 0;
    // extended_pattern_row returns the offset at which the next row begins. A row can therefore
    // only be found by reading all rows before it, in order and starting from offset 0.
    for (int r = 0; r < p.rows; ++r) offset = extended_pattern_row(p, offset, &cells[size_t(r) * EXTENDED_CHANNELS_MAX]);
    return cells;
}

// Deterministic values covering small and large steps (every width of the compressed form).
std::vector<int> wave(size_t n, bool is16, uint32_t seed) {
    // The same arguments give the same values each time, since the generator's whole state is x,
    // which wraps at 32 bits. A test can thus hand the list to the writer and later compare
    // against it. Distinct seeds keep the samples of one module apart, so that a swapped pair is
    // noticed.
    std::vector<int> v(n);
    uint32_t x = seed;
    double phase = 0;
    for (size_t k = 0; k < n; ++k) {
        x = x * 1664525u + 1013904223u;
        // Taken from the top three bits and drawn anew for each frame. The phase step runs from
        // 0.01 at scale 0 to 2.11 at scale 7, and the amplitude from 0.05 to full scale, so an
        // 8-bit value at scale 0 stays within 6 of zero.
        const int scale = int(x >> 29);  // 0..7: how wild this stretch is
        phase += 0.01 + 0.3 * scale;
        const double amp = scale == 7 ? 1.0 : 0.1 * scale + 0.05;
        int value = int(std::lround(std::sin(phase) * amp * (is16 ? 32767 : 127)));
        // About one in five of the wildest frames becomes an exact extreme. A step from -128 to
        // 127 is 255, which does not fit a signed byte, so delta and compressed forms have to wrap
        // around to give it back.
        if (scale == 7 && (x >> 8) % 5 == 0) value = is16 ? ((x >> 10) % 2 ? 32767 : -32768) : ((x >> 10) % 2 ? 127 : -128);
        v[k] = value;
    }
    return v;
}

// Brings writer values to the form in which the readers hold samples, 16 bits for both widths.
// 8-bit values are multiplied by 256: -128 becomes -32768 and 127 becomes 32512, so neither end
// overflows.
std::vector<int16_t> scaled(const std::vector<int>& v, bool is16) {
    std::vector<int16_t> out;
    for (int x : v) out.push_back(int16_t(is16 ? x : x * 256));
    return out;
}

// ---------------------------------------------------------------- XM

XmWriter xm_song() {
    // The base song that the XM tests change one thing at a time. It is valid as it stands and
    // reads without warnings, so a warning or refusal in a test comes from that test's own change.
    // The single sample of 8 frames includes both 8-bit extremes, and its instrument is number 1,
    // which shifts the numbers of whatever a test adds after it.
    XmWriter w;
    w.channels = 6;
    w.speed = 5;
    w.bpm = 140;
    w.restart = 1;
    w.orders = {0, 1, 0};
    w.pattern(0, 32);
    w.pattern(1, 256);
    XmWriterInstrument ins;
    ins.name = "lead";
    XmWriterSample s;
    s.name = "saw";
    s.data = {0, 10, 20, 30, -40, -128, 127, 5};
    ins.samples.push_back(s);
    w.instruments.push_back(ins);
    return w;
}

// Reads three variants into the same ExtendedModule. The exact sizes expected after the second and
// third read hold only if xm_read replaces what the module held before and does not append to it.
TEST(XmReader, ReadsTheSongHeader) {
    XmWriter w = xm_song();
    w.title = "Fine Song";
    w.linear = false;
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    ASSERT_TRUE(xm_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
    EXPECT_EQ(m.format, EXTENDED_XM);
    EXPECT_EQ(m.title, "Fine Song");
    EXPECT_EQ(m.channels, 6);
    EXPECT_EQ(m.initial_speed, 5);
    EXPECT_EQ(m.initial_tempo, 140);
    EXPECT_FALSE(m.linear_slides);
    EXPECT_TRUE(m.instruments);
    EXPECT_EQ(m.restart, 1);
    EXPECT_EQ(m.orders, (std::vector<uint8_t>{0, 1, 0}));
    ASSERT_EQ(m.patterns.size(), 2u);
    EXPECT_EQ(m.patterns[0].rows, 32);
    EXPECT_EQ(m.patterns[1].rows, 256);
    EXPECT_TRUE(warnings.empty());

    // A restart past the song starts over; orders naming patterns the file lacks are skipped.
    w.restart = 7;
    // Set back to true here because the first read checked the false case; together the two reads
    // show that the flag follows the file.
    w.linear = true;
    w.orders = {0, 9, 1};
    ASSERT_TRUE(xm_read(w.bytes(), &m, &warnings, &refusal));
    EXPECT_TRUE(m.linear_slides);
    EXPECT_EQ(m.restart, 0);
    ASSERT_EQ(m.patterns.size(), 2u);
    // The order that names pattern 9 keeps its place as a skip marker and is not removed, so the
    // later entries stay at their positions and a restart or jump by position still lands where
    // the file says.
    EXPECT_EQ(m.orders, (std::vector<uint8_t>{0, EXTENDED_ORDER_SKIP, 1}));
    EXPECT_TRUE(has_warning(warnings, "orders name patterns"));

    // The header size is honoured: a longer header moves the patterns.
    w = xm_song();
    // Larger than the header the writer makes by default. A reader that assumed a fixed size would
    // look for the first pattern inside the padding, and everything after it, down to the sample
    // names, would be misread; hence the checks on the last pattern and on the sample.
    w.header_size = 300;
    ASSERT_TRUE(xm_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
    EXPECT_EQ(m.patterns[1].rows, 256);
    ASSERT_EQ(m.samples.size(), 1u);
    EXPECT_EQ(m.samples[0].name, "saw");
}

// One cell as the XM file stores it and the common record expected for it. Fields left out of an
// initialiser are zero, which stands for nothing in that column.
struct XmCellCase {
    XmWriterCell in;
    ExtendedCell out;
};

TEST(XmReader, ReadsCellsPackedAndPlain) {
    // Notes move up by 12, so 49 becomes 61. Volume bytes 0x10 to 0x50 are volumes 0 to 64, and
    // 0x51 is past them and means nothing. For the other commands the low nibble is the parameter,
    // scaled for two of them: panning by 4 (0xC8 gives 8 * 4 = 32) and tone portamento by 16 (0xF3
    // gives 0x30). The rows take the first and last value of several ranges, where an error by one
    // would show.
    const XmCellCase cases[] = {
        {{1, 1, 0, 0, 0}, {13, 1}},                                   // C-0 lands on the record's C-1
        {{49, 2, 0, 0, 0}, {61, 2}},                                  // the base rate's C-4 on C-5
        {{96, 0, 0, 0, 0}, {108}},
        {{97, 0, 0, 0, 0}, {EXTENDED_NOTE_OFF}},
        {{98, 0, 0, 0, 0}, {}},                                       // no such note
        {{0, 0, 0x10, 0, 0}, {0, 0, VOLCMD_VOLUME, 0}},
        {{0, 0, 0x50, 0, 0}, {0, 0, VOLCMD_VOLUME, 64}},
        {{0, 0, 0x51, 0, 0}, {}},
        {{0, 0, 0x65, 0, 0}, {0, 0, VOLCMD_SLIDE_DOWN, 5}},
        {{0, 0, 0x7F, 0, 0}, {0, 0, VOLCMD_SLIDE_UP, 15}},
        {{0, 0, 0x83, 0, 0}, {0, 0, VOLCMD_FINE_DOWN, 3}},
        {{0, 0, 0x9A, 0, 0}, {0, 0, VOLCMD_FINE_UP, 10}},
        {{0, 0, 0xA4, 0, 0}, {0, 0, VOLCMD_VIBRATO_SPEED, 4}},
        {{0, 0, 0xB7, 0, 0}, {0, 0, VOLCMD_VIBRATO_DEPTH, 7}},
        {{0, 0, 0xC8, 0, 0}, {0, 0, VOLCMD_PANNING, 32}},
        {{0, 0, 0xCF, 0, 0}, {0, 0, VOLCMD_PANNING, 60}},
        {{0, 0, 0xD3, 0, 0}, {0, 0, VOLCMD_PAN_SLIDE_LEFT, 3}},
        {{0, 0, 0xE2, 0, 0}, {0, 0, VOLCMD_PAN_SLIDE_RIGHT, 2}},
        {{0, 0, 0xF3, 0, 0}, {0, 0, VOLCMD_TONE_PORTAMENTO, 0x30}},
        {{0, 0, 0, 0, 0x37}, {0, 0, 0, 0, 0, 0x37}},                  // arpeggio
        {{0, 0, 0, 0x0F, 0x06}, {0, 0, 0, 0, 0x0F, 0x06}},
        {{0, 0, 0, 33, 0x15}, {0, 0, 0, 0, 33, 0x15}},                // X1y
        {{0, 0, 0, 35, 0x01}, {0, 0, 0, 0, 35, 0x01}},
        {{0, 0, 0, 36, 0x01}, {}},                                    // past Z: dropped
        {{60, 3, 0x40, 0x0C, 0x20}, {72, 3, VOLCMD_VOLUME, 0x30, 0x0C, 0x20}},
    };
    // The same cells are written in both stored forms and must read back alike, so the expected
    // values do not depend on the packing.
    for (bool packed : {true, false}) {
        XmWriter w = xm_song();
        w.packed = packed;
        XmWriterPattern& p = w.pattern(0, 32);
        // Case k goes to row k and channel k % 6: case 13 sits on row 13, channel 1. This spreads
        // the cases over the song's 6 channels, and with one row per case the 32 rows bound how
        // many cases the table can hold.
        for (size_t k = 0; k < std::size(cases); ++k) p.at(int(k), int(k % 6)) = cases[k].in;
        ExtendedModule m;
        std::vector<std::string> warnings;
        std::string refusal;
        ASSERT_TRUE(xm_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
        const std::vector<ExtendedCell> cells = unpack(m.patterns[0]);
        for (size_t k = 0; k < std::size(cases); ++k) {
            // Found by the same rule as on writing, but in the unpacked grid, whose rows are 64
            // cells wide: case 13 is at 13 * 64 + 1 = 833.
            const ExtendedCell& got = cells[k * EXTENDED_CHANNELS_MAX + k % 6];
            const ExtendedCell& want = cases[k].out;
            EXPECT_TRUE(got == want) << "case " << k << (packed ? " packed" : " plain") << ": note " << int(got.note)
                                     << " ins " << int(got.instrument) << " vol " << int(got.volcmd) << "/"
                                     << int(got.volparam) << " fx " << int(got.effect) << "/" << int(got.param);
        }
        // Comes from the case with effect 36. The cell is emptied and the song is still read, but
        // the loss must be reported.
        EXPECT_TRUE(has_warning(warnings, "above 35"));
    }
}

// Builds instruments that each strain some limit of the format, then checks how the reader brings
// them to the common record: clamped values, one numbering of samples over the whole module, and
// stereo mixed to mono.
TEST(XmReader, ReadsInstrumentsAndSamples) {
    XmWriter w = xm_song();
    XmWriterInstrument a;
    a.name = "pad";
    XmWriterSample s8;
    s8.name = "eight";
    s8.data = wave(300, false, 1);
    // 1 asks for a forward loop and 2 for a ping-pong one. The value 3, used further down, has
    // both bits set and is read as ping-pong too.
    s8.loop = 1;
    s8.loop_start = 100;
    s8.loop_length = 150;
    s8.relative_note = 12;
    s8.finetune = -16;
    s8.pan = 200;
    s8.volume = 70;  // past 64: read as 64
    XmWriterSample s16;
    s16.is16 = true;
    s16.data = wave(500, true, 2);
    s16.loop = 2;
    s16.loop_start = 40;
    // From frame 40 this would end at 1040 in a sample of 500 frames, so the loop is expected to
    // end at 500.
    s16.loop_length = 1000;  // past the end: cut to it
    XmWriterSample both = s16;
    both.loop = 3;
    both.loop_start = 10;
    both.loop_length = 20;
    // Mixed down to the mean of both sides. The last frame is (0 + 127) / 2 = 63.5, expected as 63
    // * 256 + 128: the half survives only if the mean is taken after scaling to 16 bits.
    XmWriterSample stereo;
    stereo.data = {100, -100, 50, 0};
    stereo.right = {0, -100, -50, 127};
    a.samples = {s8, s16, both, stereo};
    // Keys 0 to 47 use the first sample, 48 to 59 the second, 60 to 94 the third, and key 95 asks
    // for a tenth where the instrument has four. That last key must play nothing rather than reach
    // into another instrument's samples.
    for (int n = 0; n < 96; ++n) a.key_map[n] = uint8_t(n < 48 ? 0 : n < 60 ? 1 : n < 95 ? 2 : 9);
    // The last value, 70, is past the top of the range and is expected back as 64.
    a.volume.points = {{0, 64}, {10, 32}, {30, 70}};
    a.volume.type = 1 | 2 | 4;
    // Bit 1 switches the envelope on, 2 gives it a sustain point and 4 a loop.
    a.volume.sustain = 1;
    a.volume.loop_start = 1;
    a.volume.loop_end = 5;  // past the last point: the last point
    // XM stores panning from 0 to 64, while the common record centres it on 0: 0 becomes -32 and
    // 64 becomes 32.
    a.panning.points = {{0, 0}, {5, 64}};
    a.panning.type = 1;
    a.fadeout = 0x123;
    a.vibrato_type = 2;
    a.vibrato_sweep = 3;
    a.vibrato_depth = 4;
    a.vibrato_rate = 5;
    w.instruments.push_back(a);
    XmWriterInstrument empty;  // no samples: a header of 29 bytes
    // Shorter than the header of an instrument that has samples. The full instrument added after
    // it reads correctly only if the reader moves on by the size each header states.
    empty.header_size = 29;
    w.instruments.push_back(empty);
    w.instruments.push_back(a);

    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    ASSERT_TRUE(xm_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
    ASSERT_EQ(m.instruments_list.size(), 4u);
    // One sample from the base song, four from the instrument made here, none from the empty one,
    // and four again from the copy: 1 + 4 + 0 + 4 = 9.
    ASSERT_EQ(m.samples.size(), 9u);
    // Instrument 0 of the list is the base song's "lead"; the one built above comes second.
    const ExtendedInstrument& ins = m.instruments_list[1];
    EXPECT_EQ(ins.name, "pad");
    // Sample numbers in the key map count from 1 over the whole module, and 0 means no sample.
    // Number 2 is m.samples[1], since the base song's instrument took number 1.
    EXPECT_EQ(ins.sample_of[12], 2);       // XM note 1 (record 13) plays the instrument's first sample
    EXPECT_EQ(ins.sample_of[12 + 48], 3);
    EXPECT_EQ(ins.sample_of[12 + 60], 4);
    EXPECT_EQ(ins.sample_of[12 + 95], 0);  // a map entry past the instrument's samples
    EXPECT_EQ(ins.sample_of[0], 0);
    // Notes are stored one higher than the key's index, so 61 at index 60 means that the key plays
    // at its own pitch. XM keys are not transposed by the map; the sample's relative note does
    // that.
    EXPECT_EQ(ins.note_of[60], 61);
    // 1 sample of the base song and 4 of the second instrument come first, and the empty
    // instrument uses up no number, so this one starts at 6.
    EXPECT_EQ(m.instruments_list[3].sample_of[12], 6);  // numbered on across instruments
    EXPECT_TRUE(m.instruments_list[2].name.empty());
    EXPECT_EQ(ins.volume.count, 3);
    EXPECT_TRUE(ins.volume.on && ins.volume.sustain && ins.volume.loop);
    EXPECT_EQ(ins.volume.ticks[1], 10);
    EXPECT_EQ(ins.volume.values[1], 32);
    EXPECT_EQ(ins.volume.values[2], 64);
    EXPECT_EQ(ins.volume.sustain_start, 1);
    // XM has a single sustain point, which the common record expresses as a range that starts and
    // ends on the same point.
    EXPECT_EQ(ins.volume.sustain_end, 1);
    // The file says 5, but the envelope has 3 points, so the loop ends on the last one, index 2.
    // An unclamped index would lead playback past the points that exist.
    EXPECT_EQ(ins.volume.loop_end, 2);
    EXPECT_TRUE(ins.panning.on && !ins.panning.loop);
    EXPECT_EQ(ins.panning.values[0], -32);
    EXPECT_EQ(ins.panning.values[1], 32);
    EXPECT_EQ(ins.fadeout, 0x123);
    EXPECT_EQ(ins.vibrato_type, 2);
    EXPECT_EQ(ins.vibrato_sweep, 3);
    EXPECT_EQ(ins.vibrato_depth, 4);
    EXPECT_EQ(ins.vibrato_rate, 5);

    const ExtendedSample& e = m.samples[1];
    EXPECT_EQ(e.name, "eight");
    EXPECT_EQ(e.length, 300u);
    EXPECT_EQ(e.data, scaled(s8.data, false));
    EXPECT_EQ(e.flags, SAMPLE_LOOP);
    EXPECT_EQ(e.loop_start, 100u);
    // The common record stores the loop's end, not its length: 100 + 150.
    EXPECT_EQ(e.loop_end, 250u);
    EXPECT_EQ(e.relative_note, 12);
    EXPECT_EQ(e.finetune, -16);
    // The relative note and the finetune, in 128ths of a semitone, are folded into one rate. Here
    // 12 - 16 / 128 = 11.875 semitones above 8363 Hz give about 16606 Hz.
    EXPECT_EQ(e.c5_speed, uint32_t(std::lround(8363 * std::exp2((12 - 16 / 128.0) / 12))));
    EXPECT_EQ(e.pan, 200);
    EXPECT_EQ(e.volume, 64);
    const ExtendedSample& s = m.samples[2];
    EXPECT_EQ(s.length, 500u);  // frames, from 1000 bytes
    EXPECT_EQ(s.data, scaled(s16.data, true));
    EXPECT_EQ(s.flags, SAMPLE_16BIT | SAMPLE_LOOP | SAMPLE_PINGPONG);
    EXPECT_EQ(s.loop_start, 40u);
    EXPECT_EQ(s.loop_end, 500u);
    EXPECT_EQ(m.samples[3].flags, SAMPLE_16BIT | SAMPLE_LOOP | SAMPLE_PINGPONG);
    EXPECT_EQ(m.samples[3].loop_start, 10u);
    EXPECT_EQ(m.samples[3].loop_end, 30u);
    const ExtendedSample& st = m.samples[4];
    EXPECT_EQ(st.flags, SAMPLE_STEREO);
    EXPECT_EQ(st.data, (std::vector<int16_t>{50 * 256, -100 * 256, 0, 63 * 256 + 128}));
    EXPECT_TRUE(has_warning(warnings, "stereo samples mixed down"));
}

// Each nibble picks one of the 16 table entries, and that entry is added to the previous frame.
// The output is therefore a running sum, and one misread nibble would shift every frame after it.
TEST(XmReader, DecodesAdpcmSamples) {
    // A delta table and nibbles, low nibble first; the length field counts frames.
    XmWriter w = xm_song();
    XmWriterSample& s = w.instruments[0].samples[0];
    s.raw = {0, 1, 2, 4, 8, 16, 32, 64, 0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
    // Read low nibble first, the three bytes give 1, 2, 0xA, 9, 7 and 0. The running sums of the
    // first five are 1, 3, -1, -3 and 61.
    s.raw.insert(s.raw.end(), {0x21, 0x9A, 0x07});
    // Three bytes hold six nibbles. The length is odd so that the last nibble is left over and
    // must not become a sixth frame.
    s.stored_length = 5;
    // Marks the sample data as ADPCM. With 0 here the same bytes would be taken as ordinary
    // delta-coded data.
    s.reserved = 0xAD;
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    ASSERT_TRUE(xm_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
    // Nibbles 1, 2, 0xA, 9, 7: +1, +2, -4, -2, +64.
    EXPECT_EQ(m.samples[0].data, (std::vector<int16_t>{256, 3 * 256, -256, -3 * 256, 61 * 256}));
    EXPECT_TRUE(has_warning(warnings, "ADPCM"));
}

// Each case goes just past one limit and names a piece of the refusal expected for it. The text is
// compared as well as the result, because a file refused for another reason would otherwise pass.
TEST(XmReader, RefusesByName) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Gives the bytes of the base song after one change, so that the change is the only thing left
    // to refuse.
    auto with = [](auto change) {
        XmWriter w = xm_song();
        change(w);
        return w.bytes();
    };
    // Used twice: whole, for the version refusal, and as a 70-byte prefix, for the file that ends
    // inside its header.
    std::vector<uint8_t> early = xm_song().bytes();
    early[58] = 3;  // version 1.03
    const Case cases[] = {
        {"not an XM module", std::vector<uint8_t>(100, 'x')},
        {"early layout 1.03", early},
        {"has 33 channels (at most 32)", with([](XmWriter& w) { w.channels = 33; })},
        {"has no channels", with([](XmWriter& w) { w.channels = 0; })},
        {"has 257 patterns", with([](XmWriter& w) { w.pattern(256, 1); })},
        {"has 129 instruments", with([](XmWriter& w) { w.instruments.resize(129); })},
        {"257 rows", with([](XmWriter& w) { w.pattern(0, 257); })},
        {"17 samples", with([](XmWriter& w) { w.instruments[0].samples.resize(17); })},
        {"more than 255 samples", with([](XmWriter& w) {
             // 16 instruments of 16 samples each make 256, one too many for the module, while no
             // single instrument has more than the 16 it may have. This way the total is what gets
             // refused, not an instrument.
             w.instruments.assign(16, XmWriterInstrument{});
             for (XmWriterInstrument& i : w.instruments) i.samples.resize(16);
         })},
        {"empty song", with([](XmWriter& w) { w.orders.clear(); })},
        {"ends inside its header", std::vector<uint8_t>(early.begin(), early.begin() + 70)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        // The prefix was cut from the song marked 1.03. The version is put back to 1.04 so that
        // the refusal is about the missing bytes and not about the layout.
        if (std::string(c.what) == "ends inside its header") bytes[58] = 4;
        ExtendedModule m;
        std::vector<std::string> warnings;
        std::string refusal;
        EXPECT_FALSE(xm_read(bytes, &m, &warnings, &refusal)) << c.what;
        EXPECT_NE(refusal.find(c.what), std::string::npos) << refusal << " / " << c.what;
    }
}

// Reads every prefix of `bytes` (in steps), checks that nothing beyond the file's size is held.
template <typename Read>
void read_cuts(const std::vector<uint8_t>& bytes, size_t from, size_t step, Read read) {
    // The loop stops short of the full size, so each prefix really lacks something. A refusal is
    // an accepted outcome for a prefix; one that is read must carry the warning and hold
    // consistent samples.
    for (size_t n = from; n < bytes.size(); n += step) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
        ExtendedModule m;
        std::vector<std::string> warnings;
        std::string refusal;
        if (!read(cut, &m, &warnings, &refusal)) continue;
        EXPECT_TRUE(has_warning(warnings, "ends early")) << n << " of " << bytes.size();
        size_t held = 0;
        for (const ExtendedSample& s : m.samples) {
            // The length is what was really decoded, not what the header claimed, and loops have
            // to stay inside it. A player that trusts these fields would otherwise read past the
            // data.
            EXPECT_EQ(s.data.size(), s.length);
            EXPECT_LE(s.loop_end, s.length);
            held += s.data.size() * 2;
        }
        // Memory is tied to the bytes present. Plain 8-bit data doubles, since each frame is held
        // in two bytes, and four times the prefix leaves room above that while still catching a
        // buffer sized from a header's claim.
        EXPECT_LE(held, 4 * n);
    }
}

TEST(XmReader, ReadsWhatACutFileHolds) {
    XmWriter w = xm_song();
    XmWriterSample s;
    s.is16 = true;
    s.data = wave(2000, true, 3);
    s.loop = 1;
    s.loop_start = 100;
    s.loop_length = 1800;
    // Added after the song's first sample, so its data comes last and the cut made below falls
    // inside it alone.
    w.instruments[0].samples.push_back(s);
    w.pattern(0, 32).at(3, 2) = {49, 1, 0x40, 0x0C, 0x20};
    const std::vector<uint8_t> bytes = w.bytes();
    // The odd step makes the cuts land on both odd and even offsets, so some fall in the middle of
    // a 16-bit value.
    read_cuts(bytes, 336, 37, xm_read);

    // Cut inside the 16-bit sample: what is there is read, the loop ends where the data does.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 2000);
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    ASSERT_TRUE(xm_read(cut, &m, &warnings, &refusal)) << refusal;
    ASSERT_EQ(m.samples.size(), 2u);
    // The sample takes 4000 bytes; without the last 2000 there are 1000 frames left. The loop,
    // which would end at 100 + 1800 = 1900, is cut to the same 1000.
    EXPECT_EQ(m.samples[1].length, 1000u);
    // The frames before the cut must be unchanged. Delta coding runs forward, so each frame
    // depends only on those before it, and a missing tail cannot alter them.
    EXPECT_TRUE(std::equal(m.samples[1].data.begin(), m.samples[1].data.end(), scaled(s.data, true).begin()));
    EXPECT_EQ(m.samples[1].loop_end, 1000u);
    EXPECT_TRUE(has_warning(warnings, "1 samples cut short"));
}

// Checks that a claimed size by itself never decides how much is stored, first for patterns and
// then for a sample.
TEST(XmReader, HostileSizesAreReadWithinTheFile) {
    // 256 patterns of 256 rows and 32 channels claimed in a few kilobytes, a sample of 4 GB.
    XmWriter w = xm_song();
    w.channels = 32;
    w.orders.clear();
    for (int k = 0; k < 254; ++k) w.orders.push_back(uint8_t(k));
    for (int p = 0; p < 256; ++p) w.pattern(size_t(p), 256);
    std::vector<uint8_t> bytes = w.bytes();
    // Leaves the header with its claim of 256 patterns but hardly any of the patterns themselves.
    // The song is still accepted, with a warning.
    bytes.resize(400);
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    ASSERT_TRUE(xm_read(bytes, &m, &warnings, &refusal)) << refusal;
    // 256 patterns of 256 rows are 65536 rows, so the bound allows about one byte for an empty
    // row. Storing full cells for 32 channels would need more than two million of them.
    size_t packed = 0;
    for (const ExtendedPattern& p : m.patterns) packed += p.packed.size();
    EXPECT_LE(packed, 70000u);  // the empty rows only
    EXPECT_TRUE(has_warning(warnings, "ends early"));

    w = xm_song();
    // Taken after w has been assigned a new song, because that assignment may replace the storage
    // that a reference into the old one points to.
    XmWriterSample& s = w.instruments[0].samples[0];
    s.raw = {1, 2, 3, 4};
    // Nearly 4 GB claimed for 4 bytes. Adding to or doubling such a number overflows 32 bits, so a
    // reader has to compare it with the bytes left before using it.
    s.stored_length = 0xFFFFFFF0;
    for (uint8_t reserved : {0, 0xAD}) {
        s.reserved = reserved;
        ASSERT_TRUE(xm_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
        // 4 bytes give at most 4 plain frames, or 8 if each nibble were a frame, so one bound
        // serves both forms.
        EXPECT_LE(m.samples[0].length, 8u);
        EXPECT_TRUE(has_warning(warnings, "1 samples cut short"));
    }
}

// Extra data in the trailer costs the song a warning, not a refusal.
TEST(XmReader, IgnoresExtensionChunksWithAWarning) {
    XmWriter w = xm_song();
    for (char c : std::string("XTPM\x01\x00\x00\x00")) w.trailer.push_back(uint8_t(c));
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    ASSERT_TRUE(xm_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
    EXPECT_TRUE(has_warning(warnings, "extension chunks"));
}

// ---------------------------------------------------------------- IT

ItWriter it_song() {
    // The base song of the IT tests: one empty pattern and one 8-bit sample. A later test relies
    // on the sample having exactly 7 frames.
    ItWriter w;
    w.pattern(0, 16);
    ItWriterSample s;
    s.name = "blip";
    s.data = {0, 20, 40, 60, -60, -128, 127};
    w.samples.push_back(s);
    return w;
}

// Sets header fields to values other than the usual ones, so that a field read from the wrong
// place or left at a default is noticed, and adds a few values outside their range.
TEST(ItReader, ReadsTheSongHeader) {
    ItWriter w = it_song();
    w.title = "Impulse";
    w.stereo = false;
    w.linear = false;
    w.old_effects = true;
    w.compatible_gxx = true;
    w.global_volume = 100;
    w.mix_volume = 80;
    w.speed = 3;
    w.tempo = 150;
    w.channel_pan[0] = 0;
    w.channel_pan[1] = 64;
    w.channel_pan[2] = 100;        // surround
    // The top bit mutes the channel and the remaining bits are still its panning: 148 is read as
    // muted with panning 20.
    w.channel_pan[3] = 128 + 20;   // muted
    w.channel_volume[1] = 40;
    w.channel_volume[2] = 99;      // past 64: 64
    // 254 and 255 are IT's own skip and end markers, and they become the record's markers. Between
    // them, order 3 names a pattern that the file does not have.
    w.orders = {0, 254, 0, 3, 255};
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    ASSERT_TRUE(it_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
    EXPECT_EQ(m.format, EXTENDED_IT);
    EXPECT_EQ(m.title, "Impulse");
    EXPECT_FALSE(m.stereo);
    EXPECT_FALSE(m.linear_slides);
    EXPECT_FALSE(m.instruments);
    EXPECT_TRUE(m.old_effects);
    EXPECT_TRUE(m.compatible_gxx);
    EXPECT_EQ(m.global_volume, 100);
    EXPECT_EQ(m.mix_volume, 80);
    EXPECT_EQ(m.initial_speed, 3);
    EXPECT_EQ(m.initial_tempo, 150);
    EXPECT_EQ(m.channel_pan[0], 0);
    EXPECT_EQ(m.channel_pan[1], 64);
    EXPECT_TRUE(m.channel_surround[2]);
    // Surround takes the place of a position, so the panning itself falls back to the centre, 32.
    EXPECT_EQ(m.channel_pan[2], 32);
    EXPECT_TRUE(m.channel_muted[3]);
    EXPECT_EQ(m.channel_pan[3], 20);
    EXPECT_FALSE(m.channel_muted[0]);
    EXPECT_EQ(m.channel_volume[1], 40);
    EXPECT_EQ(m.channel_volume[2], 64);
    // Pattern 3 is not in the file: an empty pattern of 64 rows.
    EXPECT_EQ(m.orders, (std::vector<uint8_t>{0, EXTENDED_ORDER_SKIP, 0, 1, EXTENDED_ORDER_END}));
    // One pattern from the file and one empty one added at the end of the list. The order that
    // named pattern 3 now names the added one, index 1, so it still plays 64 silent rows.
    ASSERT_EQ(m.patterns.size(), 2u);
    EXPECT_EQ(m.patterns[0].rows, 16);
    EXPECT_EQ(m.patterns[1].rows, 64);
    // The channel count comes from the cells used in the patterns. With no cell at all it is 1,
    // not 0.
    EXPECT_EQ(m.channels, 1);
}

// A field of -1 is absent from the file. Zero cannot say that here, because note 0 and volume 0
// are real values in IT.
struct ItCellCase {
    ItWriterCell in;
    ExtendedCell out;
};

TEST(ItReader, ReadsCellsWithTheMaskMemory) {
    // Notes move up by one, so that 0 can mean no note. The volume byte is split into ranges of
    // ten: 65 to 74 slide finely up (67 gives 2), 75 to 84 finely down, 85 to 94 up, 95 to 104
    // down. The pitch slides are scaled by 4, so 107 gives 2 * 4 = 8 and 124 gives 9 * 4 = 36.
    // Tone portamento, 193 to 202, goes through a table of speeds instead: 196 gives 8 and 202
    // gives 255. 125 and 213 fall between ranges and mean nothing.
    const ItCellCase cases[] = {
        {{0, 1, -1, -1}, {1, 1}},
        {{60, -1, -1, -1}, {61}},                     // C-5
        {{119, -1, -1, -1}, {120}},
        {{255, -1, -1, -1}, {EXTENDED_NOTE_OFF}},
        {{254, -1, -1, -1}, {EXTENDED_NOTE_CUT}},
        {{130, -1, -1, -1}, {EXTENDED_NOTE_FADE}},
        {{-1, -1, 0, -1}, {0, 0, VOLCMD_VOLUME, 0}},  // volume 0 is a volume
        {{-1, -1, 64, -1}, {0, 0, VOLCMD_VOLUME, 64}},
        {{-1, -1, 67, -1}, {0, 0, VOLCMD_FINE_UP, 2}},
        {{-1, -1, 84, -1}, {0, 0, VOLCMD_FINE_DOWN, 9}},
        {{-1, -1, 86, -1}, {0, 0, VOLCMD_SLIDE_UP, 1}},
        {{-1, -1, 100, -1}, {0, 0, VOLCMD_SLIDE_DOWN, 5}},
        {{-1, -1, 107, -1}, {0, 0, VOLCMD_PORTA_DOWN, 8}},
        {{-1, -1, 124, -1}, {0, 0, VOLCMD_PORTA_UP, 36}},
        {{-1, -1, 125, -1}, {}},
        {{-1, -1, 128, -1}, {0, 0, VOLCMD_PANNING, 0}},
        {{-1, -1, 192, -1}, {0, 0, VOLCMD_PANNING, 64}},
        {{-1, -1, 193, -1}, {0, 0, VOLCMD_TONE_PORTAMENTO, 0}},
        {{-1, -1, 196, -1}, {0, 0, VOLCMD_TONE_PORTAMENTO, 8}},
        {{-1, -1, 202, -1}, {0, 0, VOLCMD_TONE_PORTAMENTO, 255}},
        {{-1, -1, 205, -1}, {0, 0, VOLCMD_VIBRATO_DEPTH, 2}},
        {{-1, -1, 213, -1}, {}},
        {{-1, -1, -1, 1, 0x06}, {0, 0, 0, 0, 1, 0x06}},     // A06
        {{-1, -1, -1, 26, 0x40}, {0, 0, 0, 0, 26, 0x40}},   // Z40
        {{-1, -1, -1, 27, 0x40}, {}},                       // past Z: dropped
        {{48, 2, 32, 20, 0x80}, {49, 2, VOLCMD_VOLUME, 32, 20, 0x80}},
    };
    ItWriter w = it_song();
    ItWriterPattern& p = w.pattern(0, 64);
    // Each case twice in its channel, so that the second reads the channel's remembered mask and
    // values; one case sits on channel 45, which sets the channels used.
    for (size_t k = 0; k < std::size(cases); ++k) {
        // Case 5 lands on channel 5 + 40 = 45, so the song must report 46 channels. Cases that are
        // 8 apart share a channel, where a remembered value that was not replaced would show up in
        // the later case. Two rows a case fit the 26 cases into 52 of the 64 rows.
        const int channel = int(k % 8) + (k == 5 ? 40 : 0);
        p.at(int(k) * 2, channel) = cases[k].in;
        p.at(int(k) * 2 + 1, channel) = cases[k].in;
    }
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    const std::vector<uint8_t> bytes = w.bytes();
    ASSERT_TRUE(it_read(bytes, &m, &warnings, &refusal)) << refusal;
    EXPECT_EQ(m.channels, 46);
    const std::vector<ExtendedCell> cells = unpack(m.patterns[0]);
    for (size_t k = 0; k < std::size(cases); ++k)
        for (int again = 0; again < 2; ++again) {
            const int channel = int(k % 8) + (k == 5 ? 40 : 0);
            // The first row of a case reads its values from the file, the second from the
            // channel's memory, and both must give the same cell. Case 5 read again is row 11,
            // channel 45, at 11 * 64 + 45 = 749.
            const ExtendedCell& got = cells[(k * 2 + size_t(again)) * EXTENDED_CHANNELS_MAX + size_t(channel)];
            EXPECT_TRUE(got == cases[k].out) << "case " << k << " row " << again << ": note " << int(got.note) << " ins "
                                             << int(got.instrument) << " vol " << int(got.volcmd) << "/"
                                             << int(got.volparam) << " fx " << int(got.effect) << "/" << int(got.param);
        }
    EXPECT_TRUE(has_warning(warnings, "past Z"));
}

// The same instrument is written in the current layout and then in the older one, so that both are
// seen to lead to the same record. A third read checks that instruments are ignored when the song
// does not use them.
TEST(ItReader, ReadsInstrumentsOfBothFormats) {
    ItWriter w = it_song();
    w.use_instruments = true;
    ItWriterInstrument a;
    a.name = "strings";
    // The lower 60 keys play sample 1 an octave up; the others have no sample and keep their own
    // note. In the record, which counts notes from 1, key 0 becomes 13 and key 60 becomes 61.
    for (int k = 0; k < 120; ++k) {
        a.samples[k] = k < 60 ? 1 : 0;
        a.notes[k] = uint8_t(k < 60 ? k + 12 : k);
    }
    a.nna = 3;
    a.dct = 1;
    a.dca = 2;
    a.fadeout = 512;
    a.pitch_pan_separation = -8;
    a.pitch_pan_center = 48;
    a.global_volume = 100;
    a.default_pan = 20;  // bit 7 clear: used
    a.random_volume = 25;
    a.random_pan = 10;
    a.filter_cutoff = 0x80 | 90;
    a.filter_resonance = 0x80 | 30;
    // The last value, 90, is past the range and is expected back as 64.
    a.volume.points = {{0, 64}, {8, 32}, {16, 0}, {20, 90}};
    // 1 switches the envelope on, 2 gives it a loop and 4 a sustain loop, the reverse of what 2
    // and 4 mean in XM. The others used below are 8 for carry and 0x80 for a pitch envelope that
    // drives the filter.
    a.volume.flags = 1 | 2 | 4;
    a.volume.loop_start = 1;
    a.volume.loop_end = 2;
    a.volume.sustain_start = 0;
    a.volume.sustain_end = 1;
    a.panning.points = {{0, -32}, {4, 32}};
    a.panning.flags = 1 | 8;
    // -100 lies outside the range of a pitch envelope and is expected as -32.
    a.pitch.points = {{0, -20}, {10, 20}, {11, -100}};
    a.pitch.flags = 1 | 0x80;
    w.instruments = {a, ItWriterInstrument{}};
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    ASSERT_TRUE(it_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
    EXPECT_TRUE(m.instruments);
    ASSERT_EQ(m.instruments_list.size(), 2u);
    const ExtendedInstrument& i = m.instruments_list[0];
    EXPECT_EQ(i.name, "strings");
    EXPECT_EQ(i.sample_of[0], 1);
    EXPECT_EQ(i.note_of[0], 13);
    EXPECT_EQ(i.sample_of[60], 0);
    EXPECT_EQ(i.note_of[60], 61);
    EXPECT_EQ(i.new_note, NNA_FADE);
    EXPECT_EQ(i.duplicate_check, DCT_NOTE);
    EXPECT_EQ(i.duplicate_action, 2);
    EXPECT_EQ(i.fadeout, 512);
    // The cast reads the field as a signed byte, so that the negative separation compares as -8.
    EXPECT_EQ(int8_t(i.pitch_pan_separation), -8);
    EXPECT_EQ(i.pitch_pan_center, 48);
    EXPECT_EQ(i.global_volume, 100);
    EXPECT_EQ(i.default_pan, 20);
    EXPECT_EQ(i.random_volume, 25);
    EXPECT_EQ(i.random_pan, 10);
    // The top bit, which says that the value is in use, is kept in the record together with the
    // 7-bit value.
    EXPECT_EQ(i.filter_cutoff, 0x80 | 90);
    EXPECT_EQ(i.filter_resonance, 0x80 | 30);
    EXPECT_EQ(i.volume.count, 4);
    EXPECT_TRUE(i.volume.on && i.volume.loop && i.volume.sustain && !i.volume.carry);
    EXPECT_EQ(i.volume.ticks[2], 16);
    EXPECT_EQ(i.volume.values[1], 32);
    EXPECT_EQ(i.volume.values[3], 64);
    EXPECT_EQ(i.volume.loop_start, 1);
    EXPECT_EQ(i.volume.loop_end, 2);
    EXPECT_EQ(i.volume.sustain_end, 1);
    EXPECT_TRUE(i.panning.on && i.panning.carry && !i.panning.filter);
    EXPECT_EQ(i.panning.values[0], -32);
    EXPECT_TRUE(i.pitch.on && i.pitch.filter);
    EXPECT_EQ(i.pitch.values[0], -20);
    EXPECT_EQ(i.pitch.values[2], -32);
    // An instrument without a panning of its own is marked by -1, because 0 is a real position,
    // the far left.
    EXPECT_EQ(m.instruments_list[1].default_pan, -1);

    // The format before 2.0: key map, volume envelope from its nodes, fade-out, NNA, DNC.
    w.cmwt = 0x0100;
    // Goes together with the lower cmwt set just before it: the reader picks the layout of
    // instruments by that version, and the writer by this flag, so the two must agree.
    w.old_instruments = true;
    w.instruments[0].fadeout = 40;
    ASSERT_TRUE(it_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
    const ExtendedInstrument& o = m.instruments_list[0];
    EXPECT_EQ(o.name, "strings");
    EXPECT_EQ(o.sample_of[0], 1);
    EXPECT_EQ(o.note_of[0], 13);
    // The older layout counts the fade-out in steps twice as large, so 40 is doubled to share one
    // scale with the newer files.
    EXPECT_EQ(o.fadeout, 80);
    EXPECT_EQ(o.new_note, NNA_FADE);
    EXPECT_EQ(o.duplicate_check, DCT_NOTE);
    EXPECT_EQ(o.volume.count, 4);
    EXPECT_TRUE(o.volume.on && o.volume.loop && o.volume.sustain);
    EXPECT_EQ(o.volume.ticks[1], 8);
    EXPECT_EQ(o.volume.values[1], 32);
    EXPECT_EQ(o.volume.values[3], 64);
    EXPECT_TRUE(has_warning(warnings, "before IT 2.0"));

    // Without the instruments flag the instruments are not the song's.
    w.use_instruments = false;
    ASSERT_TRUE(it_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
    EXPECT_FALSE(m.instruments);
    // m still held two instruments from the read before, so an empty list also shows that the old
    // contents are gone.
    EXPECT_TRUE(m.instruments_list.empty());
}

// A sample in one stored form, with a name to show when the check fails.
struct ItSampleCase {
    const char* what;
    ItWriterSample in;
};

// Writes the same frames in each form that IT can store and expects the same decoded result. Since
// only the stored form differs between variants, a failure points at that form's decoder.
TEST(ItReader, DecodesSamplesOfEveryStoredForm) {
    std::vector<ItSampleCase> cases;
    for (bool is16 : {false, true}) {
        ItWriterSample s;
        s.is16 = is16;
        // More than one block of the compressed form (0x8000 frames of 8-bit, 0x4000 of 16-bit).
        s.data = wave(is16 ? 0x4000 * 2 + 77 : 0x8000 + 501, is16, is16 ? 11 : 12);
        // At 32845 frames the 16-bit sample fills two compressed blocks and starts a third; the
        // 8-bit one, 33269 frames, needs two. The state that starts afresh with each block and a
        // short last block are thus both exercised.
        cases.push_back({is16 ? "16-bit plain" : "8-bit plain", s});
        ItWriterSample u = s;
        u.unsigned_data = true;
        cases.push_back({"unsigned", u});
        ItWriterSample d = s;
        d.delta = true;
        cases.push_back({"delta", d});
        ItWriterSample c = s;
        c.compressed = true;
        cases.push_back({"compressed 2.14", c});
        // Changes c only after its copy went into the list, so the case before it keeps the 2.14
        // form. The two forms differ in how many times the decoder sums the deltas.
        c.it215 = true;
        cases.push_back({"compressed 2.15", c});
        ItWriterSample quiet = c;  // long runs of small steps: the narrow widths
        // 300 frames of -1, then 300 of 0, then 300 of 1, over and over. Nearly all differences
        // are zero, which lets the coder go down to its smallest widths.
        for (size_t k = 0; k < quiet.data.size(); ++k) quiet.data[k] = int(k / 300 % 3) - 1;
        quiet.it215 = false;
        cases.push_back({"compressed quiet", quiet});
        // Byte order has a meaning only for frames of two bytes, so the 8-bit round has no such
        // case.
        if (is16) {
            ItWriterSample b = s;
            b.big_endian = true;
            cases.push_back({"big-endian", b});
        }
    }
    for (const ItSampleCase& c : cases) {
        ItWriter w = it_song();
        w.samples = {c.in};
        ExtendedModule m;
        std::vector<std::string> warnings;
        std::string refusal;
        ASSERT_TRUE(it_read(w.bytes(), &m, &warnings, &refusal)) << c.what << ": " << refusal;
        ASSERT_EQ(m.samples.size(), 1u);
        const ExtendedSample& s = m.samples[0];
        EXPECT_EQ(s.length, c.in.data.size()) << c.what;
        EXPECT_TRUE(s.data == scaled(c.in.data, c.in.is16)) << c.what;
        EXPECT_EQ(s.flags, c.in.is16 ? SAMPLE_16BIT : 0) << c.what;
        // Each of these forms is fully supported, so a warning here would mean that data was lost.
        // The conditional keeps the message from indexing an empty list.
        EXPECT_TRUE(warnings.empty()) << c.what << ": " << (warnings.empty() ? "" : warnings[0]);
    }
}

TEST(ItReader, ReadsSampleHeadersLoopsAndStereo) {
    ItWriter w = it_song();
    ItWriterSample s;
    s.name = "looped";
    s.is16 = true;
    s.data = wave(1000, true, 5);
    s.loop = true;
    s.pingpong = true;
    s.loop_start = 100;
    s.loop_end = 900;
    s.sustain = true;
    s.sustain_start = 10;
    // The sample has 1000 frames, so the sustain loop is expected to end at 1000. It is clamped
    // separately from the ordinary loop, which is in range here.
    s.sustain_end = 5000;  // past the end: cut to it
    s.c5_speed = 22050;
    s.volume = 50;
    s.global_volume = 40;
    s.pan = 64;
    s.vibrato_speed = 1;
    s.vibrato_depth = 2;
    s.vibrato_rate = 3;
    s.vibrato_type = 4;
    // The loop runs from 40 to 30. Both points lie inside the 50 frames, so clamping alone would
    // not catch it; the loop flag has to be dropped, which leaves the flags at 0.
    ItWriterSample bad = s;  // a loop that ends before it starts plays no loop
    bad.is16 = false;
    bad.data = wave(50, false, 6);
    bad.loop_start = 40;
    bad.loop_end = 30;
    bad.sustain = false;
    bad.pingpong = false;
    bad.pan = -1;
    ItWriterSample stereo;
    stereo.data = {100, -100, 50, 0};
    stereo.right = {0, -100, -50, 127};
    stereo.sustain = true;
    stereo.sustain_pingpong = true;
    stereo.sustain_start = 1;
    stereo.sustain_end = 3;
    // In the compressed form each side is a stream of its own, and the second starts where the
    // first ends. The expected frames are the same as for the plain stereo sample.
    ItWriterSample packed_stereo = stereo;
    packed_stereo.compressed = true;
    w.samples = {s, bad, stereo, packed_stereo};
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    ASSERT_TRUE(it_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
    ASSERT_EQ(m.samples.size(), 4u);
    const ExtendedSample& a = m.samples[0];
    EXPECT_EQ(a.name, "looped");
    EXPECT_EQ(a.flags, SAMPLE_16BIT | SAMPLE_LOOP | SAMPLE_PINGPONG | SAMPLE_SUSTAIN);
    EXPECT_EQ(a.loop_start, 100u);
    EXPECT_EQ(a.loop_end, 900u);
    EXPECT_EQ(a.sustain_start, 10u);
    EXPECT_EQ(a.sustain_end, 1000u);
    EXPECT_EQ(a.c5_speed, 22050u);
    EXPECT_EQ(a.volume, 50);
    EXPECT_EQ(a.global_volume, 40);
    // IT's range of 0 to 64 is brought to the record's 0 to 256: 64 * 4.
    EXPECT_EQ(a.pan, 256);
    // The writer and the record name these fields differently: the writer's speed is the record's
    // rate, and the writer's rate is the record's sweep. The distinct values 1 to 4 show that none
    // are swapped.
    EXPECT_EQ(a.vibrato_rate, 1);
    EXPECT_EQ(a.vibrato_depth, 2);
    EXPECT_EQ(a.vibrato_sweep, 3);
    EXPECT_EQ(a.vibrato_type, 4);
    EXPECT_EQ(m.samples[1].flags, 0);
    EXPECT_EQ(m.samples[1].pan, -1);
    for (int k : {2, 3}) {
        const ExtendedSample& st = m.samples[size_t(k)];
        EXPECT_EQ(st.flags, SAMPLE_STEREO | SAMPLE_SUSTAIN | SAMPLE_SUSTAIN_PINGPONG) << k;
        EXPECT_EQ(st.data, (std::vector<int16_t>{50 * 256, -100 * 256, 0, 63 * 256 + 128})) << k;
        EXPECT_EQ(st.sustain_start, 1u);
        EXPECT_EQ(st.sustain_end, 3u);
    }
    EXPECT_TRUE(has_warning(warnings, "2 stereo samples"));
}

// As for XM, each case is one step past a limit and must be refused with the words that name it.
TEST(ItReader, RefusesByName) {
    auto with = [](auto change) {
        ItWriter w = it_song();
        change(w);
        return w.bytes();
    };
    std::vector<uint8_t> tables = it_song().bytes();
    // Header and orders take 192 + 2 bytes, and the offsets of one sample and one pattern take 4
    // bytes each, 202 in all. 200 bytes therefore end inside the last offset.
    tables.resize(200);
    std::vector<uint8_t> shared = with([](ItWriter& w) {
        ItWriterSample s;
        s.data = wave(3000, false, 9);
        w.samples.assign(3, s);
    });
    // Three headers naming the same data, the file holding it once: 9000 bytes claimed of 3000.
    const size_t first = 192 + 2 + 0;
    const uint32_t header0 = uint32_t(shared[first]) | uint32_t(shared[first + 1]) << 8;
    // Points the second and third sample header at the first one's data by copying the 4-byte data
    // offset, which stands 72 bytes into a sample header. The headers are found through the table
    // of offsets that follows the orders. Two bytes of each offset are enough, since the headers
    // lie near the start of the file.
    for (int k = 1; k < 3; ++k) {
        const size_t header = size_t(shared[first + 4 * size_t(k)]) | size_t(shared[first + 4 * size_t(k) + 1]) << 8;
        for (int b = 0; b < 4; ++b) shared[header + 72 + size_t(b)] = shared[header0 + 72 + size_t(b)];
    }
    // Drops the data of the second and third sample, 3000 bytes each, which no header names any
    // more. Each header is now valid by itself, and only the sum of the claims exceeds the file.
    shared.resize(shared.size() - 6000);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"not an IT module", std::vector<uint8_t>(300, 'x')},
        {"ends inside its tables", tables},
        {"has 100 instruments (at most 99)", with([](ItWriter& w) {
             w.use_instruments = true;
             w.instruments.resize(100);
         })},
        {"has 100 samples (at most 99)", with([](ItWriter& w) { w.samples.resize(100); })},
        {"has 201 patterns (at most 200)", with([](ItWriter& w) { w.pattern(200, 1); })},
        {"257 rows", with([](ItWriter& w) { w.pattern(0, 257); })},
        {"more pattern and sample data than the file holds", shared},
        {"empty song", with([](ItWriter& w) { w.orders.clear(); })},
    };
    for (const Case& c : cases) {
        ExtendedModule m;
        std::vector<std::string> warnings;
        std::string refusal;
        EXPECT_FALSE(it_read(c.bytes, &m, &warnings, &refusal)) << c.what;
        EXPECT_NE(refusal.find(c.what), std::string::npos) << refusal << " / " << c.what;
    }
}

// Covers prefixes of a song that has instruments as well as both plain and compressed samples,
// then headers that claim far more than follows them.
TEST(ItReader, ReadsWhatACutFileHoldsAndStaysWithinHostileSizes) {
    ItWriter w = it_song();
    w.use_instruments = true;
    w.instruments.resize(2);
    ItWriterSample c;
    c.is16 = true;
    c.compressed = true;
    c.data = wave(5000, true, 21);
    c.loop = true;
    c.loop_start = 10;
    c.loop_end = 4900;
    w.samples.push_back(c);
    ItWriterSample p;
    p.data = wave(3000, false, 22);
    w.samples.push_back(p);
    w.pattern(0, 16).at(3, 5) = {60, 1, 64, 20, 0x80};
    const std::vector<uint8_t> bytes = w.bytes();
    read_cuts(bytes, 300, 53, it_read);

    // Samples that claim 4 GB, compressed or plain, are read as far as the file goes.
    for (bool compressed : {false, true}) {
        ItWriter h = it_song();
        h.samples[0].compressed = compressed;
        // Replaces only the length written in the header; the data stays the 7 frames of the base
        // song.
        h.samples[0].length_override = 0xFFFFFFF0;
        ExtendedModule m;
        std::vector<std::string> warnings;
        std::string refusal;
        ASSERT_TRUE(it_read(h.bytes(), &m, &warnings, &refusal)) << refusal;
        // The compressed form's last byte may hold a few frames' worth of padding bits.
        ASSERT_GE(m.samples[0].length, 7u);
        // In the plain form the count is exact, one byte a frame. The compressed form has no such
        // mark for its end, so a few frames made from padding are accepted after the 7 real ones.
        EXPECT_LE(m.samples[0].length, compressed ? 16u : 7u);
        // Runs over the 7 frames that were written, so any frames decoded from padding are left
        // out of the comparison.
        EXPECT_TRUE(std::equal(h.samples[0].data.begin(), h.samples[0].data.end(), m.samples[0].data.begin(),
                               [](int a, int16_t b) { return a * 256 == b; }));
        EXPECT_TRUE(has_warning(warnings, "1 samples cut short"));
    }
    // 200 patterns of 256 rows in a small file.
    ItWriter many = it_song();
    many.orders.assign(200, 0);
    // The only cell sits on the last row and in the last channel, so each pattern has to be walked
    // to its end to reach it.
    for (int k = 0; k < 200; ++k) many.pattern(size_t(k), 256).at(255, 63) = {1, 1, 1, 1, 1};
    std::vector<uint8_t> big = many.bytes();
    big.resize(big.size() / 3);
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    ASSERT_TRUE(it_read(big, &m, &warnings, &refusal)) << refusal;
    size_t packed = 0;
    for (const ExtendedPattern& pt : m.patterns) packed += pt.packed.size();
    // Bounds the stored patterns by the size of the file. 200 patterns of 256 rows and 64 channels
    // would be over three million cells if they were stored in full.
    EXPECT_LE(packed, 8 * big.size());
}

// ---------------------------------------------------------------- real modules

std::vector<std::string> installed_modules(const char* ext) {
    // The error code makes a missing directory an empty one instead of an exception, so a machine
    // without these packages gets an empty list. The extension is compared with its dot and its
    // case, so "X.XM" is not found.
    std::vector<std::string> found;
    for (const char* dir : {"/usr/share/games/biniax2/music", "/usr/share/games/heroes/mod", "/usr/share/games/cuyo/sounds",
                            "/usr/share/games/pingus/data/music", "/usr/share/tomatoes/music",
                            "/usr/share/games/madbomber/music"}) {
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator(dir, error))
            if (e.path().extension() == ext) found.push_back(e.path().string());
    }
    // Directory order is unspecified; sorting makes the failures come out in the same order on
    // each run.
    std::sort(found.begin(), found.end());
    return found;
}

// Our decoded samples against libxmp's: same lengths, same values (8-bit ones scaled).
void compare_with_libxmp(const std::string& path, const ExtendedModule& m, int* samples_checked) {
    // The count goes through a pointer because ASSERT macros need a function that returns void. A
    // failed one leaves only this function, and the caller goes on with the next module.
    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module(ctx, const_cast<char*>(path.c_str())), 0) << path;
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    // Points into memory that belongs to the context, so the context can be released only after
    // the last sample has been compared.
    const xmp_module& x = *info.mod;
    ASSERT_EQ(size_t(x.smp), m.samples.size()) << path;
    for (int k = 0; k < x.smp; ++k) {
        const xmp_sample& xs = x.xxs[k];
        const ExtendedSample& s = m.samples[size_t(k)];
        // Must come before the frames are compared: the loop below indexes both buffers with one
        // counter.
        ASSERT_EQ(uint32_t(xs.len), s.length) << path << " sample " << k + 1;
        const bool is16 = xs.flg & XMP_SAMPLE_16BIT;
        // libxmp writes over the frames after a loop's end (for its interpolation); those are not compared.
        const uint32_t compared = (s.flags & SAMPLE_LOOP) ? s.loop_end : s.length;
        size_t differ = 0;
        for (uint32_t f = 0; f < compared; ++f) {
            const int value = is16 ? reinterpret_cast<const int16_t*>(xs.data)[f] : int8_t(xs.data[f]) * 256;
            // Adds 1 for each frame that differs, so a sample decoded wrongly gives one failure
            // with a count and not thousands.
            differ += value != s.data[f];
        }
        EXPECT_EQ(differ, 0u) << path << " sample " << k + 1;
        // Loop points are compared where both readers see a loop and ours has no sustain loop. The
        // record keeps the two loops as separate pairs, while lps and lpe can hold only one.
        if ((xs.flg & XMP_SAMPLE_LOOP) && (s.flags & SAMPLE_LOOP) && !(s.flags & SAMPLE_SUSTAIN)) {
            EXPECT_EQ(uint32_t(xs.lps), s.loop_start) << path << " sample " << k + 1;
            EXPECT_EQ(uint32_t(xs.lpe), s.loop_end) << path << " sample " << k + 1;
        }
        // Empty samples do not count, so the caller's total says whether any sound was really
        // compared.
        if (s.length > 0) ++*samples_checked;
    }
    xmp_release_module(ctx);
    xmp_free_context(ctx);
}

TEST(RealModules, DecodedSamplesAreLibxmpsToo) {
    int checked = 0;
    for (const char* ext : {".xm", ".it"}) {
        for (const std::string& path : installed_modules(ext)) {
            std::ifstream in(path, std::ios::binary);
            // The extra parentheses keep this from being parsed as a function declaration, and the
            // empty braces make the iterator that marks the end of the stream.
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            ExtendedModule m;
            std::vector<std::string> warnings;
            std::string refusal;
            ASSERT_TRUE(ext[1] == 'x' ? xm_read(bytes, &m, &warnings, &refusal) : it_read(bytes, &m, &warnings, &refusal))
                << path << ": " << refusal;
            EXPECT_FALSE(has_warning(warnings, "ends early")) << path;
            compare_with_libxmp(path, m, &checked);
        }
    }
    // Decided after the loops, so that a machine without the modules reports a skip and not a pass
    // that compared nothing.
    if (checked == 0) GTEST_SKIP() << "no XM or IT modules of Debian's game packages installed";
}

// libopenmpt's numbers for the volume column's commands, by ours.
int openmpt_volume_command(uint8_t ours) {
    // Only the commands whose numbers differ are listed; up and down are the other way round in
    // libopenmpt. The rest pass through because both sides number them alike, so a command added
    // or renumbered in the record may need a line here.
    switch (ours) {
    case VOLCMD_SLIDE_DOWN: return 4;
    case VOLCMD_SLIDE_UP: return 3;
    case VOLCMD_FINE_DOWN: return 6;
    case VOLCMD_FINE_UP: return 5;
    case VOLCMD_PORTA_DOWN: return 13;
    case VOLCMD_PORTA_UP: return 12;
    default: return ours;  // none, volume, panning, vibrato, pan slides, tone portamento
    }
}

// Song, patterns and every cell's note, instrument and volume column against libopenmpt's reading
// of the same file (its notes number C-0 as 1, as the record does: XM's land 12 higher).
TEST(RealModules, PatternsAreLibopenmpts) {
    size_t cells_checked = 0;
    for (const char* ext : {".xm", ".it"}) {
        for (const std::string& path : installed_modules(ext)) {
            std::ifstream in(path, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            ExtendedModule m;
            std::vector<std::string> warnings;
            std::string refusal;
            ASSERT_TRUE(ext[1] == 'x' ? xm_read(bytes, &m, &warnings, &refusal) : it_read(bytes, &m, &warnings, &refusal))
                << path << ": " << refusal;
            // Parses the same bytes that our reader was given, so a difference can only come from
            // the reading.
            openmpt::module mpt(bytes);
            EXPECT_EQ(m.channels, mpt.get_num_channels()) << path;
            EXPECT_EQ(m.samples.size(), size_t(mpt.get_num_samples())) << path;
            EXPECT_EQ(m.instruments_list.size(), size_t(mpt.get_num_instruments())) << path;
            // libopenmpt leaves out the end marker that closes an IT order list.
            ASSERT_GE(m.orders.size(), size_t(mpt.get_num_orders())) << path;
            // Positions past the end of libopenmpt's list have to be end markers in ours; any
            // other value there would be an order that libopenmpt does not have.
            for (size_t o = 0; o < m.orders.size(); ++o)
                EXPECT_EQ(m.orders[o], o < size_t(mpt.get_num_orders()) ? mpt.get_order_pattern(int32_t(o)) : EXTENDED_ORDER_END)
                    << path << " order " << o;
            ASSERT_EQ(m.patterns.size(), size_t(mpt.get_num_patterns())) << path;
            size_t differ = 0;
            for (int32_t p = 0; p < mpt.get_num_patterns(); ++p) {
                // Stops before the rows are walked if the counts differ, since the loop takes its
                // limit from libopenmpt and would otherwise read past the end of our packed
                // pattern.
                ASSERT_EQ(m.patterns[size_t(p)].rows, mpt.get_pattern_num_rows(p)) << path << " pattern " << p;
                ExtendedCell row[EXTENDED_CHANNELS_MAX];
                size_t offset = 0;
                for (int32_t r = 0; r < mpt.get_pattern_num_rows(p); ++r) {
                    // Rows are unpacked one at a time into the same buffer, and the offset carries
                    // the position on to the next row. No row may be left out, even one of which
                    // nothing is compared.
                    offset = extended_pattern_row(m.patterns[size_t(p)], offset, row);
                    for (int32_t c = 0; c < mpt.get_num_channels(); ++c) {
                        const ExtendedCell& cell = row[c];
                        auto theirs = [&](openmpt::module::command_index command) { return mpt.get_pattern_row_channel_command(p, r, c, command); };
                        differ += cell.note != theirs(openmpt::module::command_note);
                        differ += cell.instrument != theirs(openmpt::module::command_instrument);
                        // libopenmpt adds volume 0 to some note cuts of the file for their playback.
                        if (cell.note != EXTENDED_NOTE_CUT) {
                            differ += openmpt_volume_command(cell.volcmd) != theirs(openmpt::module::command_volumeffect);
                            // Without a command the parameter has no meaning, so it is compared
                            // only where there is one.
                            if (cell.volcmd) differ += cell.volparam != theirs(openmpt::module::command_volume);
                        }
                        ++cells_checked;
                    }
                }
            }
            EXPECT_EQ(differ, 0u) << path;
        }
    }
    // As above, with no module found the test is skipped and does not count as passed.
    if (cells_checked == 0) GTEST_SKIP() << "no XM or IT modules of Debian's game packages installed";
}

}  // namespace

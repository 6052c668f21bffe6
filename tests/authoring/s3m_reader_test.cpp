// s3m_reader_test.cpp -- the S3M reader on modules built by tests/authoring/s3m_writer.h: what is
// read (song, channels and panning, cells, sample encodings), what is refused, and files that are
// cut or claim more than they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/s3m_module.h"
#include "tests/authoring/s3m_writer.h"

namespace {

// Builds S3M modules in memory with S3mWriter, runs them through s3m_read and checks the
// ExtendedModule, warnings and refusal that come back. A test describes a module, takes its
// bytes(), sometimes patches, extends or cuts that vector, and passes it to read(), which gathers
// the whole outcome in one Read. The results are then checked directly, through cell_at for
// pattern cells, or through has_warning for part of a message. Tests check ok before they index
// into the module, because samples and patterns can only be relied on after a successful read. The
// writer's offsets, such as sample_at, are filled in by bytes(), so they may be used only after
// that call.
struct Read {
    bool ok = false;
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
};

// Each call starts from a fresh Read, so a test that reads twice, say a whole file and then a cut
// one, never sees warnings left by the first read.
Read read(const std::vector<uint8_t>& bytes) {
    Read r;
    r.ok = s3m_read(bytes, &r.m, &r.warnings, &r.refusal);
    return r;
}

// Seeks to the row, unpacks all its channels and returns one. The buffer has room for the maximum
// channel count because the whole row is decoded, not just the channel asked for. The channel is
// the module's own number, after unused channels were removed, not the file's. Nothing is
// range-checked here, so the pattern must exist.
ExtendedCell cell_at(const ExtendedModule& m, int pattern, int row, int channel) {
    ExtendedCell cells[EXTENDED_CHANNELS_MAX];
    const ExtendedPattern& p = m.patterns[size_t(pattern)];
    extended_pattern_row(p, extended_pattern_seek(p, row), cells);
    return cells[channel];
}

// Matches any part of any warning, so a test pins only the words and counts it cares about and the
// rest of the message can change freely.
bool has_warning(const Read& r, const std::string& part) {
    for (const std::string& w : r.warnings)
        if (w.find(part) != std::string::npos) return true;
    return false;
}

// Steps by 997 per frame from -32768 and wraps after 65 steps, so neighbouring frames differ and a
// shifted, swapped or misscaled read shows up. Frame 1 is -31771.
S3mWriterSample ramp(size_t frames, bool bits16 = false) {
    S3mWriterSample s;
    s.bits16 = bits16;
    for (size_t k = 0; k < frames; ++k) s.data.push_back(int16_t((int(k * 997) % 65536) - 32768));
    // An 8-bit file stores the high byte alone, so the low byte is cleared here to let tests
    // compare the data read with this data exactly: frame 1 goes from -31771 (0x83E5) to -32000
    // (0x8300).
    if (!bits16)
        for (int16_t& v : s.data) v = int16_t(v & 0xFF00);
    return s;
}

TEST(S3mReader, ReadsTheSongHeader) {
    S3mWriter w;
    w.title = "Harbour Lights";
    w.orders = {0, 254, 1, 255, 0};
    // Asking for pattern 1 also creates an empty pattern 0, which is why two patterns are expected
    // below.
    w.pattern(1);
    w.speed = 4;
    w.tempo = 150;
    w.global_volume = 48;
    w.master_volume = 0x30;  // mono
    w.flags = 16;
    w.samples.push_back(ramp(16));
    Read r = read(w.bytes());
    ASSERT_TRUE(r.ok) << r.refusal;
    EXPECT_EQ(r.m.format, EXTENDED_S3M);
    EXPECT_EQ(r.m.title, "Harbour Lights");
    // The file's 254 and 255 become the module's own skip and end marks. The entry after the end
    // mark is kept, so the list is not cut short there.
    EXPECT_EQ(r.m.orders, (std::vector<uint8_t>{0, EXTENDED_ORDER_SKIP, 1, EXTENDED_ORDER_END, 0}));
    EXPECT_EQ(r.m.patterns.size(), 2u);
    EXPECT_EQ(r.m.patterns[1].rows, 64);
    EXPECT_EQ(r.m.initial_speed, 4);
    EXPECT_EQ(r.m.initial_tempo, 150);
    EXPECT_EQ(r.m.global_volume, 48);
    EXPECT_EQ(r.m.mix_volume, 0x30);
    EXPECT_FALSE(r.m.stereo);
    EXPECT_TRUE(r.m.amiga_limits);
    EXPECT_FALSE(r.m.fast_volume_slides);
    EXPECT_TRUE(r.warnings.empty());
}

// Either bit 64 of the flags or the tracker version 0x1300 turns fast slides on. 0x1301 does not,
// so the version must match exactly, and the Amiga limits bit (16) has no say in it.
TEST(S3mReader, FastVolumeSlidesByFlagOrFirstTrackerVersion) {
    struct Case { uint16_t flags, tracker; bool fast; };
    for (const Case& c : {Case{0, 0x1320, false}, Case{64, 0x1320, true}, Case{0, 0x1300, true}, Case{16, 0x1301, false}}) {
        S3mWriter w;
        w.flags = c.flags;
        w.tracker = c.tracker;
        w.pattern(0);
        Read r = read(w.bytes());
        ASSERT_TRUE(r.ok) << r.refusal;
        EXPECT_EQ(r.m.fast_volume_slides, c.fast) << c.flags << " " << c.tracker;
        EXPECT_EQ(r.m.amiga_limits, c.flags == 16);
    }
}

TEST(S3mReader, SamplesStoredAsAdpcmAreDecoded) {
    S3mWriter w;
    S3mWriterSample s;
    s.pack = 4;
    // No frames are given to the writer, so the header claims 7 while the file ends exactly where
    // this sample's data should begin. The packed bytes appended below therefore land at the right
    // place, without any padding in between.
    s.claimed_length = 7;
    w.samples.push_back(s);
    w.pattern(0);
    std::vector<uint8_t> b = w.bytes();
    // The delta table, then the nibbles 1 2, 3 15, 0 0, 1 (low nibble first).
    const int8_t table[16] = {0, 1, -1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -128};
    std::vector<uint8_t> data(table, table + 16);
    data.insert(data.end(), {0x21, 0xF3, 0x00, 0x01});
    b.insert(b.end(), data.begin(), data.end());
    Read r = read(b);
    ASSERT_TRUE(r.ok) << r.refusal;
    // Each nibble picks a delta from the table, and the deltas add up: 1 gives 1, 2 gives 1 - 1 =
    // 0, 3 gives 4, 15 gives 4 - 128 = -124, two zeros hold it, and 1 gives -123. The high nibble
    // of the last byte is left over, as 7 frames fill only half of it. The sums are 8-bit values,
    // hence the factor of 256.
    const int8_t want[7] = {1, 0, 4, -124, -124, -124, -123};
    ASSERT_EQ(r.m.samples[0].data.size(), 7u);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(r.m.samples[0].data[size_t(k)], want[k] * 256) << k;
    EXPECT_TRUE(has_warning(r, "4-bit ADPCM"));
    // What remains is the 16-byte table and two data bytes, which hold two nibbles each.
    b.resize(b.size() - 2);  // 4 of the 7 frames left
    r = read(b);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.m.samples[0].length, 4u);
    EXPECT_TRUE(has_warning(r, "sample 1 is cut"));
}

TEST(S3mReader, OutOfRangeSpeedTempoAndVolumesTakeTheTrackerDefaults) {
    S3mWriter w;
    w.speed = 0;
    w.tempo = 20;
    w.global_volume = 200;
    // Bit 7 is the stereo flag and the low seven bits are the volume: 0x85 is stereo with volume
    // 5, which is read as 16.
    w.master_volume = 0x85;
    w.pattern(0);
    Read r = read(w.bytes());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.m.initial_speed, 6);
    EXPECT_EQ(r.m.initial_tempo, 125);
    EXPECT_EQ(r.m.global_volume, 64);
    EXPECT_EQ(r.m.mix_volume, 16);
    EXPECT_TRUE(r.m.stereo);
}

TEST(S3mReader, CellsBecomeExtendedCells) {
    S3mWriter w;
    w.samples.assign(3, ramp(8));
    // The reference points into the writer's pattern vector, so asking for a further pattern while
    // it is in use could leave it dangling.
    S3mWriterPattern& p = w.pattern(0);
    p.cells = {
        {0, 0, s3m_note(0, 0), 1, -1, 0, 0},                          // C-0: note 1
        {0, 3, s3m_note(4, 9), 2, 32, s3m_command('H'), 0x48},        // A-4 with volume and vibrato
        {5, 1, s3m_note(9, 11), 0, -1, 0, 0},                         // B-9: kept at B-8, note 108
        {6, 2, 254, 0, -1, 0, 0},                                     // note cut
        {7, 0, 255, 3, 70, s3m_command('Z'), 0xFF},                   // instrument alone, volume clamped
        {63, 3, 255, 0, 0, s3m_command('A'), 3},                      // volume 0 is a volume
        {8, 1, s3m_note(3, 12), 0, -1, 0, 0},                         // a semitone past B: C-4
        {10, 1, 0xF1, 0, -1, 0, 0},                                   // no note
        {11, 2, 255, 0, 160, 0, 0},                                   // a panning of later trackers
        {12, 2, 255, 0, 193, 0, 0},                                   // past it: a volume, clamped
        {9, 1, 255, 0, -1, 27, 5},                                    // no such letter: no effect
    };
    Read r = read(w.bytes());
    ASSERT_TRUE(r.ok) << r.refusal;
    ASSERT_EQ(r.m.channels, 4);
    EXPECT_EQ(cell_at(r.m, 0, 0, 0), (ExtendedCell{1, 1, VOLCMD_NONE, 0, 0, 0}));
    // Notes count from 1 at C-0, as octave * 12 + semitone + 1, so that 0 can mean no note: A-4 is
    // 4 * 12 + 9 + 1 = 58. Commands count from A = 1, so H is 8.
    EXPECT_EQ(cell_at(r.m, 0, 0, 3), (ExtendedCell{4 * 12 + 9 + 1, 2, VOLCMD_VOLUME, 32, 8, 0x48}));
    // B-9 would be 9 * 12 + 11 + 1 = 120. It is lowered by a whole octave to 108, so it remains a
    // B.
    EXPECT_EQ(cell_at(r.m, 0, 5, 1), (ExtendedCell{108, 0, VOLCMD_NONE, 0, 0, 0}));
    EXPECT_EQ(cell_at(r.m, 0, 6, 2), (ExtendedCell{EXTENDED_NOTE_CUT, 0, VOLCMD_NONE, 0, 0, 0}));
    EXPECT_EQ(cell_at(r.m, 0, 7, 0), (ExtendedCell{0, 3, VOLCMD_VOLUME, 64, 26, 0xFF}));
    EXPECT_EQ(cell_at(r.m, 0, 63, 3), (ExtendedCell{0, 0, VOLCMD_VOLUME, 0, 1, 3}));
    EXPECT_EQ(cell_at(r.m, 0, 8, 1), (ExtendedCell{4 * 12 + 1, 0, VOLCMD_NONE, 0, 0, 0}));
    EXPECT_EQ(cell_at(r.m, 0, 10, 1), ExtendedCell{});
    // Volume bytes from 128 up to 192 carry a panning of 0 to 64: 160 - 128 = 32.
    EXPECT_EQ(cell_at(r.m, 0, 11, 2), (ExtendedCell{0, 0, VOLCMD_PANNING, 32, 0, 0}));
    EXPECT_EQ(cell_at(r.m, 0, 12, 2), (ExtendedCell{0, 0, VOLCMD_VOLUME, 64, 0, 0}));
    // The info byte goes together with the unknown command, so no stray 5 is left in the cell.
    EXPECT_EQ(cell_at(r.m, 0, 9, 1), ExtendedCell{});
    EXPECT_EQ(cell_at(r.m, 0, 1, 0), ExtendedCell{});
}

// Settings 0 to 7 are left, 8 to 15 right, 16 and up AdLib, 0xFF unused, and bit 0x80 marks a
// disabled channel. Table positions 0 to 15 spread over 0 to 64 as position * 64 / 15, rounded: 7
// gives 30 and 15 gives 64. A table byte without bit 0x20, such as 0x07, leaves the channel at its
// default. In mono the defaults move to 32, but a position set by the table still holds.
TEST(S3mReader, ChannelsAreCompactedWithTheirPanning) {
    struct Case {
        const char* what;
        std::vector<uint8_t> settings;       // the first channels' settings, the rest unused
        uint16_t tracker;
        uint8_t master_volume;
        bool pan_table;
        std::vector<uint8_t> pan;            // pan table bytes of those channels
        std::vector<int> pans;               // 0..64 of the channels read
        std::vector<bool> muted;
    };
    const Case cases[] = {
        {"left and right", {0, 8, 9, 1}, 0x1320, 0xB0, false, {}, {13, 51, 51, 13}, {false, false, false, false}},
        {"unused and AdLib dropped", {0xFF, 3, 20, 12, 0xFF}, 0x1320, 0xB0, false, {}, {13, 51}, {false, false}},
        {"disabled kept muted by a later tracker", {0x80, 0x8A, 5}, 0x3216, 0xB0, false, {}, {13, 51, 13}, {true, true, false}},
        {"disabled dropped by the tracker itself", {0x80, 0x8A, 5}, 0x1320, 0xB0, false, {}, {13}, {false}},
        {"pan table", {0, 8, 1, 9}, 0x1320, 0xB0, true, {0x20, 0x2F, 0x27, 0x07}, {0, 64, 30, 51}, {false, false, false, false}},
        {"pan table without the table byte", {0, 8}, 0x1320, 0xB0, false, {0x27, 0x27}, {13, 51}, {false, false}},
        {"mono centres the defaults", {0, 8, 1}, 0x1320, 0x30, true, {0x2F, 0, 0}, {64, 32, 32}, {false, false, false}},
        {"mono written by OpenMPT plays stereo", {0, 8}, 0x5130, 0x30, false, {}, {13, 51}, {false, false}},
    };
    for (const Case& c : cases) {
        S3mWriter w;
        // Marks all 32 channels unused first. Otherwise the four channels the writer enables by
        // default would add to cases that list fewer settings.
        w.channels(0);
        for (size_t k = 0; k < c.settings.size(); ++k) w.channel_settings[k] = c.settings[k];
        w.tracker = c.tracker;
        w.master_volume = c.master_volume;
        w.pan_table = c.pan_table;
        for (size_t k = 0; k < c.pan.size(); ++k) w.pan[k] = c.pan[k];
        w.pattern(0);
        Read r = read(w.bytes());
        ASSERT_TRUE(r.ok) << c.what << ": " << r.refusal;
        ASSERT_EQ(r.m.channels, c.pans.size()) << c.what;
        for (size_t k = 0; k < c.pans.size(); ++k) {
            EXPECT_EQ(r.m.channel_pan[k], c.pans[k]) << c.what << " channel " << k;
            EXPECT_EQ(r.m.channel_muted[k], c.muted[k]) << c.what << " channel " << k;
            EXPECT_EQ(r.m.channel_volume[k], 64);
        }
    }
}

// File channel 1 becomes channel 0 and file channel 3 becomes channel 1, while 0 and 2 disappear.
// Each cell sits in a row of its own, so one that strayed to a neighbouring channel would be seen.
TEST(S3mReader, CellsMoveWithTheirChannelAndDroppedChannelsLoseTheirs) {
    S3mWriter w;
    w.channels(0);
    w.channel_settings[0] = 0xFF;
    w.channel_settings[1] = 4;
    w.channel_settings[2] = 17;  // AdLib
    w.channel_settings[3] = 0x8C;  // disabled, kept muted: written by a later tracker
    w.tracker = 0x4050;
    w.samples.push_back(ramp(8));
    w.pattern(0).cells = {
        {0, 0, s3m_note(4, 0), 1, -1, 0, 0},
        {1, 1, s3m_note(4, 1), 1, -1, 0, 0},
        {2, 2, s3m_note(4, 2), 1, -1, 0, 0},
        {3, 3, s3m_note(4, 3), 1, -1, s3m_command('B'), 1},
    };
    Read r = read(w.bytes());
    ASSERT_TRUE(r.ok) << r.refusal;
    ASSERT_EQ(r.m.channels, 2);
    EXPECT_EQ(cell_at(r.m, 0, 0, 0), ExtendedCell{});
    EXPECT_EQ(cell_at(r.m, 0, 1, 0).note, 4 * 12 + 1 + 1);
    // Both remaining channels are checked, since the dropped AdLib cell could have slid to either
    // side.
    EXPECT_EQ(cell_at(r.m, 0, 2, 0), ExtendedCell{});
    EXPECT_EQ(cell_at(r.m, 0, 2, 1), ExtendedCell{});
    // A muted channel keeps its cells, including the command: B can change the order of the song
    // even when the channel is silent.
    EXPECT_EQ(cell_at(r.m, 0, 3, 1), (ExtendedCell{4 * 12 + 3 + 1, 1, VOLCMD_NONE, 0, 2, 1}));
    EXPECT_TRUE(has_warning(r, "1 AdLib (FM) channel is dropped"));
}

TEST(S3mReader, SampleEncodingsReadAs16BitFrames) {
    struct Case {
        const char* what;
        bool bits16, stereo;
        uint16_t format;
    };
    const Case cases[] = {
        {"8-bit unsigned", false, false, 2}, {"8-bit signed", false, false, 1},
        {"16-bit unsigned", true, false, 2}, {"16-bit signed", true, false, 1},
        {"8-bit stereo", false, true, 2},    {"16-bit stereo signed", true, true, 1},
    };
    for (const Case& c : cases) {
        S3mWriter w;
        w.sample_format = c.format;
        S3mWriterSample s = ramp(301, c.bits16);
        s.stereo = c.stereo;
        s.name = "ramp";
        s.volume = 40;
        s.c2spd = 22050;
        if (c.stereo) {
            // The right side differs from the left, so reading one side alone, or taking the two
            // halves as interleaved, would fail. For 8-bit data the low byte is cleared again: a
            // left value of -32000 gives 16000, stored as 15872.
            for (int16_t v : s.data) s.right.push_back(int16_t(c.bits16 ? -v / 2 : (-(v / 2)) & 0xFF00));
        }
        w.samples.push_back(s);
        w.samples.push_back(ramp(5));  // the next sample: where the first one's data ends matters
        w.pattern(0);
        Read r = read(w.bytes());
        ASSERT_TRUE(r.ok) << c.what << ": " << r.refusal;
        ASSERT_EQ(r.m.samples.size(), 2u);
        const ExtendedSample& got = r.m.samples[0];
        EXPECT_EQ(got.name, "ramp");
        EXPECT_EQ(got.volume, 40);
        EXPECT_EQ(got.c5_speed, 22050u);
        EXPECT_EQ(got.length, 301u) << c.what;
        EXPECT_EQ(bool(got.flags & SAMPLE_16BIT), c.bits16) << c.what;
        EXPECT_EQ(bool(got.flags & SAMPLE_STEREO), c.stereo) << c.what;
        ASSERT_EQ(got.data.size(), 301u);
        for (size_t k = 0; k < 301; ++k) {
            // Stereo is mixed down to the average of both sides, so there are 301 values and not
            // 602, although the stereo flag stays set. The average is taken at 16-bit scale:
            // (-32000 + 15872) / 2 = -8064, which has a low byte that neither 8-bit side had.
            const int expected = c.stereo ? (s.data[k] + s.right[k]) / 2 : s.data[k];
            ASSERT_EQ(got.data[k], expected) << c.what << " frame " << k;
        }
        EXPECT_EQ(r.m.samples[1].data, ramp(5).data) << c.what;
        EXPECT_TRUE(r.warnings.empty()) << c.what;
    }
}

TEST(S3mReader, LoopsAreKeptInsideTheSample) {
    // The loop end is exclusive, so 100 is valid for 100 frames. The wanted bounds are compared
    // only where a loop is expected, and the zeros in the other rows are placeholders.
    struct Case { bool loop; uint32_t start, end; bool looped; uint32_t want_start, want_end; };
    const Case cases[] = {
        {true, 10, 90, true, 10, 90},
        {true, 10, 500, true, 10, 100},   // the end past the sample: at its end
        {true, 100, 120, false, 0, 0},    // starts at the end: no loop
        {true, 50, 50, false, 0, 0},
        {false, 10, 90, false, 0, 0},
    };
    for (const Case& c : cases) {
        S3mWriter w;
        S3mWriterSample s = ramp(100);
        s.loop = c.loop;
        s.loop_start = c.start;
        s.loop_end = c.end;
        w.samples.push_back(s);
        w.pattern(0);
        Read r = read(w.bytes());
        ASSERT_TRUE(r.ok);
        const ExtendedSample& got = r.m.samples[0];
        EXPECT_EQ(bool(got.flags & SAMPLE_LOOP), c.looped) << c.start << ".." << c.end;
        if (c.looped) {
            EXPECT_EQ(got.loop_start, c.want_start);
            EXPECT_EQ(got.loop_end, c.want_end);
        }
    }
}

// A slot with nothing to play still takes its place and keeps its volume, so the instrument
// numbers in cells go on pointing at the right sample. A rate of 0 is replaced by 8363.
TEST(S3mReader, EmptyAndUnknownSampleSlotsPlayNothing) {
    S3mWriter w;
    S3mWriterSample empty;
    empty.type = 0;
    empty.volume = 30;
    w.samples = {empty, ramp(10)};
    w.samples[1].c2spd = 0;
    w.pattern(0);
    Read r = read(w.bytes());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.m.samples[0].length, 0u);
    EXPECT_EQ(r.m.samples[0].volume, 30);
    EXPECT_EQ(r.m.samples[1].c5_speed, 8363u);
}

TEST(S3mReader, AdLibInstrumentsAmongSamplesAreDroppedWithAWarning) {
    S3mWriter w;
    S3mWriterSample fm;
    fm.type = 2;
    fm.name = "organ";
    w.samples = {ramp(10), fm, fm};
    w.pattern(0).cells = {{0, 0, s3m_note(4, 0), 1, -1, 0, 0}, {0, 1, s3m_note(4, 0), 2, -1, 0, 0}};
    Read r = read(w.bytes());
    ASSERT_TRUE(r.ok) << r.refusal;
    EXPECT_TRUE(has_warning(r, "2 AdLib (FM) instruments are dropped")) << (r.warnings.empty() ? "" : r.warnings[0]);
    // The dropped instrument leaves a silent slot with its name, so later instruments are not
    // renumbered.
    EXPECT_EQ(r.m.samples[1].length, 0u);
    EXPECT_EQ(r.m.samples[1].name, "organ");
    EXPECT_EQ(cell_at(r.m, 0, 0, 1).instrument, 2);  // kept: the cell plays nothing
}

TEST(S3mReader, Refusals) {
    struct Case {
        const char* what;
        // Gets both the writer and the bytes already built from it. A case either patches the
        // bytes in place or changes the writer and must then rebuild the bytes itself, or the
        // change has no effect.
        void (*change)(S3mWriter*, std::vector<uint8_t>*);
        const char* refusal;
    };
    const Case cases[] = {
        {"not an S3M", [](S3mWriter*, std::vector<uint8_t>* b) { (*b)[44] = 'X'; }, "not an S3M"},
        {"header cut", [](S3mWriter*, std::vector<uint8_t>* b) { b->resize(80); }, "ends inside its header"},
        {"not a module", [](S3mWriter*, std::vector<uint8_t>* b) { (*b)[29] = 17; }, "not an S3M module's header (file type 17"},
        {"no sample format", [](S3mWriter*, std::vector<uint8_t>* b) { (*b)[42] = 0; }, "sample format 0)"},
        {"AdLib only",
         [](S3mWriter* w, std::vector<uint8_t>* b) {
             S3mWriterSample fm;
             fm.type = 3;
             // The second slot is of the sample type but holds no frames, so it does not count as
             // something playable and the module is still refused.
             w->samples = {fm, S3mWriterSample{}};
             w->pattern(0).cells = {{0, 0, s3m_note(4, 0), 1, -1, 0, 0}, {4, 1, s3m_note(4, 0), 1, -1, 0, 0}};
             *b = w->bytes();
         },
         "uses AdLib (FM) instruments only, which the album cannot play"},
        {"AdLib channels only",
         [](S3mWriter* w, std::vector<uint8_t>* b) {
             w->channels(0);
             w->channel_settings[0] = 16;
             w->channel_settings[1] = 17;
             *b = w->bytes();
         },
         "uses AdLib (FM) channels only"},
        {"no channels",
         [](S3mWriter* w, std::vector<uint8_t>* b) {
             w->channels(0);
             *b = w->bytes();
         },
         "has no channel that plays"},
        {"too many orders", [](S3mWriter*, std::vector<uint8_t>* b) { S3mWriter::put16(*b, 32, 257); }, "257 orders"},
        {"too many instruments", [](S3mWriter*, std::vector<uint8_t>* b) { S3mWriter::put16(*b, 34, 100); }, "100 instruments"},
        {"too many patterns", [](S3mWriter*, std::vector<uint8_t>* b) { S3mWriter::put16(*b, 36, 65535); }, "65535 patterns"},
        {"tables past the end", [](S3mWriter*, std::vector<uint8_t>* b) { S3mWriter::put16(*b, 32, 256); S3mWriter::put16(*b, 36, 100); b->resize(400); },
         "ends inside its order and pointer tables"},
    };
    // The last case asks for 96 + 256 + 2 + 200 = 554 bytes of header and tables. The built module
    // has only 288 bytes, so its resize to 400 adds zeros and still falls short. It also shows
    // that 256 orders pass the count check that refuses 257.
    for (const Case& c : cases) {
        S3mWriter w;
        w.samples.push_back(ramp(10));
        w.pattern(0).cells = {{0, 0, s3m_note(4, 0), 1, -1, 0, 0}};
        std::vector<uint8_t> b = w.bytes();
        c.change(&w, &b);
        Read r = read(b);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.refusal.find(c.refusal), std::string::npos) << c.what << ": " << r.refusal;
    }
}

TEST(S3mReader, ASampleRunningPastTheEndIsCut) {
    struct Case { bool bits16, stereo; size_t keep_bytes; uint32_t frames, right_frames; };
    const Case cases[] = {
        {false, false, 300, 300, 0},
        {true, false, 301, 150, 0},    // half a frame is no frame
        {false, true, 700, 500, 200},  // the right half cut: the left alone where it lacks
        {true, true, 400, 200, 0},     // the left half cut: nothing of the right
        {false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        S3mWriter w;
        S3mWriterSample s = ramp(500, c.bits16);
        s.stereo = c.stereo;
        // 0x0400 has an empty low byte, so it survives being stored in 8 bits, which 1000 would
        // not.
        if (c.stereo) s.right.assign(500, c.bits16 ? 1000 : 0x0400);
        w.samples.push_back(s);
        w.pattern(0);
        std::vector<uint8_t> b = w.bytes();
        // The sample's data is the last part of the file, so this cuts nothing else. sample_at was
        // filled by the bytes() call just above.
        b.resize(w.sample_at[0] + c.keep_bytes);
        Read r = read(b);
        ASSERT_TRUE(r.ok) << r.refusal;
        const ExtendedSample& got = r.m.samples[0];
        EXPECT_EQ(got.length, c.frames) << c.keep_bytes;
        EXPECT_EQ(got.data.size(), c.frames);
        EXPECT_TRUE(has_warning(r, "cut by the end of the file")) << c.keep_bytes;
        // The left half is stored whole before the right. With 700 bytes of 8-bit stereo, 500
        // frames of left and 200 of right remain: the first 200 values are averages and the rest
        // are the left side at full level, not halved.
        for (size_t k = 0; c.stereo && k < got.data.size(); ++k)
            ASSERT_EQ(got.data[k], k < c.right_frames ? (s.data[k] + s.right[k]) / 2 : s.data[k]) << c.keep_bytes << " " << k;
        for (size_t k = 0; k < got.data.size() && !c.stereo; ++k) ASSERT_EQ(got.data[k], s.data[k]);
    }
}

TEST(S3mReader, HugeClaimsAreReadWithinTheRealSize) {
    S3mWriter w;
    S3mWriterSample s = ramp(64);
    s.claimed_length = 0xFFFFFFFF;
    s.loop = true;
    s.loop_start = 8;
    s.loop_end = 0xFFFFFF00;
    w.samples.push_back(s);
    w.pattern(0);
    std::vector<uint8_t> b = w.bytes();
    Read r = read(b);
    ASSERT_TRUE(r.ok) << r.refusal;
    // An 8-bit frame takes at least one byte of the file, so the length can never exceed the
    // file's size, whatever the header claims.
    EXPECT_LE(r.m.samples[0].length, b.size());
    EXPECT_LE(r.m.samples[0].loop_end, r.m.samples[0].length);
    EXPECT_TRUE(has_warning(r, "sample 1 is cut"));

    // Parapointers past the end: the instrument and the pattern are named and left empty.
    S3mWriter v;
    v.samples.push_back(ramp(8));
    v.pattern(0).cells = {{0, 0, s3m_note(4, 0), 1, -1, 0, 0}};
    // The offsets patched below depend on there being exactly one order: the tables then start at
    // 96 + 1, with the instrument pointer first and the pattern pointer two bytes later. Pointers
    // count 16-byte units, so 0xFFFF points about a megabyte into a tiny file.
    v.orders = {0};
    b = v.bytes();
    S3mWriter::put16(b, 96 + 1, 0xFFFF);
    S3mWriter::put16(b, 96 + 3, 0xFFF0);
    r = read(b);
    ASSERT_TRUE(r.ok) << r.refusal;
    EXPECT_TRUE(has_warning(r, "instrument 1 lies past the end"));
    EXPECT_TRUE(has_warning(r, "pattern 0 is cut"));
    EXPECT_EQ(cell_at(r.m, 0, 0, 0), ExtendedCell{});
}

TEST(S3mReader, OrdersNamingMissingPatternsAreSkipped) {
    S3mWriter w;
    w.orders = {0, 5, 99, 254, 255};
    w.pattern(0);
    Read r = read(w.bytes());
    ASSERT_TRUE(r.ok);
    // Entries 5 and 99 are replaced rather than removed, so later entries keep their positions.
    // The 254 was a skip mark already and is not among the 2 entries warned about.
    EXPECT_EQ(r.m.orders, (std::vector<uint8_t>{0, EXTENDED_ORDER_SKIP, EXTENDED_ORDER_SKIP, EXTENDED_ORDER_SKIP,
                                                EXTENDED_ORDER_END}));
    EXPECT_TRUE(has_warning(r, "2 order entries"));
}

// Every cut of a whole module reads or is refused, and what reads stays within the bytes there are.
TEST(S3mReader, EveryCutOfAModuleReadsOrIsRefused) {
    S3mWriter w;
    w.pan_table = true;
    w.pan[0] = 0x24;
    // This sample comes last and fills 40 * 2 * 2 = 160 bytes, a multiple of 16, so the file ends
    // without padding. With 41 frames the last 12 bytes would be padding, and cuts there would
    // lose nothing and raise no warning, failing the check below.
    S3mWriterSample s16 = ramp(40, true);
    s16.stereo = true;
    s16.right = s16.data;
    w.samples = {ramp(30), s16};
    w.orders = {0, 1};
    w.pattern(0).cells = {{0, 0, s3m_note(4, 0), 1, 40, s3m_command('A'), 3}, {10, 2, 254, 0, -1, 0, 0}};
    w.pattern(1).cells = {{63, 3, s3m_note(5, 5), 2, -1, s3m_command('C'), 0}};
    const std::vector<uint8_t> whole = w.bytes();
    const Read full = read(whole);
    ASSERT_TRUE(full.ok);
    // The whole module must read without warnings, so that a warning in the loop can only come
    // from the cut.
    EXPECT_TRUE(full.warnings.empty());
    for (size_t n = 0; n < whole.size(); ++n) {
        const Read r = read(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)));
        if (!r.ok) {
            EXPECT_FALSE(r.refusal.empty()) << n;
            continue;
        }
        EXPECT_FALSE(r.warnings.empty()) << "a cut at " << n << " went unnoticed";
        for (const ExtendedSample& s : r.m.samples) {
            EXPECT_EQ(s.data.size(), s.length);
            EXPECT_LE(s.loop_end, s.length);
        }
    }
}

}  // namespace

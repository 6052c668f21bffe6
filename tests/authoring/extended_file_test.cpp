// extended_file_test.cpp -- the stored form of extended modules: written by extended_write and
// loaded through module_read_file into Module::extended, field for field; album and classic
// modules loaded beside it as before; cut and hostile stored forms never read out of bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "authoring/extended_writer.h"
#include "authoring/module_writer.h"
#include "authoring/s3m_module.h"
#include "music/extended_file.h"
#include "music/extended_module.h"
#include "music/module.h"
#include "tests/authoring/s3m_writer.h"
#include "tests/support/test_files.h"

namespace {

// Every check is an EXPECT, so one run reports all the differing fields of an envelope. The what
// text carries the instrument number and the envelope kind into each failure message.
void expect_envelope_eq(const ExtendedEnvelope& a, const ExtendedEnvelope& b, const std::string& what) {
    EXPECT_EQ(a.on, b.on) << what;
    EXPECT_EQ(a.loop, b.loop) << what;
    EXPECT_EQ(a.sustain, b.sustain) << what;
    EXPECT_EQ(a.carry, b.carry) << what;
    EXPECT_EQ(a.filter, b.filter) << what;
    EXPECT_EQ(a.count, b.count) << what;
    EXPECT_EQ(a.loop_start, b.loop_start) << what;
    EXPECT_EQ(a.loop_end, b.loop_end) << what;
    EXPECT_EQ(a.sustain_start, b.sustain_start) << what;
    EXPECT_EQ(a.sustain_end, b.sustain_end) << what;
    // Only the first a.count points are compared. Entries past the count carry no meaning and may
    // differ after loading. If the counts differ, that has already been reported above and the
    // loop still runs by a's count.
    for (int k = 0; k < a.count; ++k) {
        EXPECT_EQ(a.ticks[k], b.ticks[k]) << what << " point " << k;
        EXPECT_EQ(a.values[k], b.values[k]) << what << " point " << k;
    }
}

// Takes the module that was written as a and the one that was loaded as b. A new field of the
// stored form needs a line here as well as a value in full_module, or its loss goes unnoticed.
void expect_module_eq(const ExtendedModule& a, const ExtendedModule& b) {
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.initial_speed, b.initial_speed);
    EXPECT_EQ(a.initial_tempo, b.initial_tempo);
    EXPECT_EQ(a.global_volume, b.global_volume);
    EXPECT_EQ(a.mix_volume, b.mix_volume);
    EXPECT_EQ(a.linear_slides, b.linear_slides);
    EXPECT_EQ(a.instruments, b.instruments);
    EXPECT_EQ(a.old_effects, b.old_effects);
    EXPECT_EQ(a.compatible_gxx, b.compatible_gxx);
    EXPECT_EQ(a.fast_volume_slides, b.fast_volume_slides);
    EXPECT_EQ(a.amiga_limits, b.amiga_limits);
    EXPECT_EQ(a.stereo, b.stereo);
    EXPECT_EQ(a.restart, b.restart);
    // Walks all channel slots, not just a.channels of them, so the slots past the used ones must
    // also come back with the values they had before writing.
    for (int c = 0; c < EXTENDED_CHANNELS_MAX; ++c) {
        EXPECT_EQ(a.channel_pan[c], b.channel_pan[c]) << c;
        EXPECT_EQ(a.channel_volume[c], b.channel_volume[c]) << c;
        EXPECT_EQ(a.channel_muted[c], b.channel_muted[c]) << c;
        EXPECT_EQ(a.channel_surround[c], b.channel_surround[c]) << c;
    }
    EXPECT_EQ(a.orders, b.orders);
    // The list sizes are ASSERTs because the loops below index b by a's size. A failing ASSERT
    // leaves only this function; the calling test carries on after it.
    ASSERT_EQ(a.patterns.size(), b.patterns.size());
    for (size_t p = 0; p < a.patterns.size(); ++p) {
        EXPECT_EQ(a.patterns[p].rows, b.patterns[p].rows) << p;
        // Compares the packed bytes themselves, so the stored form has to carry a pattern
        // unchanged. Unpacking it and packing it again in another way would fail here.
        EXPECT_EQ(a.patterns[p].packed, b.patterns[p].packed) << p;
    }
    ASSERT_EQ(a.instruments_list.size(), b.instruments_list.size());
    for (size_t i = 0; i < a.instruments_list.size(); ++i) {
        const ExtendedInstrument& x = a.instruments_list[i];
        const ExtendedInstrument& y = b.instruments_list[i];
        const std::string what = "instrument " + std::to_string(i);
        EXPECT_EQ(x.name, y.name) << what;
        // The two note tables are compared whole, so a failure names the instrument but not the
        // note.
        EXPECT_EQ(0, std::memcmp(x.sample_of, y.sample_of, sizeof x.sample_of)) << what;
        EXPECT_EQ(0, std::memcmp(x.note_of, y.note_of, sizeof x.note_of)) << what;
        expect_envelope_eq(x.volume, y.volume, what + " volume");
        expect_envelope_eq(x.panning, y.panning, what + " panning");
        expect_envelope_eq(x.pitch, y.pitch, what + " pitch");
        EXPECT_EQ(x.fadeout, y.fadeout) << what;
        EXPECT_EQ(x.vibrato_type, y.vibrato_type) << what;
        EXPECT_EQ(x.vibrato_sweep, y.vibrato_sweep) << what;
        EXPECT_EQ(x.vibrato_depth, y.vibrato_depth) << what;
        EXPECT_EQ(x.vibrato_rate, y.vibrato_rate) << what;
        EXPECT_EQ(x.global_volume, y.global_volume) << what;
        EXPECT_EQ(x.default_pan, y.default_pan) << what;
        EXPECT_EQ(x.pitch_pan_separation, y.pitch_pan_separation) << what;
        EXPECT_EQ(x.pitch_pan_center, y.pitch_pan_center) << what;
        EXPECT_EQ(x.random_volume, y.random_volume) << what;
        EXPECT_EQ(x.random_pan, y.random_pan) << what;
        EXPECT_EQ(x.new_note, y.new_note) << what;
        EXPECT_EQ(x.duplicate_check, y.duplicate_check) << what;
        EXPECT_EQ(x.duplicate_action, y.duplicate_action) << what;
        EXPECT_EQ(x.filter_cutoff, y.filter_cutoff) << what;
        EXPECT_EQ(x.filter_resonance, y.filter_resonance) << what;
    }
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < a.samples.size(); ++i) {
        const ExtendedSample& x = a.samples[i];
        const ExtendedSample& y = b.samples[i];
        const std::string what = "sample " + std::to_string(i);
        EXPECT_EQ(x.name, y.name) << what;
        EXPECT_EQ(x.flags, y.flags) << what;
        EXPECT_EQ(x.length, y.length) << what;
        EXPECT_EQ(x.loop_start, y.loop_start) << what;
        EXPECT_EQ(x.loop_end, y.loop_end) << what;
        EXPECT_EQ(x.sustain_start, y.sustain_start) << what;
        EXPECT_EQ(x.sustain_end, y.sustain_end) << what;
        EXPECT_EQ(x.c5_speed, y.c5_speed) << what;
        EXPECT_EQ(x.relative_note, y.relative_note) << what;
        EXPECT_EQ(x.finetune, y.finetune) << what;
        EXPECT_EQ(x.volume, y.volume) << what;
        EXPECT_EQ(x.global_volume, y.global_volume) << what;
        EXPECT_EQ(x.pan, y.pan) << what;
        EXPECT_EQ(x.vibrato_type, y.vibrato_type) << what;
        EXPECT_EQ(x.vibrato_sweep, y.vibrato_sweep) << what;
        EXPECT_EQ(x.vibrato_depth, y.vibrato_depth) << what;
        EXPECT_EQ(x.vibrato_rate, y.vibrato_rate) << what;
        // Demands exact frames, so this comparison suits only modules whose samples were stored
        // raw. A lossy Vorbis block would fail it.
        EXPECT_EQ(x.data, y.data) << what;
    }
}

// A module with every field away from its default: instruments with envelopes, samples of every
// flag, patterns of several lengths.
ExtendedModule full_module() {
    // Values here must be ones the reader accepts as they are. A value it brings into range on
    // loading, as it does with a loop end past the sample, would come back changed and fail the
    // round trip.
    ExtendedModule m;
    m.format = EXTENDED_IT;
    m.title = "Stones of the Harbour";
    m.channels = 5;
    m.initial_speed = 3;
    m.initial_tempo = 140;
    m.global_volume = 100;
    m.mix_volume = 90;
    m.linear_slides = true;
    m.instruments = true;
    m.old_effects = true;
    m.compatible_gxx = true;
    m.fast_volume_slides = true;
    m.amiga_limits = true;
    m.stereo = false;
    m.restart = 2;
    for (int c = 0; c < m.channels; ++c) {
        m.channel_pan[c] = uint8_t(c * 16);
        m.channel_volume[c] = uint8_t(64 - c);
        // Muted and surround sit on different channels, 3 and 1, so a reader that swaps the two
        // flags or shifts them by a channel is caught.
        m.channel_muted[c] = c == 3;
        m.channel_surround[c] = c == 1;
    }
    // The skip and end marks stand among real pattern numbers, and they must come back as entries
    // of the list. The numbers 0, 2 and 1 each name one of the three patterns built below.
    m.orders = {0, 2, EXTENDED_ORDER_SKIP, 1, EXTENDED_ORDER_END};
    for (int rows : {64, 1, 256}) {
        std::vector<ExtendedCell> cells(size_t(rows) * m.channels);
        // A step of 7 shares no factor with the 5 channels, so the filled cells move across all of
        // them: cell 0 is channel 0, cell 7 is row 1 channel 2, cell 14 is row 2 channel 4. The
        // one-row pattern has 5 cells, so only its first is filled. The last field wraps past 255,
        // so cell 259 gets 3.
        for (size_t k = 0; k < cells.size(); k += 7)
            cells[k] = ExtendedCell{uint8_t(1 + k % 120), uint8_t(1 + k % 3), VOLCMD_PANNING, uint8_t(k % 65),
                                    uint8_t(k % 27), uint8_t(k)};
        m.patterns.push_back(extended_pattern_pack(cells, rows, m.channels));
    }
    for (int i = 0; i < 2; ++i) {
        ExtendedInstrument in;
        in.name = "instrument " + std::to_string(i);
        for (int k = 0; k < EXTENDED_NOTES; ++k) {
            // Sample numbers run from 1 to 3, one for each of the three samples below. Adding i
            // shifts the second table by one, so mixed-up instruments do not compare equal.
            in.sample_of[k] = uint8_t(1 + (k + i) % 3);
            // Notes are stored from 1 and shifted up by 12: entry 0 holds 13, entry 107 holds 120
            // and entry 108 wraps round to 1.
            in.note_of[k] = uint8_t(1 + (k + 12) % 120);
        }
        // All three envelopes get the same points. Only the filter flag tells the pitch envelope
        // from the others, while loop and carry swap between the two instruments, so each is seen
        // both on and off.
        for (ExtendedEnvelope* e : {&in.volume, &in.panning, &in.pitch}) {
            e->on = true;
            e->loop = i == 0;
            e->sustain = true;
            e->carry = i == 1;
            e->filter = e == &in.pitch;
            // The first instrument has 3 points and the second 25. The loop and sustain indexes
            // below stay at 2 or less, which is the last point of the shorter envelope.
            e->count = uint8_t(3 + i * 22);
            e->loop_start = 1;
            e->loop_end = 2;
            e->sustain_start = 0;
            e->sustain_end = 1;
            for (int k = 0; k < e->count; ++k) {
                // Ticks rise by 10 a point: 0, 10, 20 for the first instrument, and 1, 11 up to
                // 241 for the second. Values run from -32 up to 16 at point 24, so the sign has to
                // survive storage.
                e->ticks[k] = uint16_t(k * 10 + i);
                e->values[k] = int8_t(k * 2 - 32);
            }
        }
        in.fadeout = uint16_t(1024 - i);
        in.vibrato_type = 1;
        in.vibrato_sweep = 2;
        in.vibrato_depth = 3;
        in.vibrato_rate = 4;
        in.global_volume = 120;
        // One instrument has -1 and the other a real position, so a field read back without its
        // sign shows up.
        in.default_pan = int16_t(i ? 40 : -1);
        in.pitch_pan_separation = 0xF8;
        in.pitch_pan_center = 48;
        in.random_volume = 10;
        in.random_pan = 20;
        in.new_note = NNA_FADE;
        in.duplicate_check = DCT_SAMPLE;
        in.duplicate_action = 2;
        // Sets the top bit together with the value 100, giving 228, so all eight bits of the byte
        // have to be kept.
        in.filter_cutoff = 0x80 | 100;
        in.filter_resonance = 50;
        m.instruments_list.push_back(in);
    }
    // The flags are spread over three samples, so that each loop kind is seen alone. The last
    // sample has none and is also the empty one.
    const uint8_t flags[3] = {SAMPLE_16BIT | SAMPLE_LOOP | SAMPLE_PINGPONG, SAMPLE_SUSTAIN | SAMPLE_SUSTAIN_PINGPONG | SAMPLE_STEREO, 0};
    for (int i = 0; i < 3; ++i) {
        ExtendedSample s;
        s.name = "sample " + std::to_string(i);
        s.flags = flags[i];
        s.length = i == 2 ? 0 : uint32_t(1000 + i * 333);
        // Values wrap through the whole 16-bit range: in the first sample frame 250 is 32750 and
        // frame 251 is 32881, which becomes -32655. Most have a low byte other than zero, so these
        // samples need two bytes a frame.
        for (uint32_t k = 0; k < s.length; ++k) s.data.push_back(int16_t(k * 131 + i));
        if (flags[i] & SAMPLE_LOOP) {
            s.loop_start = 100;
            s.loop_end = 900;
        }
        if (flags[i] & SAMPLE_SUSTAIN) {
            s.sustain_start = 5;
            // The sustain loop ends exactly at the length. An end is the frame after the last one
            // played, so this is the largest end that must be left alone.
            s.sustain_end = s.length;
        }
        s.c5_speed = uint32_t(22050 + i);
        s.relative_note = int8_t(-12 + i);
        s.finetune = int8_t(-100 + i);
        s.volume = uint8_t(60 + i);
        s.global_volume = uint8_t(50 + i);
        s.pan = int16_t(i == 1 ? -1 : 200);
        s.vibrato_type = 3;
        s.vibrato_sweep = 4;
        s.vibrato_depth = 5;
        s.vibrato_rate = 6;
        m.samples.push_back(s);
    }
    return m;
}

// Samples are stored raw unless vorbis is asked for, which lets the tests compare loaded frames
// for equality.
std::vector<uint8_t> file_of(const ExtendedModule& m, bool vorbis = false) {
    ExtendedWriteOptions o;
    o.vorbis = vorbis;
    return extended_write(m, o);
}

// Goes through a real file, since module_read_file takes a path. Each call overwrites the same
// name in dir, so a test can load several forms one after another into one Module.
int load(const std::vector<uint8_t>& bytes, Module* module, const ScratchDir& dir) {
    write_file(dir.file("m.mdsq"), std::string(bytes.begin(), bytes.end()));
    return module_read_file(module, dir.file("m.mdsq").c_str());
}

TEST(ExtendedFile, RoundTripsEveryField) {
    ScratchDir dir;
    Module module;
    // The buffers are taken before the first load and released at the end of the test. The same
    // pair brackets every Module in these tests.
    module_buffers_take(&module);
    const ExtendedModule m = full_module();
    const std::vector<uint8_t> bytes = file_of(m);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "END");
    ASSERT_EQ(load(bytes, &module, dir), MODULE_LOADED);
    // An ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(module.extended, nullptr);
    expect_module_eq(m, *module.extended);
    // The header holds only the start of the title; the full 21 characters are in module.extended
    // and were compared above.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(module.header)), "Stones of the Harb");  // the title's first 18 bytes
    EXPECT_FALSE(module.classic);
    module_buffers_release(&module);
}

// The least each record can take: an empty sample last, an instrument without envelope points.
TEST(ExtendedFile, TheSmallestRecordsRoundTrip) {
    ExtendedModule m;
    m.channels = 1;
    m.instruments_list.resize(1);
    for (int k = 0; k < EXTENDED_NOTES; ++k) m.instruments_list[0].note_of[k] = uint8_t(k + 1);  // 0 loads as itself
    m.samples.resize(1);
    // A volume of 0 is a real value and must not be taken for a missing one and replaced by a
    // default.
    m.samples[0].volume = 0;
    const std::vector<uint8_t> bytes = file_of(m);
    ExtendedModule back;
    ExtendedFileError error;
    // extended_file_read starts after the 4-byte marker, hence the + 4 and - 4. module_read_file
    // is given the whole file with the marker in place.
    ASSERT_EQ(extended_file_read(bytes.data() + 4, bytes.size() - 4, &back, &error), EXTENDED_FILE_LOADED);
    expect_module_eq(m, back);
}

// After the marker, album and classic modules load as before and leave no extended module; one
// loaded after an extended module replaces it.
TEST(ExtendedFile, AlbumAndClassicModulesLoadBesideIt) {
    ScratchDir dir;
    ModuleWriter album;
    album.title = "album";
    album.samples[0] = writer_raw_sample(50, [](size_t k) { return k * 3; });
    album.pattern(0);
    album.cell(0, 0, 0, 1, 428, 0xC, 0x20);
    // The copy differs from the album module only in the last three tag bytes, so the tag alone
    // decides which way the loader takes it.
    ModuleWriter classic = album;
    classic.tag[1] = 'c';
    classic.tag[2] = 'l';
    classic.tag[3] = 's';
    // Looping over pointers rather than copies lets the check below tell which of the two is being
    // loaded, by w == &classic.
    for (const ModuleWriter* w : {&album, &classic}) {
        // Both end up holding the same file, but after has held an extended module first. Anything
        // left over from that load would show as a difference from plain.
        Module plain, after;
        module_buffers_take(&plain);
        module_buffers_take(&after);
        ASSERT_EQ(load(w->bytes(), &plain, dir), MODULE_LOADED);
        ASSERT_EQ(load(file_of(full_module()), &after, dir), MODULE_LOADED);
        ASSERT_NE(after.extended, nullptr);
        ASSERT_EQ(load(w->bytes(), &after, dir), MODULE_LOADED);
        EXPECT_EQ(plain.extended, nullptr);
        EXPECT_EQ(after.extended, nullptr);
        EXPECT_EQ(0, std::memcmp(plain.header, after.header, MODULE_HEADER_SIZE));
        EXPECT_EQ(plain.classic, w == &classic);
        EXPECT_EQ(after.classic, plain.classic);
        // The 50 values written, at two bytes each, make the 100 bytes compared.
        EXPECT_EQ(0, std::memcmp(plain.samples[0], after.samples[0], 100));
        EXPECT_EQ(0, std::memcmp(plain.patterns[0], after.patterns[0], MODULE_PATTERN_BYTES));
        module_buffers_release(&plain);
        module_buffers_release(&after);
    }
}

// Every cut of the stored form is not loaded (and leaves no extended module); nothing is read past it.
TEST(ExtendedFile, EveryCutIsRefused) {
    const std::vector<uint8_t> whole = file_of(full_module());
    ExtendedModule m;
    ExtendedFileError error;
    ASSERT_EQ(extended_file_read(whole.data() + 4, whole.size() - 4, &m, &error), EXTENDED_FILE_LOADED);
    // Starts at 4, where nothing follows the marker, and ends one byte short of the whole file.
    for (size_t n = 4; n < whole.size(); ++n) {
        // Each cut gets a vector of its own with exactly that many bytes. Passing a shorter size
        // over the whole buffer would hide a read past the end, as the bytes there would still be
        // valid memory.
        const std::vector<uint8_t> cut(whole.begin() + 4, whole.begin() + long(n));
        ASSERT_EQ(extended_file_read(cut.data(), cut.size(), &m, &error), EXTENDED_FILE_BROKEN) << n;
    }
    ScratchDir dir;
    Module module;
    module_buffers_take(&module);
    // The whole file is loaded first so that module.extended is set. The null check after the cut
    // then shows that a failed load clears the earlier module.
    ASSERT_EQ(load(whole, &module, dir), MODULE_LOADED);
    EXPECT_EQ(load(std::vector<uint8_t>(whole.begin(), whole.end() - 1), &module, dir), MODULE_NOT_LOADED);
    EXPECT_EQ(module.extended, nullptr);
    module_buffers_release(&module);
}

// Hostile fields: counts and lengths beyond the bytes, out-of-range values kept inside what the
// player can take.
TEST(ExtendedFile, HostileFieldsAreBoundedOrRefused) {
    ExtendedModule small;
    small.channels = 2;
    small.orders = {0};
    // 128 cells are 64 rows of 2 channels.
    small.patterns.push_back(extended_pattern_pack(std::vector<ExtendedCell>(128), 64, 2));
    ExtendedSample s;
    s.length = 100;
    // The value 7 is not a multiple of 256, so the sample is stored at two bytes a frame and its
    // block holds 200 bytes.
    s.data.assign(100, 7);
    s.flags = SAMPLE_LOOP;
    s.loop_start = 10;
    s.loop_end = 60;
    small.samples.push_back(s);
    const std::vector<uint8_t> base = file_of(small);
    // Offsets in the file: the marker 4, magic 4, version 2, format, channels, four bytes, flags 2,
    // restart 2, the title.
    const size_t version_at = 8, format_at = 10, channels_at = 11, title_at = 20;
    // These offsets hold only for the module above. An empty title takes its length byte and each
    // of the 2 channels 3 bytes, so the orders start at 27, the patterns at 30 and the pattern's
    // byte count at 34. A name, an instrument or another order added to small moves everything
    // after it.
    const size_t orders_at = title_at + 1 + 2 * 3;
    const size_t patterns_at = orders_at + 2 + 1;
    const size_t pattern_bytes_at = patterns_at + 2 + 2;
    const size_t pattern_end = pattern_bytes_at + 4 + small.patterns[0].packed.size();
    const size_t sample_at = pattern_end + 2 + 2;  // no instruments, the sample count
    const size_t length_at = sample_at + 1 + 1;    // empty name, flags
    // The loop end is the third of the six 32-bit fields that start with the length.
    const size_t loop_end_at = length_at + 8;
    const size_t block_bytes_at = length_at + 6 * 4 + 10 + 1;  // six fields, ten bytes, the block type
    // Writes the low byte first, as the stored form has it: 5000 becomes 88 13 00 00 in hex. Bytes
    // are replaced in place and never inserted, so the offsets stay valid after a change.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    auto put16 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        ExtendedFileStatus result;
        // The loop end expected after loading, looked at only when the result is
        // EXTENDED_FILE_LOADED. 0 means the loop flag must be gone as well.
        uint32_t loop_end = 0;
    };
    // Each case makes one change to a good file. Broken structure is refused, while a bad loop is
    // mended: an end of 5000 is brought back to 100, and an end of 10, equal to the start, drops
    // the loop. A length of 101 needs 202 bytes where the block has 200. Sizes of 0xFFFFFFFF would
    // wrap if added to a position in 32 bits.
    const Case cases[] = {
        {"as written", [](std::vector<uint8_t>&) {}, EXTENDED_FILE_LOADED, 60},
        {"no channels", [&](std::vector<uint8_t>& b) { b[channels_at] = 0; }, EXTENDED_FILE_BROKEN},
        {"65 channels", [&](std::vector<uint8_t>& b) { b[channels_at] = 65; }, EXTENDED_FILE_BROKEN},
        {"a newer version", [&](std::vector<uint8_t>& b) { b[version_at] = 2; }, EXTENDED_FILE_BROKEN},
        {"an unknown format", [&](std::vector<uint8_t>& b) { b[format_at] = 9; }, EXTENDED_FILE_BROKEN},
        {"65535 orders", [&](std::vector<uint8_t>& b) { put16(b, orders_at, 65535); }, EXTENDED_FILE_BROKEN},
        {"65535 patterns", [&](std::vector<uint8_t>& b) { put16(b, patterns_at, 65535); }, EXTENDED_FILE_BROKEN},
        {"a pattern of 0 rows", [&](std::vector<uint8_t>& b) { put16(b, patterns_at + 2, 0); }, EXTENDED_FILE_BROKEN},
        {"a pattern of 4 GB", [&](std::vector<uint8_t>& b) { put32(b, pattern_bytes_at, 0xFFFFFFFF); }, EXTENDED_FILE_BROKEN},
        {"255 instruments", [&](std::vector<uint8_t>& b) { put16(b, pattern_end, 255); }, EXTENDED_FILE_BROKEN},
        {"255 samples", [&](std::vector<uint8_t>& b) { put16(b, pattern_end + 2, 255); }, EXTENDED_FILE_BROKEN},
        {"a sample of 4 G frames", [&](std::vector<uint8_t>& b) { put32(b, length_at, 0xFFFFFFFF); }, EXTENDED_FILE_BROKEN},
        {"a raw block shorter than the sample", [&](std::vector<uint8_t>& b) { put32(b, length_at, 101); }, EXTENDED_FILE_BROKEN},
        {"a block of 4 GB", [&](std::vector<uint8_t>& b) { put32(b, block_bytes_at, 0xFFFFFFFF); }, EXTENDED_FILE_BROKEN},
        {"an unknown block", [&](std::vector<uint8_t>& b) { b[block_bytes_at - 1] = 7; }, EXTENDED_FILE_BROKEN},
        {"a Vorbis block that is not one", [&](std::vector<uint8_t>& b) { b[block_bytes_at - 1] = 1; }, EXTENDED_FILE_BAD_VORBIS},
        {"a loop past the end", [&](std::vector<uint8_t>& b) { put32(b, loop_end_at, 5000); }, EXTENDED_FILE_LOADED, 100},
        {"a loop of nothing", [&](std::vector<uint8_t>& b) { put32(b, loop_end_at, 10); }, EXTENDED_FILE_LOADED, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = base;
        c.change(b);
        ExtendedModule m;
        ExtendedFileError error;
        const ExtendedFileStatus result = extended_file_read(b.data() + 4, b.size() - 4, &m, &error);
        EXPECT_EQ(result, c.result) << c.what;
        if (result != EXTENDED_FILE_LOADED) continue;
        ASSERT_EQ(m.samples.size(), 1u);
        // Mending the loop must leave the frames as they were.
        EXPECT_EQ(m.samples[0].data, std::vector<int16_t>(100, 7)) << c.what;
        EXPECT_EQ(m.samples[0].loop_end, c.loop_end) << c.what;
        EXPECT_EQ(bool(m.samples[0].flags & SAMPLE_LOOP), c.loop_end != 0) << c.what;
    }

    // Through the module loader: the sample whose Vorbis block does not open is named.
    std::vector<uint8_t> b = base;
    // The block still holds the raw frames, now marked as Vorbis, so its size fits the file and
    // only the decoder can refuse it.
    b[block_bytes_at - 1] = EXTENDED_BLOCK_VORBIS;
    ScratchDir dir;
    Module module;
    module_buffers_take(&module);
    EXPECT_EQ(load(b, &module, dir), MODULE_BAD_VORBIS);
    EXPECT_LT(module.error.vorbis_code, 0);
    // Samples are counted from 0 here, so this is the first and only one.
    EXPECT_EQ(module.error.sample, 0);
    EXPECT_EQ(module.extended, nullptr);
    module_buffers_release(&module);
}

// A sample of 8-bit values is stored in a byte a frame, one with any other value in two.
TEST(ExtendedFile, EightBitSamplesAreStoredInAByteAFrame) {
    ExtendedModule m;
    m.channels = 1;
    ExtendedSample eight, sixteen;
    // Values are multiples of 256, so the low byte is zero and the high byte holds everything: k =
    // 20 gives 140, which is -116 as a signed byte and -29696 as a frame.
    for (int k = 0; k < 1000; ++k) eight.data.push_back(int16_t(int8_t(k * 7) * 256));
    eight.length = 1000;
    sixteen = eight;
    // A single frame with a low byte other than zero, here the last, moves the whole sample to two
    // bytes a frame.
    sixteen.data[999] = 1;
    for (const ExtendedSample& s : {eight, sixteen}) {
        m.samples = {s};
        const std::vector<uint8_t> bytes = file_of(m);
        ExtendedModule back;
        ExtendedFileError error;
        std::vector<ExtendedFileBlock> blocks;
        ASSERT_EQ(extended_file_read(bytes.data() + 4, bytes.size() - 4, &back, &error, &blocks), EXTENDED_FILE_LOADED);
        // Tells the two samples apart by the frame that was changed: 20736 in the first, 1 in the
        // second.
        const bool bytes8 = s.data[999] == eight.data[999];
        EXPECT_EQ(blocks[0].type, bytes8 ? EXTENDED_BLOCK_RAW8 : EXTENDED_BLOCK_RAW);
        EXPECT_EQ(blocks[0].bytes, bytes8 ? 1000u : 2000u);
        EXPECT_EQ(back.samples[0].data, s.data);
        // A block of another size than the sample's frames is refused.
        std::vector<uint8_t> cut = bytes;
        // The sample's block is the last thing in the file, so dropping a byte and lowering the
        // stored size by one keeps the two in step. The refusal then comes from the size not
        // matching the 1000 frames, not from running out of bytes.
        cut.pop_back();
        const size_t size_at = bytes.size() - blocks[0].bytes - 4;
        // Only the low two of the four size bytes need writing, as 999 and 1999 both fit in them
        // and the upper two are already zero.
        cut[size_at] = uint8_t(blocks[0].bytes - 1);
        cut[size_at + 1] = uint8_t((blocks[0].bytes - 1) >> 8);
        EXPECT_EQ(extended_file_read(cut.data() + 4, cut.size() - 4, &back, &error), EXTENDED_FILE_BROKEN);
    }
}

#if !TARVIK_NO_VORBIS_ENCODER
// Built unless TARVIK_NO_VORBIS_ENCODER is defined as something other than 0, since it needs
// extended_write to encode.
TEST(ExtendedFile, VorbisWhereSmallerDecodesCloseToTheSample) {
    ExtendedModule m;
    m.channels = 1;
    m.orders = {0};
    m.patterns.push_back(extended_pattern_pack(std::vector<ExtendedCell>(64), 64, 1));
    ExtendedSample tone, click;
    tone.length = 44100;
    for (uint32_t k = 0; k < tone.length; ++k) tone.data.push_back(int16_t(12000 * std::sin(k * 0.05)));
    click.length = 3;
    click.data = {1000, -1000, 0};  // no stream is smaller than 6 bytes
    // One sample that Vorbis makes smaller and one it cannot, so the choice is seen to be made for
    // each sample and not for the module. The 3 frames of the click take just 6 bytes raw.
    m.samples = {tone, click};
    ExtendedWriteOptions o;
    o.vorbis = true;
    ExtendedWriteReport report;
    const std::vector<uint8_t> bytes = extended_write(m, o, &report);
    EXPECT_EQ(report.vorbis_samples, 1);
    EXPECT_EQ(report.raw_samples, 1);
    // Raw, the tone alone would take 88200 bytes; the whole file has to stay below 44100.
    EXPECT_LT(bytes.size(), tone.length);  // under a quarter of the raw 16-bit frames
    ExtendedModule back;
    ExtendedFileError error;
    std::vector<ExtendedFileBlock> blocks;
    ASSERT_EQ(extended_file_read(bytes.data() + 4, bytes.size() - 4, &back, &error, &blocks), EXTENDED_FILE_LOADED);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].type, EXTENDED_BLOCK_VORBIS);
    EXPECT_EQ(blocks[1].type, EXTENDED_BLOCK_RAW);
    // The decoded values may differ a little but the number of frames may not, as the loop below
    // indexes both by tone.length.
    ASSERT_EQ(back.samples[0].data.size(), tone.length);
    double signal = 0, noise = 0;
    for (uint32_t k = 0; k < tone.length; ++k) {
        // Summed as double, because the total over 44100 frames is in the millions of millions and
        // would overflow 32 bits.
        signal += double(tone.data[k]) * tone.data[k];
        const double d = double(back.samples[0].data[k]) - tone.data[k];
        noise += d * d;
    }
    // Above 30 dB the error has less than a thousandth of the tone's energy: about 268 root mean
    // square against 8485 for this sine. An exact decode makes the ratio infinite, which passes
    // too.
    EXPECT_GT(10 * std::log10(signal / noise), 30.0);  // dB
    EXPECT_EQ(back.samples[1].data, click.data);
}
#endif

// The S3M reader's module survives the stored form as read.
TEST(ExtendedFile, AnS3mModuleRoundTrips) {
    S3mWriter w;
    S3mWriterSample s;
    s.bits16 = true;
    for (int k = 0; k < 500; ++k) s.data.push_back(int16_t(k * 100 - 25000));
    s.loop = true;
    s.loop_start = 100;
    s.loop_end = 400;
    w.samples.push_back(s);
    w.pattern(0).cells = {{0, 0, s3m_note(4, 0), 1, 30, s3m_command('A'), 4}, {5, 3, 254, 0, -1, 0, 0}};
    ExtendedModule m;
    std::vector<std::string> warnings;
    std::string refusal;
    // The expected module is what s3m_read made of the bytes, so this test judges the stored form
    // and not how well the S3M was read.
    ASSERT_TRUE(s3m_read(w.bytes(), &m, &warnings, &refusal)) << refusal;
    ScratchDir dir;
    Module module;
    module_buffers_take(&module);
    // Stored without Vorbis, so the 16-bit frames must come back exactly.
    ASSERT_EQ(load(file_of(m), &module, dir), MODULE_LOADED);
    ASSERT_NE(module.extended, nullptr);
    expect_module_eq(m, *module.extended);
    module_buffers_release(&module);
}

}  // namespace

// classic_reader_test.cpp -- what the classic reader makes of the files of the family as they come
// from archives and disk rips: bytes after the samples, files cut short, tags it does not know,
// 15-sample modules the references play, samples stored as 4-bit ADPCM, and files it must still
// refuse. Each case is a small module made here; where the case plays, `tarvik convert` and
// `tarvik render` of it are held against openmpt123 playing the same file (skipped without it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "authoring/classic_module.h"
#include "authoring/module_convert.h"
#include "tests/music/module_writer.h"
#include "tests/support/run_tarvik.h"
#include "tests/support/similarity.h"

namespace {

void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    write_file(path, std::string(b.begin(), b.end()));
}

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A looped sine of `bytes` bytes per cycle, `cycles` cycles long.
WriterSample looped_sine(int bytes, int cycles, uint8_t volume) {
    WriterSample s = writer_raw_sample(uint16_t(bytes * cycles / 2), [&](size_t k) {
        return int(std::lround(90 * std::sin(2 * M_PI * double(k % size_t(bytes)) / bytes)));
    });
    s.loop_length_words = s.length_words;
    s.volume = volume;
    return s;
}

// A short song of one pattern: two looped sines, a tune in two channels, a volume change.
ModuleWriter reader_song() {
    ModuleWriter w;
    w.title = "reader";
    w.samples[0] = looped_sine(32, 16, 64);
    w.samples[0].name = "sine";
    w.samples[1] = looped_sine(20, 24, 48);
    w.samples[1].name = "bright";
    const int tune[] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (int k = 0; k < 16; ++k) {
        w.cell(0, k * 4, 0, 1, tune[k % 8], 0, 0);
        if (k % 2 == 0) w.cell(0, k * 4, 1, 2, tune[(k + 3) % 8] * 2, 0xC, 40);
    }
    w.cell(0, 40, 0, 0, 0, 0xC, 20);
    return w;
}

// The song as a classic file: 31 samples under `tag`, or 15 samples without one.
std::vector<uint8_t> classic_file(const ModuleWriter& w, const char* tag) {
    return module_writer_classic_bytes(w, tag == nullptr ? "" : tag, tag == nullptr ? 15 : 31);
}

// Where the samples start in a classic file from module_writer_classic_bytes.
size_t samples_at(const ModuleWriter& w, const std::vector<uint8_t>& b, int samples) {
    size_t bytes = 0;
    for (int i = 0; i < samples; ++i) bytes += size_t(w.samples[i].length_words) * 2;
    return b.size() - bytes;
}

// 4-bit ADPCM of `data` with `table`: each byte two indices into the table (the low nibble
// first), each picking the delta that brings the running value nearest the next byte.
// `decoded` gets what a decoder makes of it.
std::vector<uint8_t> adpcm_encode(const std::vector<uint8_t>& data, const int8_t table[16], std::vector<int8_t>* decoded) {
    std::vector<uint8_t> out(data.size() / 2 + data.size() % 2);
    int8_t value = 0;
    for (size_t k = 0; k < data.size(); ++k) {
        int best = 0, best_error = 1 << 20;
        for (int n = 0; n < 16; ++n) {
            const int8_t next = int8_t(uint8_t(value + table[n]));
            const int error = std::abs(int(next) - int(int8_t(data[k])));
            if (error < best_error) best = n, best_error = error;
        }
        value = int8_t(uint8_t(value + table[best]));
        decoded->push_back(value);
        out[k / 2] |= uint8_t(best << (k % 2 * 4));
    }
    return out;
}

const int8_t k_deltas[16] = {0, 1, 2, 4, 8, 13, 21, 34, -1, -2, -4, -8, -13, -21, -34, -55};

// The classic file with the first `count` samples stored as ADPCM (the marker, the table, the
// nibbles) instead of raw bytes.
std::vector<uint8_t> with_adpcm(const ModuleWriter& w, int count, std::vector<int8_t> decoded[]) {
    std::vector<uint8_t> raw = classic_file(w, "M.K.");
    size_t at = samples_at(w, raw, 31);
    std::vector<uint8_t> out(raw.begin(), raw.begin() + long(at));
    for (int i = 0; i < 31; ++i) {
        const size_t n = size_t(w.samples[i].length_words) * 2;
        if (i < count && n != 0) {
            const std::vector<uint8_t> data(raw.begin() + long(at), raw.begin() + long(at + n));
            const char marker[] = "ADPCM";
            out.insert(out.end(), marker, marker + 5);
            out.insert(out.end(), reinterpret_cast<const uint8_t*>(k_deltas), reinterpret_cast<const uint8_t*>(k_deltas) + 16);
            const std::vector<uint8_t> packed = adpcm_encode(data, k_deltas, &decoded[i]);
            out.insert(out.end(), packed.begin(), packed.end());
        } else {
            out.insert(out.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        }
        at += n;
    }
    return out;
}

// Bytes that look like nothing: what archives and rips leave after a module.
std::vector<uint8_t> junk(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    for (uint8_t& byte : b) byte = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    return b;
}

std::vector<uint8_t> appended(std::vector<uint8_t> b, const std::vector<uint8_t>& more) {
    b.insert(b.end(), more.begin(), more.end());
    return b;
}

struct ReaderCase {
    std::string name;
    std::vector<uint8_t> bytes;
    ClassicStatus status;
    int channels, samples;  // when read
    std::string warning;    // a warning of the conversion that holds this text; empty: none
    std::string change;     // a change of the conversion that holds this text; empty: none
    bool reference;         // held against openmpt123 playing the file
};

void PrintTo(const ReaderCase& k, std::ostream* os) { *os << k.name; }

std::vector<ReaderCase> reader_cases() {
    const ModuleWriter song = reader_song();
    const std::vector<uint8_t> mk = classic_file(song, "M.K.");
    std::vector<ReaderCase> cases;
    cases.push_back({"plain", mk, CLASSIC_OK, 4, 31, "", "", true});
    // Bytes after the samples: a few, and as many as an 8-channel reading of the file would want
    // (the patterns twice as long), which no longer turns it into one.
    cases.push_back({"trailing_junk_small", appended(mk, junk(300, 7)), CLASSIC_OK, 4, 31, "", "", true});
    cases.push_back({"trailing_junk_eight_channel_size", appended(mk, junk(1024 + 300, 8)), CLASSIC_OK, 4, 31, "", "", true});
    cases.push_back({"trailing_zeros_eight_channel_size", appended(mk, std::vector<uint8_t>(1024 + 10, 0)), CLASSIC_OK,
                     4, 31, "", "", false});
    {
        // A song of one 12-byte sample: the 8-channel reading's second half holds only a few of
        // its bytes, read as cells, and zeros.
        ModuleWriter tiny = reader_song();
        tiny.samples[1] = WriterSample{};
        tiny.samples[0] = writer_raw_sample(6, [](size_t k) { return k < 2 ? 0 : 42; });
        tiny.samples[0].loop_length_words = 1;
        cases.push_back({"tiny_sample_zeros_eight_channel_size",
                         appended(classic_file(tiny, "M.K."), std::vector<uint8_t>(1024 + 10, 0)), CLASSIC_OK, 4, 31,
                         "", "", false});
    }
    // Cut short: a warning, never "packed" (a one-pattern module cut by up to 256 bytes has the
    // size of a Unic Tracker module).
    for (size_t cut : {size_t(1), size_t(2), size_t(3), size_t(255), size_t(256), size_t(257), size_t(1000)}) {
        std::vector<uint8_t> b(mk.begin(), mk.end() - long(cut));
        cases.push_back({"cut_by_" + std::to_string(cut), b, CLASSIC_OK, 4, 31,
                         "the file ends " + std::to_string(cut) + " bytes early", "", cut == 256});
    }
    // Tags the reader does not know over a 31-sample layout that fits.
    for (const char* tag : {"NSMS", "LARD", "XY12"}) {
        cases.push_back({std::string("unknown_tag_") + tag, classic_file(song, tag), CLASSIC_OK, 4, 31,
                         std::string("the tag '") + tag + "' is not one the reader knows", "",
                         std::strcmp(tag, "XY12") != 0});
    }
    {
        // ... but not over a layout that does not fit: a volume no tracker writes, patterns that
        // are not in the file, a tag of control bytes.
        std::vector<uint8_t> loud = classic_file(song, "NSMS");
        loud[20 + 25] = 200;
        cases.push_back({"unknown_tag_implausible_volume", loud, CLASSIC_UNKNOWN, 0, 0, "", "", false});
        std::vector<uint8_t> short_file = classic_file(song, "NSMS");
        short_file.resize(1084 + 1000);
        cases.push_back({"unknown_tag_patterns_missing", short_file, CLASSIC_UNKNOWN, 0, 0, "", "", false});
        std::vector<uint8_t> control = classic_file(song, "\x01\x02\x03\x04");
        cases.push_back({"unknown_tag_not_letters", control, CLASSIC_UNKNOWN, 0, 0, "", "", false});
    }
    // 15-sample modules as the references take them: a disk number in a name's first byte and a
    // stray byte in another name, and a file that ends in its samples.
    {
        std::vector<uint8_t> b = classic_file(song, nullptr);
        b[20] = 0x9A;
        b[20 + 30 + 5] = 0x07;
        cases.push_back({"fifteen_odd_name_bytes", b, CLASSIC_OK, 4, 15, "", "", true});
        std::vector<uint8_t> cut = classic_file(song, nullptr);
        const size_t missing = 700;  // most of the second sample
        cut.resize(cut.size() - missing);
        cases.push_back({"fifteen_ends_early", cut, CLASSIC_OK, 4, 15, "the file ends 700 bytes early", "", true});
        std::vector<uint8_t> loud = classic_file(song, nullptr);
        loud[20 + 25] = 65;
        cases.push_back({"fifteen_implausible_volume", loud, CLASSIC_UNKNOWN, 0, 0, "", "", false});
        std::vector<uint8_t> garbled = classic_file(song, nullptr);
        for (size_t k = 600; k < 600 + 1024; k += 4) garbled[k] = uint8_t(0x30 + k % 7);  // sample numbers above 15
        cases.push_back({"fifteen_cells_implausible", garbled, CLASSIC_UNKNOWN, 0, 0, "", "", false});
        cases.push_back({"zeros", std::vector<uint8_t>(4000, 0), CLASSIC_UNKNOWN, 0, 0, "", "", false});
        cases.push_back({"text", std::vector<uint8_t>(3000, 'a'), CLASSIC_UNKNOWN, 0, 0, "", "", false});
    }
    // Samples stored as 4-bit ADPCM are decoded.
    {
        std::vector<int8_t> decoded[31];
        cases.push_back({"adpcm", with_adpcm(song, 2, decoded), CLASSIC_OK, 4, 31, "",
                         "decoded 2 sample(s) stored as 4-bit ADPCM", true});
        std::vector<uint8_t> cut = with_adpcm(song, 2, decoded);
        cut.resize(cut.size() - 100);
        cases.push_back({"adpcm_ends_early", cut, CLASSIC_OK, 4, 31, "the file ends 100 bytes early",
                         "decoded 2 sample(s) stored as 4-bit ADPCM", false});
    }
    return cases;
}

class ClassicReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ClassicReader, ReadsWhatTheFamilyWrote) {
    const ReaderCase& k = GetParam();
    ClassicModule m;
    std::string what;
    ASSERT_EQ(classic_read(k.bytes, &m, &what), k.status) << what;
    if (k.status != CLASSIC_OK) {
        EXPECT_NE(what.find("not a 15-sample module"), std::string::npos) << what;
        return;
    }
    EXPECT_EQ(m.channels, k.channels);
    EXPECT_EQ(m.sample_count, k.samples);
    ConvertReport report;
    ModuleWriter out;
    std::string error;
    ASSERT_TRUE(module_convert(m, ConvertOptions{}, &out, &report, &error)) << error;
    if (k.warning.empty()) {
        EXPECT_TRUE(report.warnings.empty()) << report.warnings[0];
    } else {
        ASSERT_EQ(report.warnings.size(), 1u);
        EXPECT_NE(report.warnings[0].find(k.warning), std::string::npos) << report.warnings[0];
    }
    const bool changed = std::any_of(report.changes.begin(), report.changes.end(),
                                     [&](const std::string& c) { return !k.change.empty() && c.find(k.change) != std::string::npos; });
    EXPECT_EQ(changed, !k.change.empty());
    // The cells are the song's wherever the file holds them.
    const ModuleWriter song = reader_song();
    ASSERT_GE(m.patterns.size(), 1u);
    const size_t held = std::min(song.patterns[0].size(), k.bytes.size() > 1084 ? k.bytes.size() - (k.samples == 31 ? 1084 : 600) : 0);
    EXPECT_TRUE(std::equal(song.patterns[0].begin(), song.patterns[0].begin() + long(held), m.patterns[0].begin()));

    if (!k.reference) return;
    if (!have("openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
    WriterTempDir dir;
    const std::string classic = dir.file("classic.mod"), album = dir.file("album.mdsq");
    write_bytes(classic, k.bytes);
    ToolRun convert = run_tarvik(dir, "convert '" + classic + "' -o '" + album + "'");
    ASSERT_EQ(convert.status, 0) << convert.err;
    ToolRun render = run_tarvik(dir, "render '" + album + "' -o '" + dir.file("ours.wav") + "' --max-seconds 30");
    ASSERT_EQ(render.status, 0) << render.err;
    const std::string reference = dir.file("reference.wav");
    const std::string cmd = "openmpt123 --quiet --batch --force --samplerate 44100 --channels 2 --no-float --filter 2 --subsong 0 "
                            "--ctl render.resampler.emulate_amiga=0 --end-time 30 -o '" + reference + "' '" + classic +
                            "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const double figure = similarity_of_files(dir.file("ours.wav"), reference);
    double xmp_figure = -1;
    if (have("xmp")) {
        const std::string xmp = "xmp --quiet --nocmd -f 44100 -i linear -o '" + dir.file("xmp.wav") + "' '" + classic +
                                "' >/dev/null 2>&1";
        if (std::system(xmp.c_str()) == 0) xmp_figure = similarity_of_files(dir.file("xmp.wav"), reference);
    }
    std::printf("reader %-34s ours~reference %.3f  xmp~reference %.3f\n", k.name.c_str(), figure, xmp_figure);
    EXPECT_GE(figure, 0.95);
}

INSTANTIATE_TEST_SUITE_P(Files, ClassicReader, ::testing::ValuesIn(reader_cases()),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

// Every cut of a one-pattern module by 1 to 256 bytes (the sizes of a Unic Tracker module of the
// same header) converts, with the warning naming what is missing; so does every cut of the
// same module with bytes after it.
TEST(ClassicReaderCut, EveryCutOfOnePatternConvertsWithTheWarning) {
    const std::vector<uint8_t> mk = classic_file(reader_song(), "M.K.");
    // A module of a single cell with a note, two pattern loops and a sample of one word: almost
    // nothing in it tells plain cells from 3-byte ones.
    std::vector<uint8_t> sparse(1084 + 1024 + 2, 0);
    const uint8_t sample[8] = {0, 1, 0, 64, 0, 0, 0, 1};
    std::memcpy(sparse.data() + 42, sample, 8);
    sparse[950] = 1;
    sparse[951] = 127;
    std::memcpy(sparse.data() + 1080, "M.K.", 4);
    const uint8_t note[4] = {1, 0xAC, 0x1F, 1}, loop[4] = {0, 0, 0x0E, 0x61};
    std::memcpy(sparse.data() + 1084, note, 4);
    std::memcpy(sparse.data() + 1084 + 16, loop, 4);
    std::memcpy(sparse.data() + 1084 + 32, loop, 4);
    for (const std::vector<uint8_t>* whole : {&mk, static_cast<const std::vector<uint8_t>*>(&sparse)})
        for (size_t cut = 1; cut <= 256; ++cut) {
            SCOPED_TRACE("cut by " + std::to_string(cut) + (whole == &mk ? " of the song" : " of the single cell"));
            std::vector<uint8_t> b(whole->begin(), whole->end() - long(cut));
            ClassicModule m;
            std::string what;
            ASSERT_EQ(classic_read(b, &m, &what), CLASSIC_OK) << what;
            EXPECT_EQ(m.channels, 4);
            EXPECT_EQ(m.missing_bytes, cut);
        }
    // Through the command, as a musician meets it: status 0 and the warning.
    WriterTempDir dir;
    write_bytes(dir.file("cut.mod"), std::vector<uint8_t>(mk.begin(), mk.end() - 200));
    ToolRun r = run_tarvik(dir, "convert '" + dir.file("cut.mod") + "' -o '" + dir.file("cut.mdsq") + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE((r.out + r.err).find("the file ends 200 bytes early"), std::string::npos) << r.out << r.err;
}

// ADPCM samples decode to what the encoder meant, byte for byte, and close to the original.
TEST(ClassicReaderAdpcm, SamplesDecodeToTheEncodedValues) {
    const ModuleWriter song = reader_song();
    std::vector<int8_t> decoded[31];
    ClassicModule m;
    std::string what;
    ASSERT_EQ(classic_read(with_adpcm(song, 2, decoded), &m, &what), CLASSIC_OK) << what;
    EXPECT_EQ(m.adpcm_samples, 2);
    EXPECT_EQ(m.missing_bytes, 0u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("sample " + std::to_string(i + 1));
        EXPECT_EQ(m.samples[i].data, decoded[i]);
        int worst = 0;
        for (size_t k = 0; k < decoded[i].size(); ++k)
            worst = std::max(worst, std::abs(int(m.samples[i].data[k]) - int(int8_t(song.samples[i].data[k]))));
        EXPECT_LE(worst, 12);
    }
}

}  // namespace

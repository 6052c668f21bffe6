// s3m_convert_test.cpp -- S3M modules through the tool: `tarvik convert` writes the stored form
// of extended modules with the report of a classic conversion, refuses what cannot play with
// nothing written; `tarvik info` describes the stored form; `tarvik check` takes an album whose
// song is one.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/s3m_module.h"
#include "music/extended_module.h"
#include "music/module.h"
#include "tests/authoring/s3m_writer.h"
#include "tests/support/run_tarvik.h"

namespace fs = std::filesystem;

namespace {

// Builds S3M files in memory, writes them into a temporary folder, runs the tool on them and
// judges it by its exit status, its two output streams and the files it leaves. The module from
// song() feeds all but the large-file test, and its titles, lengths, speeds and orders come back
// as literal text in the expectations, so a change there must be carried through them. Stored
// modules are also loaded back through the album's own reader. Each load takes the module's
// buffers first and releases them after the last look at the data.
void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    write_file(path, std::string(b.begin(), b.end()));
}

// Four channels of the file, one of them AdLib; a 16-bit looped tone, an 8-bit stereo one, an
// AdLib instrument; two patterns, a skip and an end in the orders.
S3mWriter song() {
    S3mWriter w;
    w.title = "Quay at Dusk";
    // Channel index 3 is the one conversion drops: four channels go in and three come out.
    w.channel_settings[3] = 20;  // AdLib
    S3mWriterSample tone;
    tone.name = "tone";
    tone.bits16 = true;
    // Twice the 8363 that info prints for the other two samples, so a speed replaced by that
    // figure would show.
    tone.c2spd = 16726;
    tone.volume = 48;
    for (int k = 0; k < 20000; ++k) tone.data.push_back(int16_t(10000 * std::sin(k * 0.07)));
    tone.loop = true;
    tone.loop_start = 1000;
    // The loop end is one past the last looped frame, so 20000 equals the sample's length and the
    // loop runs to its very end.
    tone.loop_end = 20000;
    S3mWriterSample wide;
    wide.name = "wide";
    wide.stereo = true;
    // Steps of 512 run from 0 to 25088, all multiples of 256, so dropping the low byte for eight
    // bits loses nothing.
    for (int k = 0; k < 300; ++k) wide.data.push_back(int16_t((k % 50) * 512));
    wide.right = wide.data;
    S3mWriterSample fm;
    fm.type = 2;
    fm.name = "organ";
    w.samples = {tone, wide, fm};
    // 254 is the skip marker and 255 the end; only patterns 0 and 1 play, though the table has
    // four entries.
    w.orders = {0, 254, 1, 255};
    // The fields are row, channel, note, instrument, volume (-1 for none), command and parameter.
    // A with 3 sets three ticks a row, on which the expected length rests. The last cell puts the
    // AdLib instrument on the AdLib channel.
    w.pattern(0).cells = {{0, 0, s3m_note(4, 0), 1, -1, s3m_command('A'), 3}, {8, 1, s3m_note(5, 2), 2, 20, 0, 0},
                          {16, 3, s3m_note(4, 0), 3, -1, 0, 0}};
    // A note cut is all that channel 2 holds, yet it counts among the three kept. The C command
    // sits on row 63, where the pattern ends anyway, so the pattern still lasts 64 rows.
    w.pattern(1).cells = {{4, 2, 254, 0, -1, 0, 0}, {63, 0, 255, 0, -1, s3m_command('C'), 0}};
    return w;
}

// Follows one module through convert, render and a reload, then converts it twice more with other
// options and compares the results with the first file.
TEST(S3mConvert, WritesTheStoredFormWithItsReport) {
    WriterTempDir dir;
    const std::vector<uint8_t> in = song().bytes();
    write_bytes(dir.file("quay.s3m"), in);
    ToolRun r = run_tarvik(dir, "convert '" + dir.file("quay.s3m") + "' -o '" + dir.file("quay.mdsq") + "' --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // The readable report goes to stderr even with --json, which puts its own on stdout. The AdLib
    // instrument still counts among the 3 raw samples, since its slot stays, empty, to keep the
    // numbering.
    for (const char* line : {"format:   S3M, 4 channels", "channels: 3", "playback: extended", "samples:  3 raw, 0 Vorbis",
                             "changed:  1 channels that play nothing here", "changed:  1 stereo sample mixed",
                             "warning:  1 AdLib (FM) instrument is dropped", "warning:  1 AdLib (FM) channel is dropped"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    EXPECT_NE(r.out.find("\"format\": {\"type\": \"S3M\"}"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"playback\": \"extended\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"channels_in\": 4,\n  \"channels\": 3"), std::string::npos) << r.out;
    // Two patterns of 64 rows at speed 3 (Axx on the first row), 20 ms ticks, then "---": the
    // length convert reports is where render ends.
    EXPECT_NE(r.out.find("\"seconds\": 7.680,"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("length:   0:07.7 (7.7 s)"), std::string::npos) << r.err;
    ToolRun rendered = run_tarvik(dir, "render '" + dir.file("quay.mdsq") + "' -o '" + dir.file("quay.raw") + "'");
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    // Two channels of two bytes, for 2 x 64 x 3 = 384 ticks of 882 frames (20 ms at 44100 Hz):
    // 1354752 bytes. The exact size leaves no room for a header or a tail after the end marker.
    EXPECT_EQ(fs::file_size(dir.file("quay.raw")), 2u * 2u * 384u * 882u);

    // What was written loads as the module the reader reads.
    ExtendedModule want;
    // The same bytes read directly give the reference, so a difference below comes from storing or
    // loading and not from the S3M reader.
    std::vector<std::string> warnings;
    std::string refusal;
    ASSERT_TRUE(s3m_read(in, &want, &warnings, &refusal));
    Module module;
    module_buffers_take(&module);
    ASSERT_EQ(module_read_file(&module, dir.file("quay.mdsq").c_str()), MODULE_LOADED);
    ASSERT_NE(module.extended, nullptr);
    // This refers into the loaded module, so its uses stay ahead of the release.
    const ExtendedModule& got = *module.extended;
    EXPECT_EQ(got.title, "Quay at Dusk");
    EXPECT_EQ(got.channels, 3);
    EXPECT_EQ(got.orders, want.orders);
    ASSERT_EQ(got.patterns.size(), 2u);
    EXPECT_EQ(got.patterns[0].packed, want.patterns[0].packed);
    ASSERT_EQ(got.samples.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got.samples[i].data, want.samples[i].data) << i;
    EXPECT_EQ(got.samples[0].c5_speed, 16726u);
    module_buffers_release(&module);

    // --no-loop changes nothing for this kind; --vorbis stores the long tone as Vorbis.
    ToolRun again = run_tarvik(dir, "convert '" + dir.file("quay.s3m") + "' -o '" + dir.file("again.mdsq") + "' --no-loop");
    ASSERT_EQ(again.status, 0) << again.err;
    // Comparing whole files also requires that two conversions of one input give identical bytes.
    EXPECT_EQ(read_file(dir.file("again.mdsq")), read_file(dir.file("quay.mdsq")));
    ToolRun vorbis = run_tarvik(dir, "convert '" + dir.file("quay.s3m") + "' -o '" + dir.file("vorbis.mdsq") + "' --vorbis 0.3");
    ASSERT_EQ(vorbis.status, 0) << vorbis.err;
    // Only the 20000-frame tone is encoded; the 300-frame sample and the empty AdLib slot stay
    // raw.
    EXPECT_NE(vorbis.err.find("samples:  2 raw, 1 Vorbis"), std::string::npos) << vorbis.err;
    // The raw tone's 40000 bytes make up nearly all of the first file, so encoding it must at
    // least halve the total.
    EXPECT_LT(fs::file_size(dir.file("vorbis.mdsq")), fs::file_size(dir.file("quay.mdsq")) / 2);
    module_buffers_take(&module);
    ASSERT_EQ(module_read_file(&module, dir.file("vorbis.mdsq").c_str()), MODULE_LOADED);
    ASSERT_NE(module.extended, nullptr);
    // Vorbis is lossy, so only the frame count is compared. It must be exact because the loop ends
    // at frame 20000.
    EXPECT_EQ(module.extended->samples[0].data.size(), 20000u);
    module_buffers_release(&module);
}

// An S3M module larger than any classic module is read whole.
TEST(S3mConvert, AModuleLargerThanAClassicOneIsReadWhole) {
    WriterTempDir dir;
    S3mWriter w;
    S3mWriterSample big;
    big.bits16 = true;
    // The cast wraps, and the values repeat only after 65536 samples, so a lost or shifted stretch
    // shorter than that shows in the comparison.
    for (int k = 0; k < 3000000; ++k) big.data.push_back(int16_t(k * 3));
    w.samples = {big};
    w.pattern(0);
    ASSERT_TRUE(w.write(dir.file("big.s3m")));
    // Guards the premise: 3000000 samples of two bytes are 6000000 bytes before any header.
    ASSERT_GT(fs::file_size(dir.file("big.s3m")), 5000000u);
    ToolRun r = run_tarvik(dir, "convert '" + dir.file("big.s3m") + "' -o '" + dir.file("big.mdsq") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    Module module;
    module_buffers_take(&module);
    ASSERT_EQ(module_read_file(&module, dir.file("big.mdsq").c_str()), MODULE_LOADED);
    ASSERT_NE(module.extended, nullptr);
    EXPECT_EQ(module.extended->samples[0].data, big.data);
    module_buffers_release(&module);
}

// Each case must end with status 2, its own message and no output file. The last three use the
// good module, so the option alone causes the refusal.
TEST(S3mConvert, RefusalsWriteNothing) {
    WriterTempDir dir;
    S3mWriter adlib = song();
    // With the third instrument already AdLib, changing these two leaves none that can play.
    adlib.samples[0].type = 3;
    adlib.samples[1].type = 4;
    S3mWriter cut = song();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* options;
        const char* message;
    };
    std::vector<uint8_t> cut_header = cut.bytes();
    // 70 bytes keep the SCRM tag at offset 44 but stop short of the 96-byte fixed header, so the
    // file is recognised and then found cut.
    cut_header.resize(70);
    const Case cases[] = {
        {"AdLib only", adlib.bytes(), "", "uses AdLib (FM) instruments only, which the album cannot play"},
        {"a header cut short", cut_header, "", "ends inside its header"},
        {"an option of classic modules", song().bytes(), "--echo 3,40", "--echo applies to classic modules only"},
        {"the album's effects", song().bytes(), "--classic=no", "--classic=no applies to classic modules only"},
        {"a sample's flags", song().bytes(), "--flags 1=A", "--flags applies to classic modules only"},
    };
    for (const Case& c : cases) {
        write_bytes(dir.file("in.s3m"), c.bytes);
        ToolRun r = run_tarvik(dir, "convert '" + dir.file("in.s3m") + "' -o '" + dir.file("out.mdsq") + "' " + c.options);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        // The cases share one output path, so a file left by one would fail the later ones too.
        EXPECT_FALSE(fs::exists(dir.file("out.mdsq"))) << c.what;
    }
}

TEST(S3mConvert, InfoDescribesTheStoredForm) {
    WriterTempDir dir;
    write_bytes(dir.file("quay.s3m"), song().bytes());
    ASSERT_EQ(run_tarvik(dir, "convert '" + dir.file("quay.s3m") + "' -o '" + dir.file("quay.mdsq") + "'").status, 0);
    ToolRun text = run_tarvik(dir, "info '" + dir.file("quay.mdsq") + "'");
    ASSERT_EQ(text.status, 0) << text.err;
    // The order count includes both markers, which the text form prints as +++ and ---.
    for (const char* line : {"format:          S3M\n", "title:           Quay at Dusk\n", "channels:        3\n",
                             "playback:        extended\n", "orders:          4\n", "order table:     0 +++ 1 ---\n",
                             "patterns:        2\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
    // name, length, loop, 16-bit, C-5 speed, volume
    EXPECT_NE(text.out.find("   1  tone                            20000        1000-20000    yes  16726   48"),
              std::string::npos) << text.out;
    EXPECT_NE(text.out.find("   2  wide                              300                 -     no   8363   64"),
              std::string::npos) << text.out;
    // The dropped instrument keeps its number and name with length 0.
    EXPECT_NE(text.out.find("   3  organ                               0                 -     no   8363   64"),
              std::string::npos) << text.out;
    ToolRun json = run_tarvik(dir, "info '" + dir.file("quay.mdsq") + "' --json");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"format\": \"S3M\""), std::string::npos) << json.out;
    // JSON gives the markers as their stored numbers, unlike the text form.
    EXPECT_NE(json.out.find("\"orders\": [0, 254, 1, 255]"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"number\": 1, \"name\": \"tone\", \"length\": 20000, \"loop\": true, \"loop_start\": 1000, "
                            "\"loop_end\": 20000, \"pingpong\": false, \"bits16\": true, \"c5_speed\": 16726, \"volume\": 48}"),
              std::string::npos) << json.out;
}

// An album whose song is an extended module is not called broken.
TEST(S3mConvert, CheckTakesAnAlbumWithAnExtendedSong) {
    WriterTempDir dir;
    const std::string album = dir.file("album");
    // Working on a copy keeps the built album unchanged; that album must exist before this test
    // runs.
    fs::copy(std::string(TARVIK_BUILD_DIR) + "/album", album, fs::copy_options::recursive);
    write_bytes(dir.file("quay.s3m"), song().bytes());
    ASSERT_EQ(run_tarvik(dir, "convert '" + dir.file("quay.s3m") + "' -o '" + album + "/data/music3.mdsq'").status, 0);
    ToolRun r = run_tarvik(dir, "check '" + album + "' --json");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("music3.mdsq:"), std::string::npos) << r.err;
    // The file must still be listed, so the silence on stderr cannot come from the song being
    // passed over.
    EXPECT_NE(r.out.find("\"file\": \"data/music3.mdsq\""), std::string::npos) << r.out;
}

}  // namespace

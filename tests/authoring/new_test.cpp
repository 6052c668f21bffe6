// new_test.cpp -- `tarvik new`: a generated folder of four songs (pictures of several sizes and
// formats, UTF-8 words, classic modules and an album module) becomes an album that checks clean
// and plays: each labelled button shows its page and plays its song. Errors in the source are
// named and leave nothing behind. Also the parts: the words' transcoding and wrapping, the
// pictures' fit, the album description's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "album/description.h"
#include "authoring/picture_fit.h"
#include "authoring/words.h"
#include "tests/authoring/s3m_writer.h"
#include "tests/music/module_writer.h"
#include "tests/support/run_tarvik.h"

namespace fs = std::filesystem;

namespace {

int shell(const std::string& cmd) {
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string q(const std::string& s) { return "'" + s + "'"; }

void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    write_file(path, std::string(b.begin(), b.end()));
}

// One looped square-wave sample held for one pattern at `period`: a steady tone of its own
// pitch for 7.68 s. With loop_forever the pattern jumps back to its start on its last row.
// An S3M song of one looped tone (a sine of 24 frames at the base rate: about 348 Hz) for 64 rows.
std::vector<uint8_t> s3m_tone_module() {
    S3mWriter w;
    w.title = "Last";
    S3mWriterSample tone;
    tone.name = "sine";
    for (int k = 0; k < 2400; ++k) tone.data.push_back(int16_t(12000 * std::sin(2 * M_PI * k / 24)));
    tone.loop = true;
    tone.loop_start = 0;
    tone.loop_end = 2400;
    w.samples = {tone};
    w.orders = {0};
    w.pattern(0).cells = {{0, 0, s3m_note(4, 0), 1, -1, 0, 0}};
    return w.bytes();
}

ModuleWriter tone_module(int period, bool loop_forever) {
    ModuleWriter w;
    w.samples[0] = writer_raw_sample(16, [](size_t k) { return k < 16 ? 0x60 : 0xA0; });
    w.samples[0].loop_start_words = 0;
    w.samples[0].loop_length_words = 16;
    w.samples[0].name = "square";
    w.song_length = 1;
    w.pattern(0);
    w.cell(0, 0, 0, 1, period, 0, 0);
    if (loop_forever) w.cell(0, 63, 1, 0, 0, 0xB, 0);
    return w;
}

// The rate of sign changes of the left channel over [from, to) seconds of a 44100 Hz stereo
// WAV: twice the tone's frequency.
double crossings_per_second(const std::string& wav, double from, double to) {
    const size_t first = 44 + size_t(from * 44100) * 4, last = 44 + size_t(to * 44100) * 4;
    if (wav.size() < last) return -1;
    int count = 0, previous = 0;
    for (size_t at = first; at < last; at += 4) {
        const int16_t v = int16_t(uint8_t(wav[at]) | uint8_t(wav[at + 1]) << 8);
        const int sign = v > 0 ? 1 : v < 0 ? -1 : 0;
        if (sign != 0 && previous != 0 && sign != previous) ++count;
        if (sign != 0) previous = sign;
    }
    return count / (to - from);
}

// The RGB bytes of a picture file as ImageMagick reads it (a screenshot), or of a JPEG as the
// album decodes it (tarvik decode), 640 x 480.
std::string rgb_of_png(const WriterTempDir& tmp, const std::string& png) {
    const std::string out = tmp.file("shot.rgb");
    EXPECT_EQ(shell("convert " + q(png) + " -depth 8 rgb:" + q(out)), 0);
    return read_file(out);
}

std::string rgb_of_album_jpeg(const WriterTempDir& tmp, const std::string& jpeg) {
    const std::string ppm = tmp.file("page.ppm");
    ToolRun r = run_tarvik(tmp, "decode " + q(jpeg) + " -o " + q(ppm));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string b = read_file(ppm);
    return b.size() >= size_t(640 * 480 * 3) ? b.substr(b.size() - size_t(640 * 480 * 3)) : std::string();
}

// The source folder of the four-song album.
void make_source(const std::string& src) {
    fs::create_directories(src);
    // The cover: a wide baseline JPEG; song 1 a progressive JPEG; song 2 a PNG with alpha; song
    // 3 a small PNG without; song 4 has no picture and shows the cover.
    ASSERT_EQ(shell("convert -size 1600x800 gradient:'#203060-#305070' " + q(src + "/cover.jpg")), 0);
    ASSERT_EQ(shell("convert -size 1200x900 gradient:'#102030-#304050' -interlace JPEG " +
                    q(src + "/01 Morning Tide.jpg")), 0);
    ASSERT_EQ(shell("convert -size 300x700 xc:'rgba(240,230,200,0.6)' " + q(src + "/02-Café Marée.png")), 0);
    ASSERT_EQ(shell("convert -size 90x60 xc:'#e0e8d0' PNG24:" + q(src + "/03_the_third.png")), 0);
    write_bytes(src + "/01 Morning Tide.mod", module_writer_classic_bytes(tone_module(428, false), "M.K."));
    write_bytes(src + "/02-Café Marée.mod", module_writer_classic_bytes(tone_module(320, true), "M.K."));
    tone_module(254, false).write(src + "/03_the_third.mdsq");
    write_bytes(src + "/10 Last.s3m", s3m_tone_module());
    // Words: a byte-order mark, CR LF, accents, typographic quotes, a dash, an ellipsis, a
    // snowman the glyph sheet does not have, and a line far wider than the column.
    write_file(src + "/02-Café Marée.txt",
               "\xEF\xBB\xBF" "Caf\xC3\xA9 Mar\xC3\xA9" "e, \xE2\x80\x9Cwe\xE2\x80\x9D said \xE2\x80\x94 you\xE2\x80\x99ll see\xE2\x80\xA6\r\n"
               "a snow \xE2\x98\x83 man\r\n" +
               std::string(40, 'x') + " " + std::string(30, 'w') + " and more words after them\r\n");
    write_file(src + "/01 Morning Tide.txt", "Stra\xC3\x9F" "e und Br\xC3\xBC" "cke\n");
    write_file(src + "/album.ini", "; the album\ntitle = Caf\xC3\xA9 Mar\xC3\xA9" "e\n[03_the_third]\ntitle=Third Song\n");
}

const char* const k_titles[4] = {"Morning Tide", "Café Marée", "Third Song", "Last"};

TEST(TarvikNew, FourSongsBecomeAnAlbumThatChecksCleanAndPlaysEachSongByItsButton) {
    WriterTempDir tmp;
    const std::string src = tmp.file("Songs"), album = tmp.file("Album");
    make_source(src);
    ToolRun made = run_tarvik(tmp, "new " + q(src) + " -o " + q(album));
    ASSERT_EQ(made.status, 0) << made.err;
    // Song 2 jumps back to its start: classic playback ends it where a row would play again in
    // the same state, so it has a length and needs no --no-loop.
    EXPECT_NE(made.err.find("02-Caf\xC3\xA9 Mar\xC3\xA9" "e.mod: 4 channels, 0:07.7\n"), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("'02-Café Marée.txt' line 2: '\xE2\x98\x83' (U+2603)"), std::string::npos) << made.err;
    // The last song is an S3M module, played by its tracker's rules: 64 rows of 120 ms.
    EXPECT_NE(made.err.find("10 Last.s3m: S3M, 4 channels, 0:07.7\n"), std::string::npos) << made.err;

    // The description: the album's title, the songs in order with their titles.
    const AlbumDescription d = album_description_parse(read_file(album + "/data/album.ini"));
    EXPECT_TRUE(d.problems.empty());
    EXPECT_EQ(d.title, "Café Marée");
    ASSERT_EQ(d.songs.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(d.songs[i].title, k_titles[i]) << i;
    EXPECT_EQ(d.songs[3].page, "back.jpg");  // no picture of its own: the cover
    // The words in the glyph sheet's bytes, folded, wrapped to lines the album does not break.
    const std::string words = read_file(album + "/data/" + d.songs[1].text);
    EXPECT_NE(words.find("Caf\xE9 Mar\xE9" "e, \"we\" said - you'll see...\r\n"), std::string::npos) << words;
    EXPECT_NE(words.find("a snow ? man\r\n"), std::string::npos);
    EXPECT_NE(read_file(album + "/data/" + d.songs[0].text).find("Stra\xDF" "e und Br\xFC" "cke\r\n"), std::string::npos);

    ToolRun check = run_tarvik(tmp, "check " + q(album) + " --json");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("\"warnings\": 0"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("\"level\": \"note\""), std::string::npos) << check.out;

    // Four labelled buttons: mask levels 128..131 and the scroll buttons, no fifth song button;
    // the label's dark ink on each button's face.
    const std::string mask = read_file(album + "/data/back_mask.bmp");
    ASSERT_EQ(mask.size(), 54u + 640 * 480 * 3);
    std::vector<int> levels(256, 0);
    for (size_t at = 54; at < mask.size(); at += 3) ++levels[uint8_t(mask[at])];
    for (int v : {128, 129, 130, 131, 254, 255}) EXPECT_GT(levels[size_t(v)], 1000) << v;
    EXPECT_EQ(levels[132], 0);
    const std::string fg = rgb_of_album_jpeg(tmp, album + "/data/fg_color.jpg");
    for (int i = 0; i < 5; ++i) {
        int ink = 0, face = 0;  // the label's dark pixels, the button's light face (the panel is 44)
        for (int y = 104 + i * 36 + 8; y < 104 + i * 36 + 26; ++y)
            for (int x = 42; x < 170; ++x) {
                const uint8_t v = uint8_t(fg[(size_t(y) * 640 + size_t(x)) * 3]);
                ink += v < 40, face += v > 150;
            }
        if (i < 4) {
            EXPECT_GT(ink, 60) << "button " << i;
            EXPECT_GT(face, 1000) << "button " << i;
        } else {
            EXPECT_EQ(face, 0) << "no fifth button";
        }
    }

    // Each button in turn: its page shows, and after the fade its song sounds.
    std::string script;
    std::vector<std::string> shots;
    std::string shot_options;
    for (int i = 0; i < 4; ++i) {
        const int t = 1000 + i * 4000;
        script += std::to_string(t) + " click 98 " + std::to_string(104 + i * 36 + 16) + "\n";
        shots.push_back(tmp.file("page" + std::to_string(i) + ".png"));
        shot_options += " --shot " + std::to_string(t + 1000) + ":" + q(shots.back());
    }
    write_file(tmp.file("tour.script"), script);
    const std::string wav_path = tmp.file("tour.wav");
    ASSERT_EQ(shell(q(TARVIK_TINVALE) + " -C " + q(album) + " --headless --seconds 17 --script " +
                    q(tmp.file("tour.script")) + shot_options + " --wav " + q(wav_path) + " >/dev/null"),
              0);
    const std::string wav = read_file(wav_path);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(k_titles[i]);
        // The text column below the words is the page's picture, pixel for pixel.
        const std::string shot = rgb_of_png(tmp, shots[size_t(i)]);
        const std::string page = rgb_of_album_jpeg(tmp, album + "/data/" + d.songs[size_t(i)].page);
        ASSERT_EQ(shot.size(), page.size());
        size_t differ = 0;
        for (int y = 300; y < 480; ++y)
            for (int x = 200; x < 600; ++x)
                for (int c = 0; c < 3; ++c) differ += shot[(size_t(y) * 640 + size_t(x)) * 3 + size_t(c)] != page[(size_t(y) * 640 + size_t(x)) * 3 + size_t(c)];
        EXPECT_EQ(differ, 0u);
        // The tone of the song: as its module renders alone.
        const std::string alone = tmp.file("alone.wav");
        ToolRun render = run_tarvik(tmp, "render " + q(album + "/data/" + d.songs[size_t(i)].module) + " -o " +
                                             q(alone) + " --max-seconds 3");
        ASSERT_EQ(render.status, 0) << render.err;
        const double expected = crossings_per_second(read_file(alone), 1.0, 2.0);
        const double t = 1.0 + i * 4.0;
        const double heard = crossings_per_second(wav, t + 1.5, t + 2.5);
        EXPECT_GT(expected, 100);
        EXPECT_NEAR(heard, expected, expected * 0.03);
    }
}

// Errors in the source: status 2, the file named, and nothing written beside the album.
TEST(TarvikNew, ErrorsInTheSourceAreNamedAndNothingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;  // on a good two-song folder
        const char* named;                               // in the message
    };
    const std::vector<Case> cases = {
        {"eleven songs",
         [](const std::string& src) {
             for (int n = 3; n <= 11; ++n)
                 write_bytes(src + "/" + std::to_string(n) + " More.mod", module_writer_classic_bytes(tone_module(428, false), "M.K."));
         },
         "at most 10"},
        {"an unreadable picture", [](const std::string& src) { write_file(src + "/02 B.jpg", "\xFF\xD8\xFF\xE0 not a picture"); }, "'02 B.jpg'"},
        {"words that are not UTF-8", [](const std::string& src) { write_file(src + "/02 B.txt", "fine\nCaf\xE9\n"); }, "'02 B.txt': line 2: not UTF-8"},
        {"a module that does not convert", [](const std::string& src) { write_file(src + "/02 B.mod", std::string(3000, 'q')); }, "'02 B.mod'"},
        {"a module that never ends", [](const std::string& src) {
             std::remove((src + "/02 B.mod").c_str());
             tone_module(300, true).write(src + "/02 B.mdsq");
         }, "'02 B.mdsq'"},
        {"an IT module, which does not convert yet", [](const std::string& src) {
             std::remove((src + "/02 B.mod").c_str());
             write_file(src + "/02 B.it", "IMPM" + std::string(400, '\0'));
         }, "'02 B.it' is a multi-sample module (IT)"},
        {"a song section naming no module", [](const std::string& src) { write_file(src + "/album.ini", "[Nothing]\ntitle=x\n"); }, "'album.ini' line 1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WriterTempDir tmp;
        const std::string src = tmp.file("src");
        fs::create_directories(src);
        write_bytes(src + "/01 A.mod", module_writer_classic_bytes(tone_module(428, false), "M.K."));
        write_bytes(src + "/02 B.mod", module_writer_classic_bytes(tone_module(214, false), "M.K."));
        k.spoil(src);
        ToolRun r = run_tarvik(tmp, "new " + q(src) + " -o " + q(tmp.file("out")));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(k.named), std::string::npos) << r.err;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(tmp.path)) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"src", "stderr.txt", "stdout.txt"}));
    }
    // An album folder that exists is never replaced.
    WriterTempDir tmp;
    fs::create_directories(tmp.file("src"));
    write_bytes(tmp.file("src/a.mod"), module_writer_classic_bytes(tone_module(428, false), "M.K."));
    fs::create_directories(tmp.file("out/data"));
    ToolRun r = run_tarvik(tmp, "new " + q(tmp.file("src")) + " -o " + q(tmp.file("out")));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(fs::is_empty(tmp.file("out/data")));
}

// tarvik check reads the description: the described songs' files and buttons, 1 to 10 songs.
TEST(TarvikNew, CheckReadsTheDescription) {
    WriterTempDir tmp;
    const std::string src = tmp.file("src"), album = tmp.file("album");
    fs::create_directories(src);
    write_bytes(src + "/1 A.mod", module_writer_classic_bytes(tone_module(428, false), "M.K."));
    write_bytes(src + "/2 B.mod", module_writer_classic_bytes(tone_module(214, false), "M.K."));
    ASSERT_EQ(run_tarvik(tmp, "new " + q(src) + " -o " + q(album)).status, 0);
    const std::string ini = read_file(album + "/data/album.ini");
    struct Case {
        const char* what;
        std::function<void()> spoil;
        int status;
        const char* named;
    };
    std::string eleven = "title=x\n";
    for (int n = 0; n < 11; ++n) eleven += "[song]\npage=back.jpg\ntext=song1.txt\nmodule=song1.mdsq\n";
    const std::vector<Case> cases = {
        {"a song's module missing", [&] { fs::remove(album + "/data/song2.mdsq"); }, 2, "data/song2.mdsq"},
        {"eleven songs", [&] { write_file(album + "/data/album.ini", eleven); }, 2, "the album plays at most 10"},
        {"a name outside data/", [&] { write_file(album + "/data/album.ini", ini + "[song]\npage=../x.jpg\ntext=a\nmodule=b\n"); }, 2,
         "not a plain file name"},
        {"no song", [&] { write_file(album + "/data/album.ini", "title=x\n"); }, 2, "names no song"},
        {"a described song without its button", [&] {
             std::string mask = read_file(album + "/data/back_mask.bmp");
             for (char& b : mask)
                 if (uint8_t(b) == 129) b = 0;
             write_file(album + "/data/back_mask.bmp", mask);
         }, 1, "no button for song page 1 (grey level 129)"},
    };
    const fs::path saved = tmp.file("saved");
    fs::copy(album, saved, fs::copy_options::recursive);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.spoil();
        ToolRun r = run_tarvik(tmp, "check " + q(album));
        EXPECT_EQ(r.status, k.status) << r.err;
        EXPECT_NE(r.err.find(k.named), std::string::npos) << r.err;
        fs::remove_all(album);
        fs::copy(saved, album, fs::copy_options::recursive);
    }
    EXPECT_EQ(run_tarvik(tmp, "check " + q(album)).status, 0);
}

TEST(Words, TranscodedToTheGlyphSheetWithFoldsAndWarningsByLine) {
    struct Case {
        const char* utf8;
        const char* bytes;
        size_t warnings;
    };
    const Case cases[] = {
        {"plain\n", "plain\r\n", 0},
        {"\xEF\xBB\xBF" "bom\r\nline\r", "bom\r\nline\r\n", 0},
        {"\xC3\xA9\xC3\xBC\xC3\x9F\xC2\xA9", "\xE9\xFC\xDF\xA9\r\n", 0},
        {"\xE2\x80\x98q\xE2\x80\x99 \xE2\x80\x9Cq\xE2\x80\x9D", "'q' \"q\"\r\n", 0},
        {"a\xE2\x80\x94" "b\xE2\x80\x93" "c\xE2\x80\xA6", "a-b-c...\r\n", 0},
        {"no\xC2\xA0" "break\tand\xC2\xAD" "soft", "no break andsoft\r\n", 0},
        {"ok\n\xE2\x98\x83 \xF0\x9F\x8E\xB5\n", "ok\r\n? ?\r\n", 1},
    };
    for (const Case& c : cases) {
        WordsResult r;
        ASSERT_TRUE(words_transcode(c.utf8, &r)) << c.utf8;
        EXPECT_EQ(r.bytes, c.bytes) << c.utf8;
        EXPECT_EQ(r.warnings.size(), c.warnings) << c.utf8;
    }
    WordsResult r;
    ASSERT_TRUE(words_transcode("ok\n\xE2\x98\x83 \xF0\x9F\x8E\xB5\n", &r));
    EXPECT_EQ(r.warnings[0].rfind("line 2: ", 0), 0u) << r.warnings[0];
    for (const char* bad : {"a\n\xFF", "a\n\xC3", "a\n\xC0\xAF", "a\n\xED\xA0\x80"}) {
        WordsResult e;
        EXPECT_FALSE(words_transcode(bad, &e)) << bad;
        EXPECT_EQ(e.error.rfind("line 2: not UTF-8", 0), 0u) << e.error;
    }
}

TEST(Words, LinesAreWrappedToTheColumn) {
    auto advance = [](uint8_t c) { return c == ' ' ? 10 : c < 32 ? 0 : 12; };
    const std::string text = "aaaa bbbb cccc dddd\r\n" + std::string(25, 'x') + "\r\nshort\r\n";
    // "aaaa bbbb" is 106 pixels, a tenth x would be 120.
    const std::string out = words_wrap(text, 110, advance);
    EXPECT_EQ(out, "aaaa bbbb\r\ncccc dddd\r\n" + std::string(9, 'x') + "\r\n" + std::string(9, 'x') + "\r\n" +
                       std::string(7, 'x') + "\r\nshort\r\n");
}

TEST(PictureFit, CoversTheScreenCropsTheMiddleAndAveragesOnReduction) {
    // Uniform stays uniform.
    RgbPicture flat{1280, 960, std::vector<uint8_t>(size_t(1280) * 960 * 3, 77)};
    RgbPicture out = picture_fit(flat, 640, 480);
    EXPECT_TRUE(std::all_of(out.rgb.begin(), out.rgb.end(), [](uint8_t v) { return v == 77; }));
    // One-pixel stripes reduced 6.25 times: a grey near the mean, not stripes sampled (a window
    // of 6.25 pixels holds 3 or 4 of the light ones, hence the ripple).
    RgbPicture stripes{4000, 3000, std::vector<uint8_t>(size_t(4000) * 3000 * 3)};
    for (size_t i = 0; i < stripes.rgb.size(); ++i) stripes.rgb[i] = ((i / 3) % 2) ? 255 : 0;
    out = picture_fit(stripes, 640, 480);
    int lo = 255, hi = 0;
    for (uint8_t v : out.rgb) lo = std::min<int>(lo, v), hi = std::max<int>(hi, v);
    EXPECT_GE(lo, 105);
    EXPECT_LE(hi, 150);
    // A tall picture: the middle third is what stays.
    RgbPicture tall{640, 1440, std::vector<uint8_t>(size_t(640) * 1440 * 3, 0)};
    for (int y = 480; y < 960; ++y)
        std::fill(tall.rgb.begin() + long(y) * 640 * 3, tall.rgb.begin() + long(y + 1) * 640 * 3, 200);
    out = picture_fit(tall, 640, 480);
    EXPECT_TRUE(std::all_of(out.rgb.begin(), out.rgb.end(), [](uint8_t v) { return v == 200; }));
    // Neither a JPEG nor a PNG, and a damaged PNG: refused with the reason.
    RgbPicture p;
    std::string why;
    EXPECT_FALSE(picture_decode({'G', 'I', 'F', '8', '9', 'a'}, 640, 480, &p, &why));
    EXPECT_NE(why.find("neither"), std::string::npos);
    EXPECT_FALSE(picture_decode({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}, 640, 480, &p, &why));
    EXPECT_NE(why.find("PNG"), std::string::npos);
}

TEST(AlbumDescription, ReadsTheTitleAndSongsAndNamesWhatItLeavesOut) {
    const std::string text =
        "\xEF\xBB\xBF; comment\r\n# another\r\ntitle = Caf\xC3\xA9 \r\n[song]\r\ntitle=One\r\npage=a.jpg\r\ntext=a.txt\r\n"
        "module=a.mdsq\r\nodd=7\r\neven=300\r\n[song]\npage=../b.jpg\ntext=b.txt\nmodule=b.mdsq\n[song]\npage=c.jpg\n"
        "module=c.mdsq\n[other]\nx=1\n";
    const AlbumDescription d = album_description_parse(text);
    EXPECT_EQ(d.title, "Café");
    EXPECT_EQ(d.sections, 3);
    ASSERT_EQ(d.songs.size(), 1u);
    EXPECT_EQ(d.songs[0].title, "One");
    EXPECT_EQ(d.songs[0].odd_grey, 7);
    EXPECT_EQ(d.songs[0].even_grey, 0);  // 300 is no grey level: the default stays
    std::string all;
    for (const auto& p : d.problems) all += p.text + (p.serious ? " [left out]\n" : "\n");
    EXPECT_NE(all.find("line 10: even '300'"), std::string::npos) << all;
    EXPECT_NE(all.find("page '../b.jpg' is not a plain file name inside data/: the song is left out [left out]"), std::string::npos) << all;
    EXPECT_NE(all.find("line 15: the song has no text"), std::string::npos) << all;
    EXPECT_NE(all.find("unknown section [other]"), std::string::npos) << all;
    std::string eleven;
    for (int n = 0; n < 11; ++n) eleven += "[song]\npage=p.jpg\ntext=t.txt\nmodule=m" + std::to_string(n) + ".mdsq\n";
    EXPECT_EQ(album_description_parse(eleven).songs.size(), 10u);
    EXPECT_EQ(album_description_parse(eleven).sections, 11);
}

}  // namespace

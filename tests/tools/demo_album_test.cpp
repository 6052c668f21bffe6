// demo_album_test.cpp -- the demo album that make-demo writes into the build tree, read with the
// album's own loaders: picture sizes and JPEG layouts, the calm text column, the foreground
// over the hot spots, the glyph sheet, the song texts, the six modules rendered to their end,
// the headless tour; and two runs of the generator giving the same bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "album/pages.h"
#include "graphics/font.h"
#include "graphics/image.h"
#include "music/module.h"
#include "music/player.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string k_album = std::string(TARVIK_BUILD_DIR) + "/album";

std::string data_path(const std::string& name) { return k_album + "/data/" + name; }

int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct HotSpotLine {
    int value, x, y;
    std::string label;
};

std::vector<HotSpotLine> read_hotspots() {
    std::vector<HotSpotLine> v;
    std::istringstream in(read_file(k_album + "/hotspots.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        HotSpotLine h;
        std::istringstream ls(line);
        ls >> h.value >> h.x >> h.y >> h.label;
        v.push_back(h);
    }
    return v;
}

struct SongLine {
    std::string file;
    int channels = 0;
    double seconds = 0;
};

std::vector<SongLine> read_songs() {
    std::vector<SongLine> v;
    std::istringstream in(read_file(k_album + "/songs.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        SongLine s;
        std::istringstream ls(line);
        ls >> s.file >> s.channels >> s.seconds;
        v.push_back(s);
    }
    return v;
}

// The named memory blocks keep list files in the working directory: the whole suite runs in
// a temporary one.
class DemoAlbum : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_temp = new TempDir;
        s_dir = s_temp->path;
    }
    static void TearDownTestSuite() {
        delete s_temp;
        s_temp = nullptr;
    }
    static TempDir* s_temp;
    static std::string s_dir;
};
TempDir* DemoAlbum::s_temp = nullptr;
std::string DemoAlbum::s_dir;

// Component 0's sampling byte and the restart interval of a JPEG file, from its markers.
struct JpegLayout {
    int sof = 0;  // frame marker code
    int sampling0 = 0;
    int restart_interval = 0;
};

JpegLayout jpeg_layout(const std::string& bytes) {
    JpegLayout l;
    size_t i = 2;
    while (i + 4 <= bytes.size() && uint8_t(bytes[i]) == 0xFF) {
        int marker = uint8_t(bytes[i + 1]);
        int length = (uint8_t(bytes[i + 2]) << 8) | uint8_t(bytes[i + 3]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC) {
            l.sof = marker;
            l.sampling0 = uint8_t(bytes[i + 11]);
        }
        if (marker == 0xDD) l.restart_interval = (uint8_t(bytes[i + 4]) << 8) | uint8_t(bytes[i + 5]);
        if (marker == 0xDA) break;
        i += 2 + size_t(length);
    }
    return l;
}

TEST_F(DemoAlbum, PicturesDecodeToTheirSizesInEverySupportedLayout) {
    struct Picture {
        std::string name;
        int grey, width, height;
    };
    std::vector<Picture> pictures = {{"back.jpg", 0, 640, 480},    {"fg_color.jpg", 1, 640, 480},
                                     {"fg_alpha.jpg", 1, 640, 480}, {"font_211.jpg", 1, 192, 484}};
    for (int k = 0; k < 10; ++k) pictures.push_back({"back" + std::to_string(k) + ".jpg", 0, 640, 480});
    std::set<int> samplings;
    bool restart_per_row = false;
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        Image* img = image_load_jpeg(data_path(p.name).c_str(), p.grey);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->width, p.width);
        EXPECT_EQ(img->height, p.height);
        JpegLayout l = jpeg_layout(read_file(data_path(p.name)));
        EXPECT_EQ(l.sof, 0xC0) << "baseline only";
        if (p.name.rfind("back", 0) == 0) {
            samplings.insert(l.sampling0);
            int mcu_width = (l.sampling0 >> 4) * 8;
            if (l.restart_interval != 0) {
                EXPECT_EQ(l.restart_interval, 640 / mcu_width) << "restart markers only at row ends";
                restart_per_row = true;
            }
        }
        image_free(img);
    }
    EXPECT_EQ(samplings, (std::set<int>{0x11, 0x21, 0x22}));  // 4:4:4, 4:2:2 and 4:2:0
    EXPECT_TRUE(restart_per_row);
}

// Each song page keeps its text column (x 200..600) even and in a tone on which its text
// colours read: dark for page 1 (white text), light for the others (black and dark grey).
TEST_F(DemoAlbum, TextColumnIsCalmAndSuitsThePageTextColours) {
    for (int page = 0; page < 10; ++page) {
        SCOPED_TRACE(page);
        Image* img = image_load_jpeg(data_path("back" + std::to_string(page) + ".jpg").c_str(), 1);
        ASSERT_NE(img, nullptr);
        double sum = 0, sum2 = 0;
        int n = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 200; x < 600; ++x) {
                double v = img->pixels[y * 640 + x];
                sum += v, sum2 += v * v, ++n;
            }
        double mean = sum / n, deviation = std::sqrt(sum2 / n - mean * mean);
        if (page == 1) {
            EXPECT_LT(mean, 70);
        } else {
            EXPECT_GT(mean, 185);
        }
        EXPECT_LT(deviation, 16);
        image_free(img);
    }
}

TEST_F(DemoAlbum, MaskHoldsTheListedLevelsUnderOpaqueButtons) {
    Image* mask = image_load_bmp(data_path("back_mask.bmp").c_str(), 1);
    Image* alpha = image_load_jpeg(data_path("fg_alpha.jpg").c_str(), 1);
    ASSERT_NE(mask->pixels, nullptr);
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(mask->width, 640);
    ASSERT_EQ(mask->height, 480);

    std::set<int> levels;
    int uncovered = 0;
    for (int i = 0; i < 640 * 480; ++i) {
        levels.insert(mask->pixels[i]);
        // The buttons are drawn nearly opaque (weight 240) on a translucent panel (160).
        if (mask->pixels[i] != 0 && alpha->pixels[i] <= 200) ++uncovered;
    }
    // Exactly the levels that hotspots.txt lists, and 0: the ten buttons, the two arrows and one
    // decorative area of another level.
    std::vector<HotSpotLine> spots = read_hotspots();
    std::set<int> listed = {0};
    for (const HotSpotLine& h : spots) listed.insert(h.value);
    EXPECT_EQ(levels, listed);
    std::set<int> actions = {254, 255};
    for (int v = 128; v <= 137; ++v) actions.insert(v);
    for (int v : actions) EXPECT_TRUE(listed.count(v)) << "level " << v;
    EXPECT_EQ(listed.size(), actions.size() + 2) << "0 and one decorative level besides the actions";
    EXPECT_EQ(uncovered, 0) << "every hot-spot pixel lies on a drawn button";

    // The listed centre of each hot spot lies on it, and on its button of the foreground.
    for (const HotSpotLine& h : spots) {
        SCOPED_TRACE(h.label);
        ASSERT_TRUE(h.x >= 0 && h.x < 640 && h.y >= 0 && h.y < 480);
        EXPECT_EQ(mask->pixels[h.y * 640 + h.x], h.value);
        EXPECT_GT(alpha->pixels[h.y * 640 + h.x], 0);
    }

    // The foreground leaves the text column and the page number's corner clear.
    int covered = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 200; x < 640; ++x)
            if ((x < 600 || y < 30) && alpha->pixels[y * 640 + x] != 0) ++covered;
    EXPECT_EQ(covered, 0);
    image_free(mask);
    image_free(alpha);
}

TEST_F(DemoAlbum, GlyphSheetGivesLinePitch17AndInkInsideEachCell) {
    font_load(data_path("font_211.jpg").c_str(), 12, 22);
    ASSERT_NE(g_font.sheet, nullptr);
    EXPECT_EQ(g_font.cell_width, 16);
    EXPECT_EQ(g_font.line_height, 22);  // the song text's line pitch is 22 - 5 = 17
    const Image* sheet = g_font.sheet;
    for (int k = 0; k < 256; ++k) {
        SCOPED_TRACE(k);
        bool glyph = (k > 32 && k < 127) || k > 160;
        if (!glyph) {
            EXPECT_EQ(g_font.glyph_width[k], 0);
            continue;
        }
        if (std::isalnum(k) || (k >= 0xC0 && k != 0xD7 && k != 0xF7)) {
            EXPECT_GT(g_font.glyph_width[k], 0);
        }
        EXPECT_LE(g_font.glyph_width[k], 14);
        // Nothing above the ink threshold on the cell's border: the ink stays in its cell.
        int cx = (k % 12) * 16, cy = (k / 12) * 22;
        for (int i = 0; i < 22; ++i) {
            EXPECT_LE(sheet->pixels[(cy + i) * sheet->width + cx], 5);
            EXPECT_LE(sheet->pixels[(cy + i) * sheet->width + cx + 15], 5);
        }
        for (int i = 0; i < 16; ++i) {
            EXPECT_LE(sheet->pixels[cy * sheet->width + cx + i], 5);
            EXPECT_LE(sheet->pixels[(cy + 21) * sheet->width + cx + i], 5);
        }
    }
}

TEST_F(DemoAlbum, SongTextsUseCrLfAndExerciseTheLayout) {
    font_load(data_path("font_211.jpg").c_str(), 12, 22);
    const char* const files[10] = {"txt_velmor.txt",  "txt_tiskel.txt", "txt_dornavi.txt", "txt_pelun.txt",
                                   "txt_grimvat.txt", "txt_solvin.txt", "txt_brakko.txt",  "txt_ellyra.txt",
                                   "txt_fennok.txt",  "txt_marduin.txt"};
    int longest_lines = 0, widest_word = 0, rules = 0, ellipses = 0;
    for (const char* f : files) {
        SCOPED_TRACE(f);
        std::string text = read_file(data_path(f));
        ASSERT_FALSE(text.empty());
        ASSERT_LT(text.size(), 63999u);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "at byte " << i;
            }
            if (text[i] == '\r') {
                EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "at byte " << i;
            }
            EXPECT_NE(text[i], '\0');
        }
        rules += int(std::count(text.begin(), text.end(), '^'));
        ellipses += int(std::count(text.begin(), text.end(), '\x85'));
        int word = 0;
        for (char c : text) {
            word = (c == ' ' || c == '\r' || c == '\n') ? 0 : word + text_advance(uint8_t(c));
            widest_word = std::max(widest_word, word);
        }
        text_layout(text.c_str(), TEXT_WRAP);
        longest_lines = std::max(longest_lines, int(g_text_page.line_count));
    }
    EXPECT_GT(longest_lines, 54) << "one text is longer than two screens of 27 lines";
    EXPECT_GT(widest_word, TEXT_WRAP) << "one word needs the wrap";
    EXPECT_GT(rules, 0);
    EXPECT_GT(ellipses, 0);
}

// Every module loads, and rendered as the album plays it, ends within its stated length and is
// not silent. Together the modules use 4, 6, 8 and 12 channels, every effect number, the four
// extended effects, every sample-name flag and the echo, and two or more store Vorbis samples.
TEST_F(DemoAlbum, ModulesLoadPlayToTheirEndAndCoverTheReplayer) {
    auto owned = std::make_unique<Player>();
    Player& player = *owned;
    player_init(&player);
    std::vector<SongLine> songs = read_songs();
    ASSERT_EQ(songs.size(), 6u);
    // The six renders run side by side; each leaves its exit status beside its output.
    std::string renders;
    for (const SongLine& s : songs) {
        std::string out = DemoAlbum::s_dir + "/" + s.file;
        renders += std::string("('") + TARVIK_TARVIK + "' render '" + data_path(s.file) + "' -o '" + out +
                   ".raw' 2>/dev/null; echo $? >'" + out + ".status') & ";
    }
    ASSERT_EQ(run(renders + "wait"), 0);
    std::set<int> channel_counts, effects, extended;
    std::set<char> flags;
    int with_vorbis = 0, vorbis_compared = 0;
    std::map<std::string, std::vector<int8_t>> raw_samples;
    for (size_t n = 0; n < songs.size(); ++n) {
        const SongLine& s = songs[n];
        SCOPED_TRACE(s.file);
        EXPECT_EQ(s.file, "music" + std::to_string(n + 1) + ".mdsq");
        EXPECT_GE(s.seconds, 60.0);
        EXPECT_LE(s.seconds, 180.0);
        ASSERT_EQ(player_load_file(&player, data_path(s.file).c_str()), MODULE_LOADED);
        EXPECT_EQ(player.module.channel_count, s.channels);
        channel_counts.insert(player.module.channel_count);
        EXPECT_NE(player.module.header[18], 0) << "echo delay";
        EXPECT_NE(player.module.header[19], 0) << "echo level";
        int song_length = player.module.header[MODULE_SONG_LENGTH];
        for (int o = 0; o < song_length; ++o) {
            const uint8_t* pattern = player.module.patterns[player.module.header[MODULE_ORDER_TABLE + o]];
            for (int c = 0; c < 64 * player.module.channel_count; ++c) {
                int e = pattern[c * 4 + 2] & 15, x = pattern[c * 4 + 3];
                effects.insert(e);
                if (e == 14) extended.insert(x >> 4);
            }
        }
        bool vorbis = false;
        for (int i = 0; i < MODULE_SAMPLES; ++i) {
            const uint8_t* h = module_sample_header(player.module.header, i);
            int b = 0;
            if (h[0] == '@')
                for (b = 1; b < 20 && h[b] != '@'; ++b) flags.insert(char(h[b]));
            vorbis = vorbis || player.module.blocks[i].type == 1;
            // The same instrument stored raw in one module and as Vorbis in another decodes
            // to nearly the same bytes.
            std::string name;
            for (int k = b + (h[0] == '@'); k < 21 && h[k] != 0; ++k) name += char(h[k]);
            std::vector<int8_t> bytes(player.module.samples[i], player.module.samples[i] + module_sample_length(h));
            if (player.module.blocks[i].type == 0 && !raw_samples.count(name)) raw_samples[name] = bytes;
            if (player.module.blocks[i].type == 1 && raw_samples.count(name) && raw_samples[name].size() == bytes.size()) {
                double error = 0;
                for (size_t k = 0; k < bytes.size(); ++k) error += std::abs(bytes[k] - raw_samples[name][k]);
                EXPECT_LT(error / double(bytes.size()), 4.0) << "mean difference of " << name;
                ++vorbis_compared;
            }
        }
        with_vorbis += vorbis;

        std::string out = DemoAlbum::s_dir + "/" + s.file + ".raw";
        EXPECT_EQ(read_file(DemoAlbum::s_dir + "/" + s.file + ".status"), "0\n") << "tarvik render's exit status";
        std::string pcm = read_file(out);
        double frames = double(pcm.size() / 4), stated = s.seconds * 44100;
        EXPECT_GE(frames, stated - 1);
        EXPECT_LE(frames, stated + 8192 + 1) << "the song ends in the block after its stated length";
        const int16_t* v = reinterpret_cast<const int16_t*>(pcm.data());
        double energy = 0;
        for (size_t i = 0; i < pcm.size() / 2; ++i) energy += double(v[i]) * v[i];
        EXPECT_GT(std::sqrt(energy / double(pcm.size() / 2)), 1000.0) << "not silent";
        fs::remove(out);
    }
    EXPECT_EQ(channel_counts, (std::set<int>{4, 6, 8, 12}));
    for (int e = 0; e < 16; ++e) EXPECT_TRUE(effects.count(e)) << "effect " << e;
    for (int e : {1, 2, 10, 11}) EXPECT_TRUE(extended.count(e)) << "effect E" << e;
    for (char f : std::string("ASDCRW")) EXPECT_TRUE(flags.count(f)) << "flag " << f;
    EXPECT_GE(with_vorbis, 2);
    EXPECT_GT(vorbis_compared, 0);
    player_shutdown(&player);
}

// The tour clicks every song button, pages down, changes the music and lasts 25 to 40 s.
TEST_F(DemoAlbum, TourVisitsEveryPage) {
    Image* mask = image_load_bmp(data_path("back_mask.bmp").c_str(), 1);
    ASSERT_NE(mask->pixels, nullptr);
    std::set<int> pages;
    bool page_down = false, music = false;
    int last = 0;
    std::istringstream in(read_file(k_album + "/tour.script"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        int ms = 0, x = -1, y = -1;
        std::string what, arg;
        ls >> ms >> what;
        EXPECT_GE(ms, last) << line;
        last = ms;
        if (what == "click" && (ls >> x >> y)) pages.insert(mask->pixels[y * 640 + x]);
        if (what == "key" && (ls >> arg)) {
            page_down = page_down || arg == "PageDown";
            music = music || (arg.size() == 1 && arg[0] >= '1' && arg[0] <= '6');
        }
    }
    for (int v = 128; v <= 137; ++v) EXPECT_TRUE(pages.count(v)) << "page " << v - 128;
    EXPECT_TRUE(page_down);
    EXPECT_TRUE(music);
    EXPECT_GE(last, 25000);
    EXPECT_LE(last, 40000);
    image_free(mask);
}

// Two runs of the generator, and the album of the build, hold the same files byte for byte; the
// album for the web page has another title picture and the same other files.
TEST_F(DemoAlbum, GeneratorIsDeterministic) {
    const std::string a = DemoAlbum::s_dir + "/run_a", b = DemoAlbum::s_dir + "/run_b";
    ASSERT_EQ(run(std::string("'") + TARVIK_MAKE_DEMO + "' '" + a + "' 2>/dev/null"), 0);
    ASSERT_EQ(run(std::string("'") + TARVIK_MAKE_DEMO + "' '" + b + "' 2>/dev/null"), 0);
    auto listing = [](const std::string& root) {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_file(e.path().string());
        return files;
    };
    std::map<std::string, std::string> first = listing(a), second = listing(b), built = listing(k_album);
    EXPECT_GE(first.size(), 34u);  // 31 files in data/ and the three beside it
    for (const auto& [name, bytes] : first) {
        EXPECT_TRUE(second.count(name) && second[name] == bytes) << name;
        EXPECT_TRUE(built.count(name) && built[name] == bytes) << name << " differs from the build's album";
    }
    EXPECT_EQ(first.size(), second.size());

    // The album for the web page differs in its title picture alone.
    const std::string web = DemoAlbum::s_dir + "/run_web";
    ASSERT_EQ(run(std::string("'") + TARVIK_MAKE_DEMO + "' '" + web + "' --web 2>/dev/null"), 0);
    std::map<std::string, std::string> for_web = listing(web);
    EXPECT_EQ(for_web.size(), first.size());
    for (const auto& [name, bytes] : first) {
        const bool title = name == "data/back.jpg";
        EXPECT_TRUE(for_web.count(name) && (for_web[name] == bytes) != title) << name;
    }
}

}  // namespace

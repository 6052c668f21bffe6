// check_test.cpp -- `tarvik check` on the demo album (it passes, and no file changes), on a copy
// deeper than a whole path can name, and on copies with one breakage each: the status and the
// file and problem it names.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_tarvik.h"
#include "tests/music/module_writer.h"

namespace fs = std::filesystem;

namespace {

int run(const std::string& cmd) {
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ToolRun check(const WriterTempDir& tmp, const std::string& album, const std::string& options = "") {
    return run_tarvik(tmp, "check '" + album + "' " + options);
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().string()] = read_file(e.path().string());
    return files;
}

// Sets every mask pixel of grey level `from` (all three bytes) to `to`.
void repaint_mask(const std::string& path, int from, int to) {
    std::string b = read_file(path);
    for (size_t i = 54; i + 2 < b.size(); i += 3)
        if (uint8_t(b[i]) == from && uint8_t(b[i + 1]) == from && uint8_t(b[i + 2]) == from)
            b[i] = b[i + 1] = b[i + 2] = char(to);
    write_file(path, b);
}

const std::string k_album = std::string(TARVIK_BUILD_DIR) + "/album";

TEST(TarvikCheck, TheDemoAlbumPassesAndNothingChanges) {
    WriterTempDir tmp;
    auto before = snapshot(k_album);
    ToolRun r = check(tmp, k_album, "--json");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"status\": 0"), std::string::npos);
    EXPECT_NE(r.out.find("{\"file\": \"data/music6.mdsq\", \"seconds\": "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("playlist"), std::string::npos);
    EXPECT_EQ(snapshot(k_album), before);
    ToolRun missing = check(tmp, tmp.file("no such album"));
    EXPECT_EQ(missing.status, 2);
}

// An album whose absolute path is longer than PATH_MAX (4096) is read like any other, and the
// check writes nothing into the working directory.
TEST(TarvikCheck, AnAlbumDeeperThanAPathCanNameIsRead) {
    TempDir tmp;
    // The nest is made one level at a time, so that no call names more than one level.
    const std::string level(200, 'd');
    std::string deep = tmp.path;
    while (deep.size() <= 4400) {
        ASSERT_TRUE(fs::create_directory(level));
        fs::current_path(level);
        deep += "/" + level;
    }
    fs::copy(k_album, "album", fs::copy_options::recursive);
    fs::current_path(tmp.path);
    ASSERT_GT(deep.size() + 6, 4096u);

    ToolRun r = check(tmp, deep + "/album", "--json");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"status\": 0"), std::string::npos) << r.out;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{level, "stderr.txt", "stdout.txt"}));
    // Removed here: the scratch folder's own removal names whole paths.
    EXPECT_EQ(run("rm -rf '" + level + "'"), 0);
}

TEST(TarvikCheck, EachBreakageIsNamedWithItsStatus) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> breakage;  // given the copy's data folder
        int status;
        const char* file;
        const char* message;
    };
    const std::string convert = "convert ";  // ImageMagick
    const Case cases[] = {
        {"missing background", [](const std::string& d) { fs::remove(d + "/back4.jpg"); }, 2, "data/back4.jpg",
         "missing"},
        {"progressive JPEG",
         [&](const std::string& d) { run(convert + "'" + d + "/back2.jpg' -interlace JPEG '" + d + "/back2.jpg'"); }, 2,
         "data/back2.jpg", "a progressive JPEG"},
        {"arithmetic-coded JPEG",
         [](const std::string& d) {
             run("jpegtran -arithmetic -outfile '" + d + "/fg.jpg' '" + d + "/fg_color.jpg' && mv '" + d + "/fg.jpg' '" +
                 d + "/fg_color.jpg'");
         },
         2, "data/fg_color.jpg", "an arithmetic-coded JPEG"},
        {"background of another size",
         [&](const std::string& d) { run(convert + "'" + d + "/back1.jpg' -resize 320x240! '" + d + "/back1.jpg'"); }, 1,
         "data/back1.jpg", "is 320 x 240, not the screen's 640 x 480"},
        {"screen larger than the pictures", [](const std::string& d) { write_file(d + "/../config.ini", "width 800\r\nheight 600\r\n"); },
         2, "data/back_mask.bmp", "not the screen's 800 x 600"},
        {"mask without a song button", [](const std::string& d) { repaint_mask(d + "/back_mask.bmp", 133, 0); }, 1,
         "data/back_mask.bmp", "no button for song page 5 (grey level 133)"},
        {"mask not 24-bit",
         [&](const std::string& d) { run(convert + "'" + d + "/back_mask.bmp' -type Palette BMP3:'" + d + "/back_mask.bmp'"); },
         2, "data/back_mask.bmp", "not an uncompressed 24-bit BMP"},
        {"text cut by a zero byte",
         [](const std::string& d) {
             std::string t = read_file(d + "/txt_solvin.txt");
             t[t.size() / 2] = '\0';
             write_file(d + "/txt_solvin.txt", t);
         },
         1, "data/txt_solvin.txt", "a zero byte at offset"},
        {"missing module", [](const std::string& d) { fs::remove(d + "/music3.mdsq"); }, 2, "data/music3.mdsq", "missing"},
        {"not an album module", [](const std::string& d) { write_file(d + "/music2.mdsq", std::string(3000, 'x')); }, 2,
         "data/music2.mdsq", "no marker \"END\""},
        {"module that never ends",
         [](const std::string& d) {
             ModuleWriter w;
             w.song_length = 2;
             w.order[1] = 1;
             w.cell(1, 10, 0, 0, 0, 0xB, 0);
             w.write(d + "/music5.mdsq");
         },
         2, "data/music5.mdsq", "never ends (order 1, row 10 jumps back)"},
        {"Vorbis block that cannot be opened",
         [](const std::string& d) {
             ModuleWriter w;
             w.samples[0].length_words = 100;
             w.samples[0].type = 1;
             w.samples[0].data.assign(300, 0x55);
             w.write(d + "/music1.mdsq");
         },
         2, "data/music1.mdsq", "the Vorbis block of sample 1 cannot be opened"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WriterTempDir tmp;
        const std::string copy = tmp.file("album");
        fs::copy(k_album, copy, fs::copy_options::recursive);
        k.breakage(copy + "/data");
        auto before = snapshot(copy);
        ToolRun r = check(tmp, copy, "--json");
        EXPECT_EQ(r.status, k.status) << r.err;
        EXPECT_NE(r.err.find(std::string(k.file) + ": " + (k.status == 2 ? "error" : "warning") + ": "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("\"file\": \"" + std::string(k.file) + "\""), std::string::npos);
        EXPECT_EQ(snapshot(copy), before);
    }
}

// The song that never ends under the album's rules, with the classic mark: played by the classic
// tracker's rules it ends where it jumps back, after order 0's 64 rows and order 1's rows 0 to 10
// (75 rows of 6 ticks of 882 frames, the first tick one frame in), and the album passes.
TEST(TarvikCheck, AClassicSongEndsWhereItJumpsBack) {
    WriterTempDir tmp;
    const std::string copy = tmp.file("album");
    fs::copy(k_album, copy, fs::copy_options::recursive);
    ModuleWriter w;
    std::memcpy(w.tag + 1, MODULE_CLASSIC_MARK, 3);
    w.song_length = 2;
    w.order[1] = 1;
    w.cell(1, 10, 0, 0, 0, 0xB, 0);
    ASSERT_TRUE(w.write(copy + "/data/music5.mdsq"));
    ToolRun r = check(tmp, copy, "--json");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string entry = "{\"file\": \"data/music5.mdsq\", \"seconds\": ";
    const size_t at = r.out.find(entry);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NEAR(std::atof(r.out.c_str() + at + entry.size()), (75.0 * 6 * 882 + 1) / 44100, 0.001) << r.out;
}

}  // namespace

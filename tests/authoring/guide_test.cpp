// guide_test.cpp -- runs every command of the README's "Make your own album", in order, in a
// temporary folder laid out like the top of the repository: build/release with a copy of the
// demo album, tarvik, and tinvale (headless for two seconds, as there is no display here), plus
// the photo and the six classic modules the guide starts from.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "authoring/module_writer.h"
#include "tests/support/run_tarvik.h"

namespace fs = std::filesystem;

namespace {

// The shell blocks of one README section, joined.
std::string guide_commands(const std::string& readme, const std::string& heading) {
    size_t start = readme.find("\n" + heading + "\n");
    if (start == std::string::npos) return "";
    size_t end = readme.find("\n## ", start + 1);
    std::string section = readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string script;
    for (size_t at = 0; (at = section.find("```sh\n", at)) != std::string::npos;) {
        at += 6;
        size_t close = section.find("```", at);
        script += section.substr(at, close - at);
        at = close + 3;
    }
    return script;
}

// A classic module with a tune on two channels; odd songs loop back to their start.
std::vector<uint8_t> classic_song(int n) {
    ModuleWriter w;
    w.title = "song " + std::to_string(n);
    w.song_length = 2;
    w.order[1] = 1;
    w.samples[0] = writer_raw_sample(12000, [](size_t k) { return int(50 * std::sin(double(k) * 0.05)); });
    w.samples[0].name = "tone";
    w.samples[0].loop_length_words = 12000;
    w.samples[1] = writer_raw_sample(900, [n](size_t k) { return int((k * 2654435761u + n) >> 25) - 64; });
    w.samples[1].name = "noise";
    const int periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (int r = 0; r < 64; r += 4) {
        w.cell(0, r, 0, 1, periods[(r / 4 + n) % 8], 0, 0);
        w.cell(1, r, 1, 2, 214, 0xC, 30);
    }
    w.cell(0, 0, 3, 0, 0, 0xF, 3 + n);
    if (n % 2) w.cell(1, 63, 2, 0, 0, 0xB, 0);
    return module_writer_classic_bytes(w, "M.K.");
}

TEST(Guide, EveryCommandRuns) {
    std::string script = guide_commands(read_file(std::string(TARVIK_SOURCE_DIR) + "/README.md"), "## Make your own album");
    ASSERT_NE(script.find("tarvik convert"), std::string::npos);
    ASSERT_NE(script.find("tarvik check myalbum"), std::string::npos);
    ASSERT_NE(script.find("tinvale -C myalbum"), std::string::npos);

    WriterTempDir tmp;
    const std::string release = tmp.file("build/release");
    fs::create_directories(release);
    fs::copy(std::string(TARVIK_BUILD_DIR) + "/album", release + "/album", fs::copy_options::recursive);
    fs::create_symlink(TARVIK_TARVIK, release + "/tarvik");
    std::ofstream(release + "/tinvale") << "#!/bin/sh\nexec '" << TARVIK_TINVALE << "' --headless --seconds 2 \"$@\"\n";
    fs::permissions(release + "/tinvale", fs::perms::owner_all);
    ASSERT_EQ(std::system(("cd '" + tmp.path + "' && convert -size 800x600 gradient:navy-orange photo.jpg").c_str()), 0);
    for (int n = 1; n <= 6; ++n) {
        std::vector<uint8_t> song = classic_song(n);
        std::ofstream(tmp.file("song" + std::to_string(n) + ".mod"), std::ios::binary)
            .write(reinterpret_cast<const char*>(song.data()), std::streamsize(song.size()));
    }
    std::ofstream(tmp.file("guide.sh")) << script;

    int status = std::system(("cd '" + tmp.path + "' && bash -eu -o pipefail guide.sh >guide.out 2>&1").c_str());
    EXPECT_EQ(status, 0) << read_file(tmp.file("guide.out"));
    EXPECT_NE(read_file(tmp.file("guide.out")).find("0 errors, 0 warnings"), std::string::npos);
    EXPECT_NE(read_file(tmp.file("music1.json")).find("\"vorbis_samples\": 1"), std::string::npos);
    EXPECT_NE(read_file(tmp.file("myalbum/data/back.jpg")), read_file(release + "/album/data/back.jpg"));
    EXPECT_FALSE(read_file(tmp.file("myalbum/log.txt")).empty());  // the album ran in the new folder
}

}  // namespace

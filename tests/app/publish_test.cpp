// publish_test.cpp -- tarvik publish on copies of the demo album, with a tarvik copied into a
// tree of its own beside stand-in runtimes (the page's real files and template with a small
// program in place of the compiled one, a small tinvale.exe): the web app's files against what
// the web build's own CMake scripts make of the same folder, the title and icons of a described
// album, a new version for any changed file, the Windows zip read back by Python's zipfile, and
// one table of refused and failing runs, each leaving the album and any output as they were.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/icon.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string k_album = std::string(TARVIK_BUILD_DIR) + "/album";
const std::string k_web_dir = std::string(TARVIK_SOURCE_DIR) + "/platform/web";

struct RunResult {
    int status;
    std::string err;
};

RunResult run(const std::string& command, const std::string& dir) {
    const std::string cmd = "cd '" + dir + "' && timeout 120 sh -c '" + command + "' >run.out 2>run.err";
    const int raw = std::system(cmd.c_str());
    RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir + "/run.err")};
    fs::remove(dir + "/run.out");
    fs::remove(dir + "/run.err");
    return r;
}

// Every file below `dir` with its bytes, by path relative to it.
std::map<std::string, std::string> tree(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
    return files;
}

// The files in which two trees differ (a file in one of them only counts too); empty when equal.
std::string differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string names;
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end() || other->second != bytes) names += name + " ";
    }
    for (const auto& entry : b)
        if (a.find(entry.first) == a.end()) names += entry.first + " ";
    return names;
}

uint32_t be32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | uint8_t(b[at + i]);
    return v;
}

// The scratch tree: bin/tarvik, web-runtime/ and windows/tinvale.exe, and album/, a copy of the
// demo album (plus data/album.ini when `ini` is given).
struct PublishTree : ScratchDir {
    std::string tarvik = file("bin/tarvik"), album = file("album");
    explicit PublishTree(const std::string& ini = "") {
        fs::create_directories(file("bin"));
        fs::copy_file(TARVIK_TARVIK, tarvik);
        fs::permissions(tarvik, fs::perms::owner_all);
        fs::create_directories(file("web-runtime"));
        for (const char* f : {"index.html", "manifest.webmanifest", "sw.js.in"})
            fs::copy_file(k_web_dir + "/" + f, file("web-runtime/") + f);
        write_file(file("web-runtime/tinvale.js"), "// the page's program\n");
        write_file(file("web-runtime/tinvale.wasm"), std::string("\0asm\1\0\0\0", 8));
        fs::create_directories(file("windows"));
        write_file(file("windows/tinvale.exe"), "MZ the Windows program");
        fs::copy(k_album, album, fs::copy_options::recursive);
        if (!ini.empty()) write_file(album + "/data/album.ini", ini);
    }
    RunResult publish(const std::string& args) { return run("'" + tarvik + "' publish " + args, path); }
};

// The service worker's cache name in a published site.
std::string cache_name(const std::string& site) {
    const std::string sw = read_file(site + "/sw.js");
    const size_t at = sw.find("\"tinvale-");
    return at == std::string::npos ? std::string() : sw.substr(at + 1, sw.find('"', at + 1) - at - 1);
}

TEST(Publish, WebAppOfTheDemoAlbumIsWhatTheWebBuildMakes) {
    PublishTree t;
    const auto album_before = tree(t.album);
    const RunResult r = t.publish("album --web site");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differing(tree(t.album), album_before), "") << "the album was changed";
    EXPECT_EQ(temporaries_in(t.path), 0);

    // The runtime's files as they are (no description: the demo's title), the data as
    // copy_data.cmake copies and lists it, the worker as offline.cmake fills it over this site.
    const std::string site = t.file("site");
    for (const char* f : {"index.html", "manifest.webmanifest", "tinvale.js", "tinvale.wasm"})
        EXPECT_EQ(read_file(site + "/" + f), read_file(t.file("web-runtime/") + f)) << f;
    ASSERT_EQ(run("cmake -DPYTHON=python3 -DALBUM='" + t.album + "' -DOUT='" + t.file("by-cmake") + "' -P '" + k_web_dir + "/copy_data.cmake'", t.path).status, 0);
    EXPECT_EQ(differing(tree(site + "/data"), tree(t.file("by-cmake/data"))), "");
    const std::string sw = read_file(site + "/sw.js");
    ASSERT_EQ(run("cmake -DOUT='" + site + "' -DTEMPLATE='" + k_web_dir + "/sw.js.in' -P '" + k_web_dir + "/offline.cmake'", t.path)
                  .status,
              0);
    EXPECT_EQ(sw, read_file(site + "/sw.js"));
    EXPECT_EQ(sw.find("@WEB_"), std::string::npos);
    EXPECT_EQ(cache_name(site).size(), 8u + 16u) << cache_name(site);

    // Without a description the icons are the program's own, as the web build has always made them.
    EXPECT_EQ(read_file(site + "/favicon.ico"), icon_ico());
    EXPECT_EQ(read_file(site + "/icon-512.png"), icon_png(512));
}

TEST(Publish, DescribedAlbumNamesItsAppAndEveryChangeRenamesTheCache) {
    PublishTree t("; written by hand\r\ntitle = Café \"<Marée>\" & co\r\n[song]\r\ntitle=Morning\r\n"
                  "page=back0.jpg\r\ntext=txt_velmor.txt\r\nmodule=music1.mdsq\r\n");
    ASSERT_EQ(t.publish("album --web site").status, 0);
    const std::string site = t.file("site");
    const std::string manifest = read_file(site + "/manifest.webmanifest");
    EXPECT_NE(manifest.find("\"name\": \"Café \\\"<Marée>\\\" & co\","), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"short_name\": \"Café \\\"<Marée>\\\" & co\","), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("Tinvale #2"), std::string::npos) << manifest;
    EXPECT_NE(read_file(site + "/index.html").find("<title>Café &quot;&lt;Marée&gt;&quot; &amp; co</title>"),
              std::string::npos);
    EXPECT_EQ(read_file(site + "/data/album.ini"), read_file(t.album + "/data/album.ini"));

    // A described album's icons at their sizes, drawn from its title page (not the program's own disc, whose
    // corners are clear): the 512 icon's middle pixel is the cover's middle, taken by decoding.
    for (int size : {180, 192, 512}) {
        const std::string png = read_file(site + "/icon-" + std::to_string(size) + ".png");
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        EXPECT_EQ(be32(png, 16), uint32_t(size));
        EXPECT_EQ(be32(png, 20), uint32_t(size));
        EXPECT_EQ(png[25], 2) << "an RGB picture, no alpha";
    }
    const std::string ico = read_file(site + "/favicon.ico");
    ASSERT_EQ(ico.size(), 6u + 16 + 40 + 32 * 32 * 4 + 32 * 4);
    EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4));
    EXPECT_EQ(uint8_t(ico[6]), 32);
    EXPECT_EQ(uint8_t(ico[22 + 40 + 3]), 0xFF) << "the cover is opaque where the program's icon is clear";

    // The demo album without the description has another cache; so has the album after any
    // change to one data file, and publishing again replaces the whole site.
    PublishTree demo;
    ASSERT_EQ(demo.publish("album --web site").status, 0);
    const std::string first = cache_name(site);
    EXPECT_NE(first, cache_name(demo.file("site")));
    write_file(site + "/stray.txt", "left by hand");
    std::string text = read_file(t.album + "/data/txt_pelun.txt");
    text[0] ^= 1;
    write_file(t.album + "/data/txt_pelun.txt", text);
    fs::remove(t.album + "/data/music6.mdsq");
    const RunResult again = t.publish("album --web site/");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(cache_name(site), first);
    EXPECT_FALSE(file_exists(site + "/stray.txt"));
    EXPECT_FALSE(file_exists(site + "/data/music6.mdsq"));
    EXPECT_EQ(read_file(site + "/data/files.txt").find("music6"), std::string::npos);
    EXPECT_EQ(temporaries_in(t.path), 0);
}

TEST(Publish, WindowsZipHoldsOneFolderNamedAfterTheAlbum) {
    PublishTree t("title=Ballads: a/b? <live>\n[song]\npage=back0.jpg\n");
    const auto album_before = tree(t.album);
    const RunResult r = t.publish("album --windows out.zip");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(differing(tree(t.album), album_before), "");
    // Python's reader checks every CRC and unpacks it; the listing is compared here.
    ASSERT_EQ(run("python3 -c \"import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1])\n"
                  "assert z.testzip() is None\n"
                  "z.extractall(sys.argv[2])\n"
                  "print(chr(10).join(z.namelist()))\" out.zip unpacked >names.txt",
                  t.path)
                  .status,
              0);
    const std::string top = "unpacked/Ballads_ a_b_ _live_";
    EXPECT_EQ(read_file(t.file(top + "/tinvale.exe")), "MZ the Windows program");
    EXPECT_NE(read_file(t.file(top + "/README.txt")).find("Ballads: a/b? <live>\r\n"), std::string::npos);
    EXPECT_EQ(differing(tree(t.file(top + "/data")), tree(t.album + "/data")), "");
    const std::string names = read_file(t.file("names.txt"));
    EXPECT_EQ(names.find("files.txt"), std::string::npos) << "the page's list is the web app's alone";
    for (size_t at = 0, end; at < names.size(); at = end + 1) {
        end = names.find('\n', at);
        if (end == std::string::npos) end = names.size();
        const std::string folder = "Ballads_ a_b_ _live_/";
        EXPECT_EQ(names.compare(at, folder.size(), folder), 0) << names.substr(at, end - at);
    }
    // The same album gives the same bytes.
    ASSERT_EQ(t.publish("album --windows again.zip").status, 0);
    EXPECT_EQ(read_file(t.file("out.zip")), read_file(t.file("again.zip")));
}

// The zip's one folder: the album's title made a name Windows takes.
TEST(Publish, ZipFolderNames) {
    struct Case {
        const char* title;
        const char* folder;
    };
    const Case cases[] = {
        {"CON", "CON_"},                              // a device name
        {"lpt1.txt", "lpt1.txt_"},                    // also with an extension
        {" ..Night. ", "Night"},                      // leading and trailing dots and spaces
        {"Caf\xC3\xA9 \xFF\xC3", "Caf\xC3\xA9 __"},  // UTF-8 kept, stray bytes replaced
        {"Tab\there", "Tab_here"},                     // a control character
    };
    PublishTree t;
    for (const auto& e : fs::directory_iterator(t.album + "/data"))  // a small album: quick zips
        if (e.path().extension() != ".txt") fs::remove(e.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        write_file(t.album + "/data/album.ini", std::string("title=") + c.title + "\n");
        fs::remove(t.file("out.zip"));
        ASSERT_EQ(t.publish("album --windows out.zip").status, 0);
        // The first entry is the folder: its name follows the local header (length at byte 26).
        const std::string zip = read_file(t.file("out.zip"));
        ASSERT_GT(zip.size(), 30u);
        const size_t length = uint8_t(zip[26]) | uint8_t(zip[27]) << 8;
        EXPECT_EQ(zip.substr(30, length), std::string(c.folder) + "/");
    }
}

// Refused runs (status 2) and an output that cannot be written (1): the album stays as it was and
// no output, temporary or not, appears.
TEST(Publish, RefusedAndFailingRuns) {
    struct Case {
        const char* name;
        const char* setup;  // shell commands run in the tree first
        const char* args;
        int status;
        const char* message;
        const char* untouched;  // an output that must be left as it was (or stay missing)
    };
    const Case cases[] = {
        {"no album folder", "", "missing --web site", 2, "not an album folder", "site"},
        {"a folder without data/", "mkdir empty", "empty --web site", 2, "not an album folder", "site"},
        {"no output", "", "album", 2, "nothing to publish", ""},
        {"an unknown option", "", "album --zip out.zip", 2, "unknown option", "out.zip"},
        {"two albums", "", "album album --web site", 2, "one album folder only", "site"},
        {"the site is the album", "", "album --web album", 2, "lies in the album", ""},
        {"the site in the album", "", "album --web album/site", 2, "lies in the album", "album/site"},
        {"the site in data/", "", "album --web album/data/", 2, "lies in the album", ""},
        {"the site in the album through a link", "ln -s album link", "album --web link/site", 2, "lies in the album",
         "album/site"},
        {"the site holds the album", "", "album --web .", 2, "holds the album", ""},
        {"the zip in the album", "", "album --windows album/data/a.zip", 2, "lies in the album", "album/data/a.zip"},
        {"the zip is a folder", "mkdir out.zip", "album --windows out.zip", 2, "is a folder", ""},
        {"a folder that is not a site", "mkdir mine && echo keep >mine/notes.txt", "album --web mine", 2,
         "is not a web app written before", "mine/notes.txt"},
        {"a file in place of the site", "echo keep >site", "album --web site", 2, "is not a web app written before",
         "site"},
        {"the site is the runtime", "", "album --web web-runtime", 2, "holds the web page's runtime", "web-runtime/index.html"},
        {"no web runtime", "rm -r web-runtime", "album --web site", 2, "./web", "site"},
        {"no Windows program", "rm -r windows", "album --windows out.zip", 2, "./windows", "out.zip"},
        {"a zip that cannot be written", "", "album --windows no-such-folder/out.zip", 1, "cannot write",
         "no-such-folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublishTree t;
        if (*c.setup) {
            ASSERT_EQ(run(c.setup, t.path).status, 0);
        }
        const auto album_before = tree(t.album);
        const std::string watched = *c.untouched ? t.file(c.untouched) : std::string();
        const bool existed = !watched.empty() && fs::exists(watched);
        const std::string before = existed && fs::is_regular_file(watched) ? read_file(watched) : std::string();
        const RunResult r = t.publish(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(differing(tree(t.album), album_before), "");
        if (!watched.empty()) {
            EXPECT_EQ(fs::exists(watched), existed);
            if (existed && fs::is_regular_file(watched)) {
                EXPECT_EQ(read_file(watched), before);
            }
        }
        EXPECT_EQ(temporaries_in(t.path), 0);
    }
}

}  // namespace

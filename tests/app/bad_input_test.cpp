// bad_input_test.cpp -- the album and tarvik given damaged data files, files that are not regular
// files, outputs that must not be replaced or followed, and signals: one table of cases, each
// run on a fresh copy of the demo album. Under the sanitizer build the bad pictures run clean.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string k_album = std::string(TARVIK_BUILD_DIR) + "/album";

struct RunResult {
    int status;
    std::string err;
    std::string log;
};

// Runs a shell command line in the current directory, with TINVALE and TARVIK set; a hang ends
// as status 124 after a minute.
RunResult run(const std::string& command) {
    const std::string cmd = "TINVALE='" TARVIK_TINVALE "' TARVIK='" TARVIK_TARVIK "' timeout 60 sh -c '" +
                            command + "' >run.out 2>run.err";
    int raw = std::system(cmd.c_str());
    RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file("run.err"), read_file("log.txt")};
    std::remove("run.out");
    std::remove("run.err");
    return r;
}

uint32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return v;
}

// A WAV that is complete: sizes in its header match the file, with sound that is not all zero.
void expect_whole_wav(const std::string& path) {
    std::string w = read_file(path);
    ASSERT_GT(w.size(), 44u) << path;
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(w, 4), w.size() - 8);
    EXPECT_EQ(le32(w, 40), w.size() - 44);
    EXPECT_NE(w.find_first_not_of('\0', 44), std::string::npos) << "silence only";
}

void make_fifo(const std::string& path) {
    fs::remove_all(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
}

struct Case {
    const char* name;
    std::function<void()> damage;  // run in the album copy before the command
    std::string command;           // shell words; $TINVALE and $TARVIK name the programs
    int status;
    const char* in_err;                // expected in stderr ("" for nothing particular)
    const char* in_log;                // expected in log.txt ("" for nothing particular)
    std::function<void()> check;       // more checks after the run, or null
};

const std::string k_tour = "$TINVALE --headless --mute --script tour.script --seconds 10";

void cut(const std::string& path, size_t bytes) { write_file(path, read_file(path).substr(0, bytes)); }

// A baseline JPEG made progressive by its frame marker: the decoder rejects it as 0 x 0.
void make_progressive(const std::string& path) {
    std::string b = read_file(path);
    size_t sof = b.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    b[sof + 1] = '\xC2';
    write_file(path, b);
}

TEST(BadInput, EachCaseOnAFreshAlbum) {
    const Case cases[] = {
        // Pictures that come out 0 x 0, or are missing: left out, the run goes on.
        {"empty title picture", [] { write_file("data/back.jpg", ""); }, k_tour, 0, "", "BYE !", nullptr},
        {"cut song picture", [] { cut("data/back0.jpg", 300); }, k_tour, 0, "", "BYE !", nullptr},
        {"progressive song picture", [] { make_progressive("data/back1.jpg"); }, k_tour, 0, "", "BYE !", nullptr},
        {"directory as the title picture",
         [] {
             fs::remove("data/back.jpg");
             fs::create_directory("data/back.jpg");
         },
         k_tour, 0, "", "NOT A FILE: data/back.jpg", nullptr},
        {"empty foreground pair",
         [] {
             write_file("data/fg_color.jpg", "");
             make_progressive("data/fg_alpha.jpg");
         },
         k_tour, 0, "", "BYE !", nullptr},
        {"empty glyph sheet", [] { write_file("data/font_211.jpg", ""); }, k_tour, 0, "", "BYE !", nullptr},
        {"cut mask", [] { cut("data/back_mask.bmp", 100); }, k_tour, 0, "", "BYE !", nullptr},
        // Files that are not regular files are missing files, never waited on.
        {"FIFO as a picture", [] { make_fifo("data/back.jpg"); }, k_tour, 0, "", "NOT A FILE: data/back.jpg", nullptr},
        {"FIFO as config.ini", [] { make_fifo("config.ini"); }, k_tour, 0, "", "NOT A FILE: config.ini", nullptr},
        {"FIFO as a module", [] { make_fifo("data/music1.mdsq"); }, k_tour, 0, "", "NOT A FILE: data/music1.mdsq",
         nullptr},
        {"FIFO as a song text", [] { make_fifo("data/txt_velmor.txt"); }, k_tour, 0, "",
         "NOT A FILE: data/txt_velmor.txt", nullptr},
        {"FIFO as a memory list", [] { make_fifo("mem_storage"); }, k_tour, 0, "", "NOT A FILE: mem_storage", nullptr},
        // The smallest buffer that plays.
        {"buffer 1 is raised and plays", [] { write_file("config.ini", "buffer 1\r\n"); },
         "$TINVALE --headless --seconds 3 --wav w.wav", 0, "", "SOUND: buffer too small, frames used: 4096",
         [] { expect_whole_wav("w.wav"); }},
        // Outputs.
        {"WAV in a folder that does not exist", nullptr, "$TINVALE --headless --seconds 1 --wav no/w.wav", 1,
         "cannot write no/w.wav: No such file or directory", "", nullptr},
        {"WAV named by a directory", [] { fs::create_directory("out"); }, "$TINVALE --headless --seconds 1 --wav out",
         2, "out: is a directory", "", nullptr},
        {"one file as WAV and screenshot", nullptr, "$TINVALE --headless --seconds 1 --wav x --shot 100:x", 2,
         "named as two outputs", "", nullptr},
        {"screenshot over the album's data", nullptr, "$TINVALE --headless --seconds 1 --shot 100:data/back.jpg", 2,
         "lies in the album", "", nullptr},
        {"screenshot that cannot be written", nullptr, "$TINVALE --headless --seconds 1 --shot 100:no/s.png", 1,
         "cannot write screenshot no/s.png: No such file or directory", "BYE !", nullptr},
        {"script that is a directory", [] { fs::create_directory("scripts"); },
         "$TINVALE --headless --seconds 1 --script scripts", 2, "is a directory", "", nullptr},
        {"symlink planted beside the WAV",
         [] {
             write_file("victim", "keep");
             for (const char* name : {"w.wav.part", "w.wav.tmp"}) fs::create_symlink("victim", name);
         },
         "$TINVALE --headless --seconds 1 --wav w.wav", 0, "", "BYE !",
         [] {
             EXPECT_EQ(read_file("victim"), "keep");
             EXPECT_FALSE(fs::is_symlink("w.wav"));
             expect_whole_wav("w.wav");
             EXPECT_EQ(temporaries_in("."), 0);
         }},
        {"WAV into a FIFO with a reader, not replacing it", [] { make_fifo("pipe.wav"); },
         // The FIFO has a reader before tinvale starts, however late cat gets to it: the shell
         // holds it open both ways (which does not wait) until tinvale has ended.
         "exec 3<>pipe.wav; cat pipe.wav >got.wav 3<&- & "
         "$TINVALE --headless --seconds 2 --wav pipe.wav; s=$?; exec 3<&-; wait; exit $s", 0, "",
         "BYE !",
         [] {
             struct stat st;
             ASSERT_EQ(lstat("pipe.wav", &st), 0);
             EXPECT_TRUE(S_ISFIFO(st.st_mode));
             std::string w = read_file("got.wav");
             ASSERT_GT(w.size(), 44u);
             EXPECT_EQ(w.substr(0, 4), "RIFF");
             EXPECT_EQ(le32(w, 40), 0xFFFFFFD8u);  // streamed: the largest sizes up front
         }},
        {"two runs writing one WAV: one of them whole", nullptr,
         "$TINVALE --headless --seconds 2 --wav w.wav & $TINVALE --headless --seconds 3 --wav w.wav; "
         "s=$?; wait $! || s=9; exit $s",
         0, "", "", [] {
             std::string w = read_file("w.wav");
             EXPECT_TRUE(w.size() == 44 + 2 * 176400 || w.size() == 44 + 3 * 176400) << w.size();
             expect_whole_wav("w.wav");
         }},
        // A screen too large to allocate: reported, the recording completed, status 1, and
        // none of the album's later phases run.
        {"framebuffer that cannot be allocated", [] { write_file("config.ini", "width 100000 height 100000\n"); },
         "$TINVALE --headless --seconds 1 --wav w.wav", 1, "cannot allocate the framebuffer for a 100000 x 100000 screen",
         "MAIN: cannot allocate g_screen", [] {
             EXPECT_TRUE(file_exists("w.wav"));
             EXPECT_EQ(read_file("log.txt").find("BYE !"), std::string::npos);
         }},
        // Signals end the album as a closed window does.
        {"SIGTERM", nullptr,
         "$TINVALE --headless --seconds 100000 --wav w.wav --shot 99999999:late.png & sleep 2; kill -TERM $!; wait $!",
         143, "", "BYE !", [] {
             expect_whole_wav("w.wav");
             EXPECT_TRUE(file_exists("late.png"));
             EXPECT_FALSE(file_exists("mem_dynamic"));
             EXPECT_FALSE(file_exists("mem_storage"));
             EXPECT_EQ(temporaries_in("."), 0);
         }},
        {"SIGINT", nullptr, "$TINVALE --headless --seconds 100000 --mute & sleep 1; kill -INT $!; wait $!", 130, "",
         "BYE !", nullptr},
        {"SIGHUP", nullptr, "$TINVALE --headless --seconds 100000 --mute & sleep 1; kill -HUP $!; wait $!", 129, "",
         "BYE !", nullptr},
        // tarvik.
        {"decode of a directory", nullptr, "$TARVIK decode data -o d.ppm", 2, "is a directory", "", nullptr},
        {"info of a directory", nullptr, "$TARVIK info data", 2, "is a directory", "", nullptr},
        {"info of a FIFO", [] { make_fifo("m.mdsq"); }, "$TARVIK info m.mdsq", 2, "not a regular file", "", nullptr},
        {"render over its own input", [] { fs::copy_file("data/music1.mdsq", "m.wav"); },
         "$TARVIK render m.wav -o m.wav", 2, "is the input", "",
         [] { EXPECT_EQ(read_file("m.wav"), read_file("data/music1.mdsq")); }},
        {"decode over its own input", [] { fs::copy_file("data/back.jpg", "b.ppm"); }, "$TARVIK decode b.ppm -o b.ppm",
         2, "is the input", "", nullptr},
        {"info JSON of a name with a tab", [] { fs::copy_file("data/music1.mdsq", "a\tb.mdsq"); },
         "$TARVIK info \"$(printf \"a\\tb.mdsq\")\" --json >info.json", 0, "", "",
         [] { EXPECT_NE(read_file("info.json").find("\"file\": \"a\\u0009b.mdsq\""), std::string::npos); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::copy(k_album, ".", fs::copy_options::recursive);
        if (c.damage) c.damage();
        RunResult r = run(c.command);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
        EXPECT_NE(r.log.find(c.in_log), std::string::npos) << r.log.substr(r.log.size() > 2000 ? r.log.size() - 2000 : 0);
        if (c.status == 0 && r.log.size() > 0) {
            EXPECT_NE(r.log.find("BYE !"), std::string::npos);
        }
        if (c.check) c.check();
    }
}

}  // namespace

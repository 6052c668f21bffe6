// tinvale_test.cpp -- the tinvale program end to end on the headless backend: a timed run in an
// empty directory, repeatable output, option errors, the album folder it picks, a machine
// without a display, and the window libraries loaded only for a window.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/support/test_files.h"

namespace {

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Runs tinvale with the arguments (shell words) in the current directory; a hang ends as
// status 124 after a minute.
RunResult run_tinvale(const std::string& args, const std::string& env = "") {
    std::string cmd = env + " timeout 60 '" TARVIK_TINVALE "' " + args + " >run.out 2>run.err";
    int raw = std::system(cmd.c_str());
    RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file("run.out"), read_file("run.err")};
    std::remove("run.out");
    std::remove("run.err");
    return r;
}

// Makes DIR an album folder as tinvale looks for one: its data/ holds a file the album reads
// (here an empty title picture, which the album leaves out).
void mark_album(const std::string& dir = ".") {
    std::filesystem::create_directories(dir + "/data");
    write_file(dir + "/data/back.jpg", "");
}

// The texts of log.txt, checking that the lines are numbered 0, 1, 2, ... with ": ".
std::vector<std::string> log_texts(const std::string& log) {
    std::vector<std::string> texts;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "log ends without a line feed";
            break;
        }
        std::string line = log.substr(at, end - at);
        std::string prefix = std::to_string(texts.size()) + ": ";
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        texts.push_back(line.substr(std::min(prefix.size(), line.size())));
        at = end + 1;
    }
    return texts;
}

TEST(Tinvale, HeadlessRunInAnEmptyDirectory) {
    TempDir dir;
    mark_album();
    RunResult r = run_tinvale("--headless --seconds 1 --verbose");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> t = log_texts(read_file("log.txt"));
    const std::vector<std::string> banner = {"", "", "Tarvik Engine 0.3", "Sep  3 2006", "", "STARTING...",
                                             "", "", "MAIN: device start"};
    const std::vector<std::string> closing = {"", "", "BYE !", "", ""};
    ASSERT_GT(t.size(), banner.size() + closing.size());
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 9), banner);
    EXPECT_EQ(std::vector<std::string>(t.end() - 5, t.end()), closing);
    auto cleanup = std::find(t.begin(), t.end(), "MEMORY CLEANUP (DYNAMIC)");
    ASSERT_NE(cleanup, t.end());
    ASSERT_LT(cleanup + 1, t.end() - 5);
    EXPECT_EQ(cleanup[1].rfind("FREE ", 0), 0u);  // at least one block released by the report
    EXPECT_NE(r.out.find("\nBYE !\n"), std::string::npos);  // --verbose: the log's mirror on standard output
    EXPECT_FALSE(file_exists("mem_dynamic"));
    EXPECT_FALSE(file_exists("mem_storage"));
    // Without --verbose the terminal stays quiet: the log file keeps every line.
    RunResult quiet = run_tinvale("--headless --seconds 1");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(log_texts(read_file("log.txt")), t);
}

TEST(Tinvale, SameScriptGivesTheSameBytes) {
    TempDir dir;
    mark_album();
    write_file("tour.txt", "100 key PageDown\n200 click 320 240\n300 key 2\n400 wheel down 10 10\n600 key Escape\n");
    std::string first_log, first_shot;
    for (int i = 0; i < 2; ++i) {
        RunResult r = run_tinvale("--headless --mute --script tour.txt --shot 350:shot.png --seconds 5");
        ASSERT_EQ(r.status, 0) << r.err;
        std::string log = read_file("log.txt"), shot = read_file("shot.png");
        ASSERT_FALSE(shot.empty());
        if (i == 0) {
            first_log = log, first_shot = shot;
        } else {
            EXPECT_EQ(log, first_log);
            EXPECT_EQ(shot, first_shot);
        }
    }
}

TEST(Tinvale, OptionsAndTheirErrors) {
    TempDir dir;
    mark_album();
    struct Row {
        const char* args;
        int status;
        bool on_stdout;
        const char* text;
    };
    const Row rows[] = {
        {"--help", 0, true, "usage: tinvale"},
        {"--version", 0, true, "Tarvik Engine 0.3"},
        {"--bogus", 2, false, "unknown option '--bogus'"},
        {"--scale 0", 2, false, "--scale needs an integer"},
        {"--scale x", 2, false, "--scale needs an integer"},
        {"--seconds", 2, false, "--seconds needs a positive number"},
        {"--headless --seconds -1", 2, false, "--seconds needs a positive number"},
        {"--headless --shot 500", 2, false, "--shot needs MS:FILE.png"},
        {"--headless --shot x:a.png", 2, false, "--shot needs MS:FILE.png"},
        {"--seconds 1", 2, false, "--seconds works only with --headless"},
        {"--wav a.wav", 2, false, "--wav works only with --headless"},
        {"-C", 2, false, "-C needs a directory"},
        {"-C no/such/dir --headless", 2, false, "cannot change to no/such/dir"},
        {"no/such/dir --headless", 2, false, "cannot change to no/such/dir"},
        {"a b --headless", 2, false, "two album folders given: a and b"},
        {"-C a b --headless", 2, false, "two album folders given: a and b"},
        {"--headless --script missing.txt", 2, false, "missing.txt: cannot read the script"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        RunResult r = run_tinvale(row.args);
        EXPECT_EQ(r.status, row.status);
        EXPECT_NE((row.on_stdout ? r.out : r.err).find(row.text), std::string::npos) << r.out << r.err;
        if (row.status != 0) {
            EXPECT_TRUE(r.out.empty());
        }
    }
    EXPECT_FALSE(file_exists("log.txt"));  // none of them started the album
}

// Which folder the album plays in: a folder given by name or -C, the working directory when its
// data/ holds an album, else the installed demo album (share/tinvale beside the program's
// lib/tinvale). The installed album is never written to, whoever runs it: its log goes to the
// state folder. A data/ that holds no album (the home folder's ~/data) is not one.
TEST(Tinvale, PlaysTheGivenTheWorkingOrTheInstalledAlbum) {
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories("usr/lib/tinvale");
    mark_album("usr/share/tinvale");
    mark_album("mine");
    mark_album("work");
    fs::create_directories("home/data");
    write_file("home/data/notes.txt", "not an album\n");
    fs::create_directories("empty");
    fs::copy_file(TARVIK_TINVALE, "usr/lib/tinvale/tinvale");
    fs::permissions("usr/lib/tinvale/tinvale", fs::perms::owner_all);
    const std::string program = fs::absolute("usr/lib/tinvale/tinvale").string();
    const std::string state = fs::absolute("state").string();
    const char* const logs[] = {"usr/share/tinvale/log.txt", "work/log.txt", "mine/log.txt", "empty/log.txt",
                                "home/log.txt", "state/tinvale/log.txt"};
    struct Row {
        const char* cwd;
        const char* args;
        const char* log;  // where log.txt is written
    } rows[] = {
        {"empty", "", "state/tinvale/log.txt"},
        {"home", "", "state/tinvale/log.txt"},
        {"work", "", "work/log.txt"},
        {"empty", "../mine", "mine/log.txt"},
        {"work", "-C ../mine", "mine/log.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.cwd) + ": " + row.args);
        for (const char* log : logs) fs::remove(log);
        const std::string cmd = "cd " + std::string(row.cwd) + " && XDG_STATE_HOME='" + state + "' timeout 60 '" +
                                program + "' --headless --mute --seconds 1 " + row.args + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        for (const char* log : logs) EXPECT_EQ(file_exists(log), std::string(log) == row.log) << log;
        if (std::string(row.log) == "state/tinvale/log.txt") {
            EXPECT_NE(read_file(row.log).find("LOG: the installed album is not written to: log and lists in " + state +
                                              "/tinvale"),
                      std::string::npos);
        }
    }
    // Without an installed album, a folder without one is told what was looked for: status 1.
    fs::remove_all("usr/share");
    for (const char* log : logs) fs::remove(log);
    const std::string cmd = "cd home && timeout 60 '" + program + "' --headless --mute --seconds 1 >../run.out 2>../run.err";
    const int raw = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    const std::string err = read_file("run.err");
    EXPECT_NE(err.find("no album found: looked for a data/ folder with the album's pictures, song texts or modules in " +
                       fs::absolute("home").string() + ", " + fs::absolute("usr/share/tinvale").string()),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file("run.out"), "");
    for (const char* log : logs) EXPECT_FALSE(file_exists(log)) << log;
}

// An album folder that cannot be written sends the log and the memory lists to the state
// folder, $XDG_STATE_HOME/tinvale, else ~/.local/state/tinvale (made when missing); where no
// state folder can be had the album plays without a log, said once on standard error. tinvale runs as an unprivileged user
// (root may write any folder): nobody when the tests run as root.
TEST(Tinvale, ReadOnlyAlbumKeepsItsLogInTheStateFolder) {
    TempDir dir;
    namespace fs = std::filesystem;
    const std::string top = fs::current_path().string();
    const bool root = geteuid() == 0;
    for (const char* d : {"album/data", "state", "home", "locked"}) fs::create_directories(d);
    mark_album("album");
    const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(".", read_only | fs::perms::owner_write);
    for (const char* d : {"album", "locked"}) fs::permissions(d, read_only);
    if (root) {
        for (const char* d : {"state", "home"})
            ASSERT_EQ(chown(d, 65534, 65534), 0) << d;
    }
    const std::string as_user = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // A copy the user can reach wherever the build tree lies (headless, it needs nothing beside it).
    fs::copy_file(TARVIK_TINVALE, "tinvale");
    fs::permissions("tinvale", read_only);
    struct Row {
        std::string env;
        const char* log;  // where log.txt is written, "" for nowhere
        int status;
        std::string message;  // on standard error
    } rows[] = {
        {"XDG_STATE_HOME=" + top + "/state HOME=" + top + "/home", "state/tinvale/log.txt", 0, ""},
        {"-u XDG_STATE_HOME HOME=" + top + "/home", "home/.local/state/tinvale/log.txt", 0, ""},
        {"XDG_STATE_HOME=state HOME=" + top + "/home", "home/.local/state/tinvale/log.txt", 0, ""},
        {"XDG_STATE_HOME=" + top + "/locked", "", 0,
         "tinvale: the album folder cannot be written, and the state folder " + top +
             "/locked/tinvale cannot be made: Permission denied; playing without a log\n"},
        {"-u XDG_STATE_HOME -u HOME", "", 0,
         "tinvale: the album folder cannot be written, and neither XDG_STATE_HOME nor HOME names a folder for "
         "the log; playing without a log\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.env);
        for (const char* log : {"state/tinvale/log.txt", "home/.local/state/tinvale/log.txt"}) fs::remove(log);
        const std::string cmd = "cd album && env " + row.env + " " + as_user + "timeout 60 '" + top +
                                "/tinvale' --headless --mute --seconds 1 >" + top + "/run.out 2>" + top + "/run.err";
        const int raw = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, row.status) << read_file("run.err");
        EXPECT_FALSE(file_exists("album/log.txt"));
        for (const char* log : {"state/tinvale/log.txt", "home/.local/state/tinvale/log.txt"}) {
            const bool here = std::string(log) == row.log;
            EXPECT_EQ(file_exists(log), here) << log;
            if (here) {
                const std::string text = read_file(log);
                EXPECT_NE(text.find("LOG: the album folder cannot be written: log and lists in "), std::string::npos);
                EXPECT_NE(text.find("BYE !"), std::string::npos);
            }
        }
        EXPECT_EQ(read_file("run.err"), row.message);  // said once, and nothing else
    }
    for (const char* d : {"album", "locked"}) fs::permissions(d, fs::perms::owner_all);
}

TEST(Tinvale, BadScriptLineEndsWithStatusTwo) {
    TempDir dir;
    mark_album();
    write_file("tour.txt", "# tour\n100 key PageDown\n200 clack 1 2\n");
    RunResult r = run_tinvale("--headless --script tour.txt --seconds 1");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tour.txt:3: unknown command 'clack'\n");
    EXPECT_FALSE(file_exists("log.txt"));
}

TEST(Tinvale, WithoutADisplayItSuggestsHeadless) {
    TempDir dir;
    mark_album();
    RunResult r = run_tinvale("", "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

// The window and sound libraries are loaded only for a window: a headless run maps none of
// them, a run that wants a window loads the window module (which then finds no display here).
TEST(Tinvale, OnlyAWindowLoadsTheWindowLibraries) {
    TempDir dir;
    mark_album();
    RunResult headless = run_tinvale("--headless --seconds 1", "LD_DEBUG=files");
    ASSERT_EQ(headless.status, 0) << headless.err;
    EXPECT_NE(headless.err.find("libstdc++"), std::string::npos) << "the loader reports what it loads";
    EXPECT_EQ(headless.err.find("tinvale_sdl.so"), std::string::npos);
    EXPECT_EQ(headless.err.find("libSDL2"), std::string::npos);
    RunResult window = run_tinvale("", "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER= LD_DEBUG=files");
    EXPECT_EQ(window.status, 1);
    EXPECT_NE(window.err.find("tinvale_sdl.so"), std::string::npos);
    EXPECT_NE(window.err.find("libSDL2"), std::string::npos);
}

TEST(Tinvale, DirectoryOptionKeepsFilesInThatDirectory) {
    TempDir dir;
    std::filesystem::create_directory("album");
    write_file("album/config.ini", "width 320 height 200 ");
    RunResult r = run_tinvale("-C album --headless --seconds 0.1 --shot 50:shot.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists("album/log.txt"));
    EXPECT_TRUE(file_exists("album/shot.png"));
    EXPECT_FALSE(file_exists("log.txt"));
    EXPECT_NE(read_file("album/log.txt").find("MAIN: screenX = 320\n"), std::string::npos);
}

}  // namespace

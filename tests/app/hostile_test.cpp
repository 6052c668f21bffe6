// hostile_test.cpp -- what a hostile album maker can hand the album and tarvik convert/check:
// oversized and endless inputs, FIFOs and devices under data names, names of odd bytes and
// lengths, signals while the outputs are finished and pipes whose reader goes away. Each case
// runs on a fresh copy of the demo album.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/music/module_writer.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string k_album = std::string(TARVIK_BUILD_DIR) + "/album";

struct RunResult {
    int status;
    std::string out, err;
    long max_rss_kb;  // the largest resident size of any program run so far in this test
};

// Runs a shell command line in the current directory with TINVALE and TARVIK set. A hang ends as
// status 124 after a minute. Huge allocations fail instead of aborting under the sanitizers.
RunResult run(const std::string& command) {
    const std::string cmd = "ASAN_OPTIONS=allocator_may_return_null=1 TINVALE='" TARVIK_TINVALE
                            "' TARVIK='" TARVIK_TARVIK "' timeout 60 sh -c '" + command + "' >../run.out 2>../run.err";
    const int raw = std::system(cmd.c_str());
    struct rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file("../run.out"), read_file("../run.err"), usage.ru_maxrss};
    std::remove("../run.out");
    std::remove("../run.err");
    return r;
}

bool is_fifo(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

void make_fifo(const std::string& path) {
    fs::remove_all(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
}

// The names of everything in the album folder, below it too.
std::set<std::string> listing() {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator("."))
        names.insert(e.path().string());
    return names;
}

// True when the file holds one JSON document that a strict parser (UTF-8 only) reads.
bool strict_json(const std::string& path) {
    return std::system(("python3 -c 'import json,sys; json.loads(open(sys.argv[1], \"rb\").read().decode(\"utf-8\"))' '" +
                        path + "' 2>/dev/null").c_str()) == 0;
}

// A whole WAV: sizes in its header match the file.
void expect_whole_wav(const std::string& path) {
    std::string w = read_file(path);
    ASSERT_GT(w.size(), 44u) << path;
    auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(w[at + i])) << (8 * i);
        return v;
    };
    EXPECT_EQ(le32(4), w.size() - 8);
    EXPECT_EQ(le32(40), w.size() - 44);
}

// A classic 4-channel module whose song plays `song_length` patterns in order; `extra` more
// patterns follow in the file, named by the order entry just past the song.
std::vector<uint8_t> classic_module(int song_length, int extra = 0) {
    ModuleWriter w;
    w.song_length = uint8_t(song_length);
    for (int k = 0; k < song_length; ++k) {
        w.order[k] = uint8_t(k);
        w.cell(size_t(k), 0, 0, 1, 428, 0, 0);
    }
    if (extra > 0) {
        w.order[song_length] = uint8_t(song_length + extra - 1);
        w.pattern(size_t(song_length + extra - 1));
    }
    w.samples[0] = writer_raw_sample(400, [](size_t k) { return int(k % 64) - 32; });
    return module_writer_classic_bytes(w, "M.K.");
}

void write_module_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    write_file(path, std::string(b.begin(), b.end()));
}

// An album module that never ends: pattern 1 jumps back to order 0.
void write_looping_module(const std::string& path) {
    ModuleWriter w;
    w.song_length = 2;
    w.order[1] = 1;
    w.cell(0, 0, 0, 1, 428, 0, 0);
    w.cell(1, 10, 0, 0, 0, 0xB, 0);
    w.samples[0] = writer_raw_sample(400, [](size_t k) { return int(k % 64) - 32; });
    w.samples[0].loop_length_words = 200;
    w.write(path);
}

struct Case {
    std::string name;
    std::function<void()> prepare;  // run in the album copy before the command
    std::string command;            // shell words; $TINVALE and $TARVIK name the programs
    int status;
    std::string in_err;             // expected in standard error ("" for nothing particular)
    std::function<void(const RunResult&)> check;  // more checks after the run, or null
};

void run_cases(const std::vector<Case>& cases, long max_rss_kb = 0) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir outer;
        fs::create_directory(outer.file("album"));
        const fs::path previous = fs::current_path();
        fs::current_path(outer.file("album"));
        fs::copy(k_album, ".", fs::copy_options::recursive);
        if (c.prepare) c.prepare();
        RunResult r = run(c.command);
        EXPECT_EQ(r.status, c.status) << r.err.substr(0, 2000);
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err.substr(0, 2000);
        // Under the sanitizer build the programs run clean.
        EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err.substr(0, 2000);
        EXPECT_EQ(r.err.find("ERROR: AddressSanitizer"), std::string::npos) << r.err.substr(0, 2000);
        EXPECT_EQ(r.err.find("ERROR: LeakSanitizer"), std::string::npos) << r.err.substr(0, 2000);
        if (max_rss_kb > 0) EXPECT_LT(r.max_rss_kb, max_rss_kb) << "kilobytes resident";
        if (c.check) c.check(r);
        fs::current_path(previous);
    }
}

std::string shots(int count, const char* at) {
    std::string s;
    for (int k = 0; k < count; ++k) s += std::string(" --shot ") + at + ":s" + std::to_string(k) + ".png";
    return s;
}

TEST(HostileInput, ConvertAndScripts) {
    const std::vector<Case> cases = {
        {"a song that plays pattern 64",
         [] { write_module_bytes("big.mod", classic_module(65)); }, "$TARVIK convert big.mod -o big.mdsq", 2,
         "its song plays pattern 64; the album reads 64 patterns",
         [](const RunResult&) { EXPECT_FALSE(file_exists("big.mdsq")); }},
        {"patterns past 63 named only past the song are dropped",
         [] {
             write_module_bytes("plain.mod", classic_module(2));
             write_module_bytes("extra.mod", classic_module(2, 70));
         },
         "$TARVIK convert plain.mod -o plain.mdsq && $TARVIK convert extra.mod -o extra.mdsq && "
         "$TARVIK render plain.mdsq -o plain.wav && $TARVIK render extra.mdsq -o extra.wav",
         0, "",
         [](const RunResult&) {
             // The samples after the dropped patterns are where the album reads them.
             EXPECT_TRUE(read_file("extra.wav") == read_file("plain.wav"));
             EXPECT_GT(read_file("plain.wav").size(), 44u);
         }},
        {"a script over 4 MiB", [] {
             write_file("long.script", "100 key a\n");
             fs::resize_file("long.script", (4u << 20) + 1);
         },
         "$TINVALE --headless --seconds 1 --script long.script", 2, "long.script: the script is larger than",
         nullptr},
        {"a script of exactly 4 MiB is read",
         [] {
             std::string s = "100 key a\n";
             s += std::string((4u << 20) - s.size() - 1, ' ') + "\n";
             write_file("full.script", s);
         },
         "$TINVALE --headless --mute --seconds 1 --script full.script", 0, "", nullptr},
        {"a script error quotes a long word's start",
         [] { write_file("bad.script", "100 " + std::string(1 << 20, 'x') + "\n"); },
         "$TINVALE --headless --seconds 1 --script bad.script", 2,
         "bad.script:1: unknown command '" + std::string(60, 'x') + "'...",
         [](const RunResult& r) { EXPECT_LT(r.err.size(), 300u); }},
        {"a script error shows a NUL and control bytes escaped",
         [] { write_file("nul.script", std::string("100 key a\0b\x1b[2J\n", 17)); },
         "$TINVALE --headless --seconds 1 --script nul.script", 2, "unknown key 'a\\x00b\\x1B[2J'", nullptr},
    };
    run_cases(cases);
}

TEST(HostileInput, ReadsStopWhereTheLoadersStop) {
    const std::vector<Case> cases = {
        {"convert of a 1 GB file with a classic tag",
         [] {
             write_module_bytes("huge.mod", classic_module(2));
             fs::resize_file("huge.mod", 1u << 30);
         },
         "$TARVIK convert huge.mod -o huge.mdsq", 0, "", nullptr},
        {"check of a 1.5 GB title picture",
         [] { fs::resize_file("data/back.jpg", 3ull << 29); }, "$TARVIK check .", 0, "", nullptr},
        {"check of a 1 GB song text",
         [] { fs::resize_file("data/txt_velmor.txt", 1u << 30); }, "$TARVIK check .", 1,
         "data/txt_velmor.txt: warning: a zero byte", nullptr},
        {"check of /dev/zero behind a symlink",
         [] {
             fs::remove("data/txt_tiskel.txt");
             fs::create_symlink("/dev/zero", "data/txt_tiskel.txt");
         },
         "$TARVIK check .", 2, "data/txt_tiskel.txt: error: not a regular file", nullptr},
    };
    run_cases(cases, 256 * 1024);
}

TEST(HostileInput, CheckAgreesWithTheAlbum) {
    static std::set<std::string> before;  // the album's files before the run
    const std::vector<Case> cases = {
        {"a FIFO as a picture: not waited on, nothing left behind",
         [] {
             make_fifo("data/back5.jpg");
             before = listing();
         },
         "$TARVIK check . --json >c.json", 2, "data/back5.jpg: error: not a regular file",
         [](const RunResult&) {
             std::set<std::string> after = listing();
             after.erase("./c.json");
             EXPECT_EQ(after, before);
             EXPECT_TRUE(is_fifo("data/back5.jpg"));
             EXPECT_TRUE(strict_json("c.json"));
         }},
        {"a FIFO as config.ini: noted, not waited on", [] { make_fifo("config.ini"); }, "$TARVIK check .", 0,
         "config.ini: note: not a regular file", [](const RunResult&) { EXPECT_TRUE(is_fifo("config.ini")); }},
        {"a directory as a picture: JSON alone on standard output",
         [] {
             fs::remove("data/back3.jpg");
             fs::create_directory("data/back3.jpg");
         },
         "$TARVIK check . --json >c.json", 2, "data/back3.jpg: error: not a regular file",
         [](const RunResult&) {
             EXPECT_TRUE(strict_json("c.json")) << read_file("c.json").substr(0, 200);
             EXPECT_EQ(read_file("c.json").find("does not decode"), std::string::npos);
         }},
        {"a text with line feeds only is broken at them, as the album does",
         [] {
             std::string t = read_file("data/txt_pelun.txt"), u;
             for (char ch : t)
                 if (ch != '\r') u += ch;
             write_file("data/txt_pelun.txt", u);
         },
         "$TARVIK check .", 0, "", nullptr},
        {"a screen of 0 x 0: check and album both refuse",
         [] { write_file("config.ini", "width 0\r\nheight 0\r\n"); },
         "$TARVIK check .; c=$?; $TINVALE --headless --mute --seconds 1; exit $((c * 10 + $?))", 21,
         "config.ini: error: a screen of 0 x 0", nullptr},
        {"a width past 32 bits saturates in both",
         [] { write_file("config.ini", "width 4000000000\r\n"); },
         "$TARVIK check . --json >c.json; c=$?; $TINVALE --headless --mute --verbose --seconds 1 >t.out; exit $((c * 10 + $?))",
         21, "a screen of 2147483647 x 480", [](const RunResult&) {
             EXPECT_NE(read_file("c.json").find("\"width\": 2147483647"), std::string::npos);
             EXPECT_NE(read_file("t.out").find("MAIN: screenX = 2147483647"), std::string::npos);
         }},
        {"a folder name with a line feed is quoted in the text report",
         [] {
             fs::create_directory("al\nbum");
             fs::create_directory_symlink("../data", "al\nbum/data");
         },
         "$TARVIK check \"$(printf \"al\\nbum\")\"", 0, "tarvik check: al\\x0Abum (screen",
         [](const RunResult& r) { EXPECT_EQ(r.err.find("\nbum"), std::string::npos); }},
        {"a folder name of invalid UTF-8 is replaced in JSON",
         [] {
             fs::create_directory("al\xff\xc3(bum");
             fs::create_directory_symlink("../data", "al\xff\xc3(bum/data");
         },
         "$TARVIK check \"$(printf \"al\\377\\303(bum\")\" --json >c.json", 0, "",
         [](const RunResult&) {
             EXPECT_TRUE(strict_json("c.json"));
             EXPECT_NE(read_file("c.json").find("\"dir\": \"al\\ufffd\\ufffd(bum\""), std::string::npos);
         }},
        {"a module name of invalid UTF-8 in info JSON",
         [] { fs::copy_file("data/music1.mdsq", "m\xe2\x82.mdsq"); },
         "$TARVIK info \"$(printf \"m\\342\\202.mdsq\")\" --json >c.json", 0, "",
         [](const RunResult&) { EXPECT_TRUE(strict_json("c.json")) << read_file("c.json").substr(0, 200); }},
    };
    run_cases(cases);
}

TEST(HostileInput, OutputsSignalsAndPipes) {
    std::vector<Case> cases = {
        {"SIGTERM while 40 screenshots are written at the end", nullptr,
         // The signal is sent once the log's last line is out; a run that was done before it
         // came (status 0, on a loaded machine) is tried again, up to five times.
         "for try in 1 2 3 4 5; do rm -f log.txt; $TINVALE --headless --seconds 1 --wav w.wav" + shots(40, "99999999") +
             " & while ! grep -q \"BYE !\" log.txt 2>/dev/null; do sleep 0.01; done; kill -TERM $!; wait $!; "
             "s=$?; [ $s -ne 0 ] && exit $s; done; exit 0",
         143, "",
         [](const RunResult&) {
             for (int k = 0; k < 40; ++k) EXPECT_TRUE(file_exists("s" + std::to_string(k) + ".png")) << k;
             expect_whole_wav("w.wav");
             EXPECT_EQ(temporaries_in("."), 0);
             EXPECT_FALSE(file_exists("mem_dynamic"));
         }},
        {"a WAV pipe whose reader goes away", [] { fs::create_symlink("/dev/stdout", "p.wav"); },
         "($TINVALE --headless --seconds 3 --wav p.wav; echo $? >../st) | head -c 1000 >/dev/null; exit $(cat ../st)", 1,
         "cannot write p.wav: Broken pipe",
         [](const RunResult&) {
             EXPECT_NE(read_file("log.txt").find("BYE !"), std::string::npos);
             EXPECT_FALSE(file_exists("mem_dynamic"));
             EXPECT_FALSE(file_exists("mem_storage"));
         }},
        {"a render pipe whose reader goes away",
         [] {
             write_looping_module("loop.mdsq");
             fs::create_symlink("/dev/stdout", "out.raw");
         },
         "($TARVIK render loop.mdsq -o out.raw; echo $? >../st) | head -c 1000 >/dev/null; exit $(cat ../st)", 1,
         "cannot write 'out.raw': Broken pipe", nullptr},
        {"a screenshot into a folder below data/", [] { fs::create_directory("data/sub"); },
         "$TINVALE --headless --seconds 1 --shot 100:data/sub/s.png", 2, "lies in the album's data/",
         [](const RunResult&) { EXPECT_FALSE(file_exists("data/sub/s.png")); }},
        {"a screenshot into a new folder below data/", nullptr,
         "$TINVALE --headless --seconds 1 --shot 100:data/new/deeper/s.png", 2, "lies in the album's data/", nullptr},
        {"a FIFO as log.txt is left alone", [] { make_fifo("log.txt"); },
         "$TINVALE --headless --mute --verbose --seconds 1", 0, "",
         [](const RunResult& r) {
             EXPECT_TRUE(is_fifo("log.txt"));
             EXPECT_NE(r.out.find("BYE !"), std::string::npos);
         }},
    };
    for (const char* list : {"mem_dynamic", "mem_storage"})
        cases.push_back({list, [list] { make_fifo(list); }, "$TINVALE --headless --mute --seconds 1", 0, "",
                         [list](const RunResult&) { EXPECT_TRUE(is_fifo(list)); }});
    for (const auto& [signal, status] : std::vector<std::pair<std::string, int>>{{"TERM", 143}, {"INT", 130}, {"HUP", 129}})
        cases.push_back({"render ended by SIG" + signal, [] { write_looping_module("loop.mdsq"); },
                         "$TARVIK render loop.mdsq -o r.wav --max-seconds 1000000 & sleep 1; kill -" + signal +
                             " $!; wait $!",
                         status, "stopped by signal", [](const RunResult&) {
                             EXPECT_FALSE(file_exists("r.wav"));
                             EXPECT_EQ(temporaries_in("."), 0);
                         }});
    // Output names up to the longest a folder takes, the temporary's suffix included.
    for (size_t length : {245, 250, 255}) {
        const std::string wav = std::string(length - 4, 'w') + ".wav", png = std::string(length - 4, 'p') + ".png";
        cases.push_back({"an output name of the longest lengths", nullptr,
                         "$TARVIK render data/music1.mdsq -o " + wav + " --max-seconds 1 && "
                         "$TINVALE --headless --mute --seconds 1 --shot 100:" + png,
                         0, "", [wav, png](const RunResult&) {
                             EXPECT_TRUE(file_exists(wav));
                             EXPECT_TRUE(file_exists(png));
                             EXPECT_EQ(temporaries_in("."), 0);
                         }});
    }
    run_cases(cases);
}

// A module whose four channels all send their loudest at the echo's full send and level: the
// echo line saturates, though the mix itself stays far from clipping.
void write_echo_module(const std::string& path) {
    ModuleWriter w;
    w.echo_delay = 8;
    w.echo_level = 255;
    for (int c = 0; c < 4; ++c) w.cell(0, 0, c, 1, 428, 0, 0);
    w.samples[0] = writer_raw_sample(2000, [](size_t k) { return (k / 16) % 2 ? 127 : -128; });
    w.samples[0].loop_length_words = 2000;
    w.samples[0].echo_send_byte = 32;
    w.samples[0].volume = 12;
    w.write(path);
}

// The 16-bit samples of a WAV written by tarvik render, after its 44-byte header.
std::vector<int> wav_samples(const std::string& path) {
    const std::string w = read_file(path);
    std::vector<int> v;
    for (size_t k = 44; k + 1 < w.size(); k += 2) v.push_back(int16_t(uint8_t(w[k]) | uint8_t(w[k + 1]) << 8));
    return v;
}

// The largest distance of the sum of the stems DIR/01.wav.. from the mix.
int stems_apart(const std::string& mix, const std::string& dir, int channels) {
    std::vector<int> sum = wav_samples(mix), total(sum.size(), 0);
    for (int c = 1; c <= channels; ++c) {
        char name[16];
        std::snprintf(name, sizeof name, "/%02d.wav", c);
        const std::vector<int> stem = wav_samples(dir + name);
        for (size_t k = 0; k < total.size() && k < stem.size(); ++k) total[k] += stem[k];
    }
    int apart = 0;
    for (size_t k = 0; k < sum.size(); ++k) apart = std::max(apart, std::abs(sum[k] - total[k]));
    return apart;
}

// Runs as nobody when the tests run as root (who may write any folder), for an album folder that
// cannot be written.
std::string as_user() { return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : ""; }

// The album copy made read-only, with a state folder ../state that the user may write.
void read_only_album() {
    fs::create_directories("../state");
    if (geteuid() == 0) ASSERT_EQ(chown("../state", 65534, 65534), 0);
    fs::permissions("..", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(".", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Waits (in the shell) until the album started in the background has written its start banner.
const char k_wait_first[] = "while ! grep -q STARTING log.txt 2>/dev/null; do sleep 0.05; done; ";

// Round three: render's stems, the folder of the log and lists, names outside the code page.
// Each row is one case of what a hostile sweep met; the Windows names run under Wine
// (tests/windows).
// A one-pattern M.K. module of one 2-byte sample: `first` is channel 1's cell on row 0; with
// `rearm`, rows 1 and 2 of that channel hold E61 each, a pattern loop that arms itself again.
std::string tiny_classic(std::array<uint8_t, 4> first, bool rearm) {
    std::string m(42, '\0');
    m += std::string("\0\1\0\x40\0\0\0\1", 8);  // sample 1: length 1 word, volume 64, no loop
    m += std::string(900, '\0');                    // samples 2 to 31
    m += std::string("\1\x7f", 2);                  // one order entry
    m += std::string(128, '\0');
    m += "M.K.";
    std::string pattern(1024, '\0');
    for (int i = 0; i < 4; ++i) pattern[size_t(i)] = char(first[size_t(i)]);
    if (rearm)
        for (size_t row : {1, 2}) pattern[row * 16 + 2] = 0x0E, pattern[row * 16 + 3] = 0x61;
    return m + pattern + std::string(2, '\0');
}

TEST(HostileInput, StemsStateFolderAndOutputs) {
    std::vector<Case> cases = {
        // ---- The song's length and end, the classic reader ----
        {"a pattern loop that arms itself again at speed 1",
         [] { write_file("loop.mod", tiny_classic({1, 0xAC, 0x1F, 1}, true)); },
         "$TARVIK convert loop.mod -o loop.mdsq && $TARVIK convert loop.mod -o loop2.mdsq --no-loop", 0, "",
         [](const RunResult& r) {
             EXPECT_LT(r.max_rss_kb, 64 * 1024) << "kilobytes resident";
             EXPECT_TRUE(file_exists("loop.mdsq") && file_exists("loop2.mdsq"));
         }},
        {"a jump to its own entry ends where classic playback ends it",
         [] { write_file("self.mod", tiny_classic({1, 0xAC, 0x1B, 0}, false)); },
         "$TARVIK convert self.mod -o self.mdsq", 0, "",
         [](const RunResult& r) { EXPECT_EQ(r.err.find("loops forever"), std::string::npos) << r.err; }},
        {"a one-pattern module cut by a byte converts with a warning",
         [] {
             const std::string m = tiny_classic({1, 0xAC, 0, 0}, false);
             write_file("cut.mod", m.substr(0, m.size() - 1));
         },
         "$TARVIK convert cut.mod -o cut.mdsq", 0, "early",
         [](const RunResult& r) {
             EXPECT_EQ(r.err.find("packed"), std::string::npos) << r.err;
             EXPECT_TRUE(file_exists("cut.mdsq"));
         }},

        // ---- render --stems: no output is the input or another output ----
        {"a stem that is the input",
         [] {
             fs::create_directory("st");
             write_echo_module("st/01.wav");
         },
         "$TARVIK render st/01.wav --stems st", 2, "the stem 'st/01.wav' is the input",
         [](const RunResult&) {
             EXPECT_EQ(read_file("st/01.wav").substr(0, 3), "END") << "the input was written over";
             EXPECT_EQ(std::distance(fs::directory_iterator("st"), fs::directory_iterator()), 1);
         }},
        {"a stem that is the input through a linked folder",
         [] {
             fs::create_directory("st");
             write_echo_module("st/01.wav");
             fs::create_directory_symlink("st", "link");
         },
         "$TARVIK render st/01.wav --stems link", 2, "the stem 'link/01.wav' is the input",
         [](const RunResult&) { EXPECT_EQ(read_file("st/01.wav").substr(0, 3), "END"); }},
        {"a stem that is the mix", [] { write_echo_module("m.mdsq"); },
         "$TARVIK render m.mdsq -o st2/01.wav --stems st2", 2, "the stem 'st2/01.wav' is the output 'st2/01.wav'",
         [](const RunResult&) { EXPECT_FALSE(fs::exists("st2")); }},
        {"a stem that is the mix, spelled another way", [] { write_echo_module("m.mdsq"); },
         "$TARVIK render m.mdsq -o ./st2//02.wav --stems st2/", 2, "is the output", nullptr},

        // ---- render --stems: the folder is made once the outputs are known, and only kept when
        // something is written ----
        {"stems of a missing input", nullptr, "$TARVIK render none.mdsq --stems new/deeper", 2, "cannot open",
         [](const RunResult&) { EXPECT_FALSE(fs::exists("new")); }},
        {"stems of a file that is not a module", [] { write_file("junk.mdsq", "not a module"); },
         "$TARVIK render junk.mdsq --stems new", 2, "is not a module",
         [](const RunResult&) { EXPECT_FALSE(fs::exists("new")); }},
        {"stems beside an output that cannot be written", [] { write_echo_module("m.mdsq"); },
         "$TARVIK render m.mdsq -o none/m.wav --stems new/deeper", 1, "cannot write 'none/m.wav'",
         [](const RunResult&) { EXPECT_FALSE(fs::exists("new")); }},
        {"a stems folder that was there stays", [] { fs::create_directory("kept"); },
         "$TARVIK render none.mdsq --stems kept", 2, "cannot open",
         [](const RunResult&) { EXPECT_TRUE(fs::is_directory("kept")); }},

        // ---- render --stems: an echo line that saturates is reported ----
        {"an echo line that saturates", [] { write_echo_module("m.mdsq"); },
         "$TARVIK render m.mdsq --stems e --max-seconds 3", 0,
         "warning: the echo line saturated (values clipped); the stems do not add up to the mix",
         [](const RunResult&) {
             // What the warning is about: the stems are further apart than their rounding.
             EXPECT_GT(stems_apart("e/mix.wav", "e", 4), 8);
             int peak = 0;
             for (int v : wav_samples("e/mix.wav")) peak = std::max(peak, std::abs(v));
             EXPECT_LT(peak, 32000) << "the mix itself clips";
         }},
        {"an echo line in range gives no warning", nullptr,
         "$TARVIK render data/music1.mdsq --stems e --max-seconds 3", 0, "",
         [](const RunResult& r) {
             EXPECT_EQ(r.err.find("saturated"), std::string::npos);
             EXPECT_LE(stems_apart("e/mix.wav", "e", 4), 8);
         }},

        // ---- the folder of the log and lists: one album owns it ----
        // The album copied may hold a log of an earlier run: the wait is for the first album's own.
        // A headless album runs its virtual clock hundreds of times faster than real time, so the
        // first one is given more than it can play while the second runs, and then stopped.
        {"a second album beside a running one", [] { fs::remove("log.txt"); },
         "$TINVALE --headless --mute --seconds 100000 >/dev/null & first=$!; " + std::string(k_wait_first) +
             "$TINVALE --headless --mute --seconds 1 >/dev/null; s=$?; kill $first; wait $first; exit $s",
         0, "another album is running with its log in this folder; this one's log is log-",
         [](const RunResult& r) {
             // The first album's log is whole: from its banner on, every line numbered in turn.
             const std::string first = read_file("log.txt");
             EXPECT_NE(first.find("STARTING..."), std::string::npos) << "the first album's log was deleted";
             EXPECT_NE(first.find("BYE !"), std::string::npos);
             size_t at = 0;
             for (int n = 0; at < first.size(); ++n) {
                 ASSERT_EQ(first.compare(at, std::to_string(n).size() + 1, std::to_string(n) + ":"), 0)
                     << "line " << n << ": " << first.substr(at, 60);
                 at = first.find('\n', at) + 1;
                 if (at == 0) break;
             }
             const size_t named = r.err.find("this one's log is ");
             ASSERT_NE(named, std::string::npos);
             const std::string own = r.err.substr(named + 18, r.err.find('\n', named) - named - 18);
             EXPECT_NE(read_file(own).find("BYE !"), std::string::npos) << own;
             EXPECT_FALSE(file_exists("tinvale.lock"));
             EXPECT_FALSE(file_exists("mem_dynamic"));
         }},
        {"a second album leaves the owner's log and lists alone",
         [] {
             write_file("log.txt", "the owner's log\n");
             write_file("mem_dynamic", "12345678");
             write_file("mem_storage", "abcdefgh");
         },
         // The owner: a process holding the folder's lock.
         "flock -o tinvale.lock sleep 5 & while ! [ -e tinvale.lock ]; do sleep 0.05; done; sleep 0.2; "
         "$TINVALE --headless --mute --seconds 1 >/dev/null; s=$?; kill $!; exit $s",
         0, "another album is running",
         [](const RunResult&) {
             EXPECT_EQ(read_file("log.txt"), "the owner's log\n");
             EXPECT_EQ(read_file("mem_dynamic"), "12345678");
             EXPECT_EQ(read_file("mem_storage"), "abcdefgh");
             int own_logs = 0;
             for (const auto& e : fs::directory_iterator("."))
                 if (e.path().filename().string().rfind("log-", 0) == 0) {
                     ++own_logs;
                     EXPECT_NE(read_file(e.path().string()).find("BYE !"), std::string::npos);
                 }
             EXPECT_EQ(own_logs, 1);
             for (const char* list : {"mem_dynamic-", "mem_storage-"})
                 for (const auto& e : fs::directory_iterator("."))
                     EXPECT_NE(e.path().filename().string().rfind(list, 0), 0u) << "left behind: " << e.path();
         }},
        {"a lock file left by an album that was killed", [] { write_file("tinvale.lock", ""); },
         "$TINVALE --headless --mute --seconds 1", 0, "",
         [](const RunResult& r) {
             EXPECT_EQ(r.err.find("another album"), std::string::npos);
             EXPECT_NE(read_file("log.txt").find("BYE !"), std::string::npos);
             EXPECT_FALSE(file_exists("tinvale.lock"));
         }},

        // ---- outputs that name the log or list files where they are written ----
        {"a second album's WAV over the running one's log", nullptr,
         "$TINVALE --headless --mute --seconds 30 >/dev/null & " + std::string(k_wait_first) +
             "$TINVALE --headless --mute --seconds 1 --wav log.txt; s=$?; wait $!; exit $s",
         2, "log.txt: is the album's log.txt",
         [](const RunResult&) { EXPECT_NE(read_file("log.txt").find("BYE !"), std::string::npos); }},
        {"a WAV over the lock file", nullptr, "$TINVALE --headless --mute --seconds 1 --wav tinvale.lock", 2,
         "is the album's tinvale.lock", nullptr},
    };
    // A read-only album: the log and lists go to the state folder, and outputs naming them there
    // are refused as the album folder's are.
    for (const std::string out : {"--wav ../state/tinvale/log.txt", "--shot 100:../state/tinvale/mem_dynamic",
                                  "--wav ../state/tinvale/../tinvale/mem_storage"})
        cases.push_back({"a read-only album: " + out, [] { read_only_album(); },
                         "XDG_STATE_HOME=\"$(cd .. && pwd)/state\" " + as_user() +
                             "$TINVALE --headless --mute --seconds 1 " + out,
                         2, "is the album's", [](const RunResult&) {
                             EXPECT_FALSE(file_exists("../state/tinvale/log.txt"));
                         }});
    // The stems' folder after a signal: removed with the temporaries.
    for (const auto& [signal, status] : std::vector<std::pair<std::string, int>>{{"TERM", 143}, {"INT", 130}, {"HUP", 129}})
        cases.push_back({"render --stems ended by SIG" + signal, [] { write_looping_module("loop.mdsq"); },
                         "$TARVIK render loop.mdsq --stems sig/deeper --max-seconds 1000000 & sleep 1; kill -" +
                             signal + " $!; wait $!",
                         status, "stopped by signal", [](const RunResult&) {
                             EXPECT_FALSE(fs::exists("sig"));
                             EXPECT_EQ(temporaries_in("."), 0);
                         }});
    run_cases(cases);
}

}  // namespace

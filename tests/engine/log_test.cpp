// log_test.cpp -- the numbered log: line format, numbering, null texts, percent signs, and a
// log file that cannot be opened.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "engine/log.h"
#include "tests/support/test_files.h"

namespace {

// Checks the log through its two outputs, log.txt and standard output. The tests set the global
// line counter by hand, because it carries over between tests in one process, then capture
// standard output around the calls and compare both results. The file holds numbered lines; the
// mirror holds the same text without numbers.
struct LogCall {
    const char* text;
    bool with_number;
    int32_t n;
};

TEST(Log, LinesAreNumberedInTheFileAndMirroredWithoutNumbers) {
    TempDir dir;
    g_log_counter = 0;
    log_reset();
    const LogCall calls[] = {
        {"", false, 0},
        {"Tarvik Engine 0.3", false, 0},
        {nullptr, false, 0},  // does nothing: the next line keeps number 2
        {"MAIN: screenX = ", true, 640},
        {nullptr, true, 5},
        {"100% %s %n %d", false, 0},  // never read as a format
        {"x", true, -5},
        {"", true, INT32_MIN},
    };
    testing::internal::CaptureStdout();
    for (const LogCall& c : calls) {
        if (c.with_number)
            log_line_int(c.text, c.n);
        else
            log_line(c.text);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file("log.txt"),
              "0: \n"
              "1: Tarvik Engine 0.3\n"
              "2: MAIN: screenX = 640\n"
              "3: 100% %s %n %d\n"
              "4: x-5\n"
              "5: -2147483648\n");
    EXPECT_EQ(out, "\nTarvik Engine 0.3\nMAIN: screenX = 640\n100% %s %n %d\nx-5\n-2147483648\n");
    // Eight calls, six lines: the two null texts neither write nor use up a number, even the one
    // that comes with an integer.
    EXPECT_EQ(g_log_counter, 6);
}

TEST(Log, ResetDeletesTheOldFileAndAppendsOtherwise) {
    TempDir dir;
    write_file("log.txt", "old run\n");
    log_reset();
    EXPECT_FALSE(file_exists("log.txt"));
    log_reset();  // no file: no error
    g_log_counter = 0;
    testing::internal::CaptureStdout();
    log_line("a");
    log_line("b");
    // The text is dropped, but the capture must still be ended: googletest allows one standard
    // output capture at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file("log.txt"), "0: a\n1: b\n");
}

TEST(Log, UnopenableFileStillCountsAndWritesStandardOutput) {
    TempDir dir;
    std::filesystem::create_directory("log.txt");  // fopen("ab") fails on a directory
    g_log_counter = 7;
    testing::internal::CaptureStdout();
    log_line("lost");
    // With the directory gone, the next call can create the file. It gets number 8, because the
    // lost line used up 7.
    std::filesystem::remove("log.txt");
    log_line_int("kept ", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lost\nkept 1\n");
    EXPECT_EQ(read_file("log.txt"), "8: kept 1\n");
}

}  // namespace

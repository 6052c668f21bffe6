// state_dir_test.cpp -- the folder of the engine's written files: log.txt and the list files land
// in the folder set (the working directory by default), and nowhere at all when writing is off.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/log.h"
#include "engine/mem.h"
#include "engine/state_dir.h"
#include "tests/support/test_files.h"

namespace {

struct StateCase {
    const char* name;
    bool set;          // engine_state_dir_set is called with `dir`
    const char* dir;   // null: no files
    const char* where; // folder (relative to the working directory) the files land in; null: none
};

class StateDir : public testing::TestWithParam<StateCase> {
protected:
    void TearDown() override { engine_state_dir_set(""); }
};

TEST_P(StateDir, LogAndListFilesLandInTheFolderSet) {
    const StateCase& c = GetParam();
    TempDir dir;
    std::filesystem::create_directory("state");
    write_file("state/log.txt", "old\n");
    write_file("log.txt", "old\n");
    if (c.set) engine_state_dir_set(c.dir);
    const std::string at = c.where ? std::string(c.where) : std::string();
    EXPECT_EQ(engine_state_path("log.txt"), c.where ? at + "log.txt" : "");

    testing::internal::CaptureStdout();
    log_reset();
    log_line("first");
    void* a = mem_new(0, 8, "a");
    void* b = mem_new(1, 8, "b");
    ASSERT_TRUE(a && b);
    const bool lists_while_held = file_exists(at + "mem_dynamic") && file_exists(at + "mem_storage");
    mem_free(a);
    mem_free(b);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, "first\n");  // standard output whatever the folder
    for (const char* folder : {"", "state/"}) {
        SCOPED_TRACE(folder);
        const bool here = c.where && at == folder;
        EXPECT_EQ(read_file(std::string(folder) + "log.txt"), here ? "0: first\n" : "old\n");
        EXPECT_FALSE(file_exists(std::string(folder) + "mem_dynamic"));
    }
    EXPECT_EQ(lists_while_held, c.where != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Settings, StateDir,
                         testing::Values(StateCase{"never_set", false, nullptr, ""},
                                         StateCase{"empty", true, "", ""},
                                         StateCase{"folder", true, "state", "state/"},
                                         StateCase{"folder_with_slash", true, "state/", "state/"},
                                         StateCase{"no_files", true, nullptr, nullptr}),
                         [](const testing::TestParamInfo<StateCase>& i) { return std::string(i.param.name); });

// With no files the leak report has no list file to go by: it passes the lists over, and the
// blocks stay the caller's to free.
TEST(StateDirNoFiles, LeakReportPassesTheListsOver) {
    TempDir dir;
    engine_state_dir_set(nullptr);
    g_log_counter = 0;
    void* a = mem_new(0, 8, "a");
    testing::internal::CaptureStdout();
    mem_report_leaks();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(g_mem_newest[0], nullptr);
    mem_free(a);
    EXPECT_EQ(g_mem_newest[0], nullptr);
    engine_state_dir_set("");
}

}  // namespace

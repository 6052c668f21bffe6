// mem_test.cpp -- named memory blocks: list files through allocate/free orders, list kinds,
// and the leak report's lines, including list files left by an earlier process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "engine/log.h"
#include "engine/mem.h"
#include "tests/support/test_files.h"

namespace {

MemBlock* header(void* p) { return static_cast<MemBlock*>(p) - 1; }

// The address stored in a list file, or null when the file is missing or too short.
MemBlock* list_file_address(const char* path) {
    std::string bytes = read_file(path);
    MemBlock* p = nullptr;
    if (bytes.size() >= sizeof p) std::memcpy(&p, bytes.data(), sizeof p);
    return p;
}

class Mem : public testing::Test {
protected:
    void SetUp() override {
        g_log_counter = 0;
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        mem_report_leaks();  // leaves the lists empty for the next test
        testing::internal::GetCapturedStdout();
    }
    TempDir dir_;
};

TEST_F(Mem, ListFileFollowsTheOldestBlock) {
    void* a = mem_new(0, 10, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(list_file_address("mem_dynamic"), header(a));
    void* b = mem_new(0, 20, "b");
    void* c = mem_new(0, 30, "c");
    EXPECT_EQ(list_file_address("mem_dynamic"), header(a));  // unchanged by younger blocks
    EXPECT_EQ(header(a)->next, header(b));
    EXPECT_EQ(header(c)->prev, header(b));
    EXPECT_EQ(header(b)->size, 20);
    EXPECT_EQ(header(b)->marker, MEM_MAGIC);
    EXPECT_FALSE(file_exists("mem_storage"));

    write_file("mem_dynamic", "marker");  // shows whether the next free touches the file
    mem_free(b);                          // the middle block: no file work
    EXPECT_EQ(read_file("mem_dynamic"), "marker");
    EXPECT_EQ(header(a)->next, header(c));
    EXPECT_EQ(header(c)->prev, header(a));

    mem_free(a);  // the oldest: the file names the next one
    EXPECT_EQ(list_file_address("mem_dynamic"), header(c));
    EXPECT_EQ(header(c)->prev, nullptr);
    EXPECT_EQ(g_mem_newest[0], header(c));

    mem_free(c);  // the only one: the file goes
    EXPECT_EQ(g_mem_newest[0], nullptr);
    EXPECT_FALSE(file_exists("mem_dynamic"));
}

TEST_F(Mem, FreeingTheNewestMovesTheNewestBack) {
    void* a = mem_new(0, 1, "a");
    void* b = mem_new(0, 2, "b");
    mem_free(b);
    EXPECT_EQ(g_mem_newest[0], header(a));
    EXPECT_EQ(header(a)->next, nullptr);
    EXPECT_EQ(list_file_address("mem_dynamic"), header(a));
    mem_free(a);
}

TEST_F(Mem, AnyNonzeroKindIsTheStorageList) {
    for (int32_t kind : {1, 7, -3}) {
        void* d = mem_new(0, 8, "dynamic");
        void* s = mem_new(kind, 8, "storage");
        EXPECT_EQ(header(s)->marker, MEM_MAGIC + kind);
        EXPECT_EQ(g_mem_newest[1], header(s));
        EXPECT_EQ(list_file_address("mem_storage"), header(s));
        mem_free(s);
        EXPECT_EQ(g_mem_newest[1], nullptr);
        EXPECT_FALSE(file_exists("mem_storage"));
        EXPECT_EQ(g_mem_newest[0], header(d));  // the dynamic list is untouched
        mem_free(d);
    }
}

TEST_F(Mem, NullFreeAndOversizedRequestChangeNothing) {
    mem_free(nullptr);
    EXPECT_EQ(mem_new(0, size_t{1} << 31, "too big"), nullptr);
    EXPECT_EQ(g_mem_newest[0], nullptr);
    EXPECT_FALSE(file_exists("mem_dynamic"));
}

TEST_F(Mem, FillUsesTheLowByteOfTheValue) {
    unsigned char* p = static_cast<unsigned char*>(mem_new(0, 5, "fill"));
    p[4] = 9;
    mem_fill(p, 4, 0x1AB);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 5), std::string("\xAB\xAB\xAB\xAB\x09", 5));
    mem_free(p);
}

struct LeakCase {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> blocks;  // kind, size, in allocation order
    std::vector<int> freed;                           // indices freed before the report
    const char* log;
};

class MemLeaks : public testing::TestWithParam<LeakCase> {};

TEST_P(MemLeaks, ReportReleasesOldestToNewestStorageFirst) {
    TempDir dir;
    const LeakCase& c = GetParam();
    std::vector<void*> p;
    for (auto [kind, size] : c.blocks) p.push_back(mem_new(kind, static_cast<size_t>(size), "block"));
    for (int i : c.freed) mem_free(p[static_cast<size_t>(i)]);
    g_log_counter = 0;
    testing::internal::CaptureStdout();
    mem_report_leaks();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file("log.txt"), c.log);
    EXPECT_EQ(g_mem_newest[0], nullptr);
    EXPECT_EQ(g_mem_newest[1], nullptr);
    EXPECT_FALSE(file_exists("mem_dynamic"));
    EXPECT_FALSE(file_exists("mem_storage"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemLeaks,
    testing::Values(
        LeakCase{"empty", {}, {}, ""},
        LeakCase{"all_freed", {{0, 4}, {1, 5}}, {1, 0}, ""},
        LeakCase{"text_buffer", {{0, 64000}}, {}, "0: MEMORY CLEANUP (DYNAMIC)\n1: FREE 64000\n"},
        LeakCase{"both_lists",
                 {{1, 5}, {0, 7}, {1, 9}, {0, 64000}},
                 {},
                 "0: MEMORY CLEANUP (STORAGE)\n1: FREE 5\n2: FREE 9\n"
                 "3: MEMORY CLEANUP (DYNAMIC)\n4: FREE 7\n5: FREE 64000\n"},
        LeakCase{"oldest_freed", {{0, 1}, {0, 2}, {0, 3}}, {0}, "0: MEMORY CLEANUP (DYNAMIC)\n1: FREE 2\n2: FREE 3\n"},
        LeakCase{"middle_freed", {{1, 1}, {1, 2}, {1, 3}}, {1}, "0: MEMORY CLEANUP (STORAGE)\n1: FREE 1\n2: FREE 3\n"},
        LeakCase{"zero_size", {{0, 0}}, {}, "0: MEMORY CLEANUP (DYNAMIC)\n1: FREE 0\n"}),
    [](const testing::TestParamInfo<LeakCase>& i) { return std::string(i.param.name); });

// A list file left by a killed process holds an address from another process; following it
// would crash. The report names the list and deletes the file without reading the address.
TEST_F(Mem, StaleListFileIsNeverFollowed) {
    MemBlock* bogus = reinterpret_cast<MemBlock*>(uintptr_t{0xDEAD0000});
    std::string bytes(reinterpret_cast<const char*>(&bogus), sizeof bogus);
    write_file("mem_storage", bytes);
    void* a = mem_new(0, 11, "a");
    void* b = mem_new(0, 12, "b");
    (void)a, (void)b;
    write_file("mem_dynamic", bytes);  // as if the file could not be rewritten
    g_log_counter = 0;
    mem_report_leaks();
    EXPECT_EQ(read_file("log.txt"),
              "0: MEMORY CLEANUP (STORAGE)\n"
              "1: MEMORY CLEANUP (DYNAMIC)\n2: FREE 11\n3: FREE 12\n");
    EXPECT_FALSE(file_exists("mem_storage"));
    EXPECT_FALSE(file_exists("mem_dynamic"));
}

// A list whose file is missing (it could not be created, for example in a read-only folder) is
// passed over: no heading, no lines, its blocks still held; the other list is reported.
TEST_F(Mem, ListWithoutItsFileIsPassedOver) {
    void* kept = mem_new(0, 21, "kept");
    void* stored = mem_new(1, 22, "stored");
    (void)stored;
    ASSERT_TRUE(file_exists("mem_dynamic"));
    std::remove("mem_dynamic");
    g_log_counter = 0;
    mem_report_leaks();
    EXPECT_EQ(read_file("log.txt"), "0: MEMORY CLEANUP (STORAGE)\n1: FREE 22\n");
    EXPECT_EQ(g_mem_newest[0], header(kept));
    EXPECT_EQ(g_mem_newest[1], nullptr);
    mem_free(kept);
    EXPECT_EQ(g_mem_newest[0], nullptr);
}

}  // namespace

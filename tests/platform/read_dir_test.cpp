// read_dir_test.cpp -- the folder that relative input paths are read from: relative names resolve
// in it, absolute ones as given, a folder that cannot be opened leaves the working directory in
// force, and null returns to it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/support/test_files.h"

namespace {

// The bytes of a file opened through file_open_regular, or "-" when it does not open.
std::string read_input(const std::string& path) {
    std::FILE* f = file_open_regular(path.c_str());
    if (f == nullptr) return "-";
    std::string bytes;
    char buf[64];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

TEST(ReadDir, RelativeNamesResolveInTheFolderSet) {
    TempDir dir;
    std::filesystem::create_directories("album/data/sub");
    write_file("a.txt", "top");
    write_file("album/data/a.txt", "in album");
    const std::string top_absolute = dir.path + "/a.txt";
    struct Case {
        const char* set;  // "" = never set (null)
        bool set_ok;
        const char* path;  // "@" = the top file's absolute path
        const char* bytes;
    };
    const Case cases[] = {
        {"", true, "album/data/a.txt", "in album"},
        {"album", true, "data/a.txt", "in album"},
        {"album", true, "a.txt", "-"},
        {"album/", true, "data/a.txt", "in album"},
        {"album//data", true, "a.txt", "in album"},
        {"album/data/sub/../..", true, "data/a.txt", "in album"},
        {"album", true, "@", "top"},                // absolute: as given
        {"a.txt", false, "a.txt", "top"},           // a file: the working directory stays
        {"missing", false, "album/data/a.txt", "in album"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + c.path);
        if (*c.set) {
            EXPECT_EQ(file_read_dir_set(c.set), c.set_ok);
        }
        EXPECT_EQ(read_input(std::string(c.path) == "@" ? top_absolute : c.path), c.bytes);
        file_read_dir_set(nullptr);
    }
    // Kinds are looked at in the same folder, and null returns to the working directory.
    ASSERT_TRUE(file_read_dir_set((dir.path + "/album").c_str()));
    EXPECT_EQ(file_kind("data/sub"), FileKind::Directory);
    EXPECT_EQ(file_kind("data/a.txt"), FileKind::Regular);
    EXPECT_EQ(file_kind("a.txt"), FileKind::Missing);
    file_read_dir_set(nullptr);
    EXPECT_EQ(file_kind("a.txt"), FileKind::Regular);
    EXPECT_EQ(read_input("a.txt"), "top");
}

}  // namespace

// test_files.h -- file helpers shared by the tests: whole files read and written, and fresh
// temporary directories that are removed at the end of their scope.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The bytes of a file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::string text = read_file(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

// The output temporaries ("NAME.part-...") left in a directory: none after a finished run.
inline int temporaries_in(const std::string& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        n += e.path().filename().string().find(".part-") != std::string::npos;
    return n;
}

// A fresh directory under the system's temporary folder, removed with everything in it.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvik_test_XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) std::abort();
        path = buf.data();
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A scratch directory that is the working directory for its lifetime: the engine's files
// (log.txt, the list files, config.ini, data/) are relative to it.
struct TempDir : ScratchDir {
    std::filesystem::path previous = std::filesystem::current_path();
    TempDir() { std::filesystem::current_path(path); }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::current_path(previous, ec);
    }
};

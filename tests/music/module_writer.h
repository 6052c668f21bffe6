// module_writer.h -- the module writer for the music tests, benchmarks and the fuzz seed corpus,
// and a temporary folder to write modules into.
#pragma once

#include <unistd.h>

#include "authoring/module_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// A fresh temporary directory, removed at the end of its scope.
struct WriterTempDir {
    std::string path;
    WriterTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvik_music_XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) std::abort();
        path = buf.data();
    }
    ~WriterTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

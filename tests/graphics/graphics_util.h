// graphics_util.h -- helpers of the picture tests: a scratch directory, synthetic PPM/PGM
// pictures, running the system's cjpeg/djpeg, and reading PNM files back.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace gfx_test {

// Scratch directories of this process, removed when it ends.
struct ScratchDirs {
    std::vector<std::string> paths;
    ~ScratchDirs() {
        std::error_code ec;
        for (const std::string& p : paths) std::filesystem::remove_all(p, ec);
    }
};

inline std::string make_scratch(const std::string& name) {
    static ScratchDirs dirs;
    std::string dir = std::string(TARVIK_BUILD_DIR) + "/graphics_scratch/" + name + "_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    dirs.paths.push_back(dir);
    return dir;
}

inline bool have_tool(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

inline int run(const std::string& cmd) {
    int rc = std::system((cmd + " 2>/dev/null").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Deterministic pseudo-random bytes.
struct Lcg {
    uint32_t s;
    explicit Lcg(uint32_t seed) : s(seed) {}
    uint32_t next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
};

// A picture mixing smooth gradients, hard edges and noise, so that every code length and
// coefficient range shows up.
inline std::string make_pnm(int w, int h, int channels, uint32_t seed) {
    std::string out = (channels == 3 ? "P6\n" : "P5\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Lcg rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                int v = (x * 255 / (w > 1 ? w - 1 : 1) + c * 85 + y * 3) & 255;
                if (((x / 7) + (y / 5)) % 3 == 0) v = 255 - v;
                if ((x + y) % 11 < 3) v = (v + static_cast<int>(rng.next() % 96)) & 255;
                out.push_back(static_cast<char>(v));
            }
    return out;
}

struct Pnm {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> data;
};

inline Pnm read_pnm(const std::string& path) {
    Pnm p;
    std::string s = read_file(path);
    if (s.size() < 2 || s[0] != 'P') return p;
    p.channels = s[1] == '6' ? 3 : 1;
    size_t i = 2;
    int values[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') values[k] = values[k] * 10 + (s[i++] - '0');
    }
    ++i;  // the single whitespace after maxval
    p.width = values[0];
    p.height = values[1];
    p.data.assign(s.begin() + static_cast<long>(i), s.end());
    return p;
}

}  // namespace gfx_test

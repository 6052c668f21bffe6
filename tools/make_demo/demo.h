// demo.h -- the demo album generator: its buttons, random numbers and the parts of the album
// (the drawing it shares with tarvik new is in authoring/drawing.h). Everything is made from
// fixed seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/drawing.h"

// The ten song buttons (mask values 128..137), the two arrows (254 up, 255 down) and the
// decorative emblem, in that order.
const std::vector<HotSpot>& demo_hotspots();
constexpr int DECOR_MASK_VALUE = 64;
constexpr Rect SCOPE_WINDOW{0, 18, 154, 90};  // the oscilloscope draws rows 22..85, columns 0..149

// Song page titles, page 0..9, as on the buttons; file stems of the song texts.
extern const char* const k_song_titles[10];
extern const char* const k_song_files[10];

// ---- Deterministic random numbers ----------------------------------------------------------
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 11);
    }
    float unit() { return float(next() & 0xFFFFFF) / float(0x1000000); }  // 0 <= u < 1
    float signed_unit() { return unit() * 2.0f - 1.0f; }
};

// ---- The parts of the album ----------------------------------------------------------------
// Backgrounds, foreground pair, mask. web: the title page for the web page, whose hint names the
// page's controls rather than the number keys.
bool make_pictures(const std::string& data_dir, bool web = false);
bool make_texts(const std::string& data_dir);

struct SongReport {
    std::string file;
    std::string title;
    int channels = 0;
    double seconds = 0;
    std::string effects;  // effect numbers used, e.g. "0 1 3 A C E1 F"
    std::string flags;    // sample-name flags used, e.g. "A C W"
    int vorbis_samples = 0;
    int raw_samples = 0;
    bool echo = false;
};
bool make_music(const std::string& data_dir, std::vector<SongReport>* reports);

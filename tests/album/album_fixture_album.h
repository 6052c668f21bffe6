// album_fixture_album.h -- a small album folder written by the tests: pictures made with cjpeg
// from pictures drawn here, a hot-spot mask, a glyph sheet, song texts and six short modules;
// and the same album rendered in this process, to compare whole runs against.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/overlay.h"
#include "album/pages.h"
#include "album/picture.h"
#include "engine/mem.h"
#include "engine/screen.h"
#include "graphics/font.h"
#include "tests/music/module_writer.h"

namespace fixture_album {

struct Rgb {
    uint8_t r, g, b;
};

// Hot spots of the fixture mask (x0, y0, x1, y1), chosen off the text column and the overlay.
struct Spot {
    int x0, y0, x1, y1;
    uint8_t value;
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};
constexpr Spot SPOT_PAGE3{20, 100, 100, 180, 131};
constexpr Spot SPOT_PAGE1{20, 200, 100, 260, 129};
constexpr Spot SPOT_UP{610, 300, 630, 350, 254};
constexpr Spot SPOT_DOWN{610, 400, 630, 450, 255};
constexpr Spot SPOT_DECOR{20, 300, 100, 350, 140};

inline bool write_jpeg(const std::string& path, int w, int h, const std::function<Rgb(int, int)>& pixel) {
    const std::string ppm = path + ".ppm";
    FILE* f = std::fopen(ppm.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgb c = pixel(x, y);
            row[x * 3] = c.r, row[x * 3 + 1] = c.g, row[x * 3 + 2] = c.b;
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    const std::string cmd = "cjpeg -quality 95 -sample 1x1 -outfile '" + path + "' '" + ppm + "'";
    const bool ok = std::system(cmd.c_str()) == 0;
    std::remove(ppm.c_str());
    return ok;
}

inline void write_mask_bmp(const std::string& path, int w, int h, const std::function<uint8_t(int, int)>& value) {
    std::vector<uint8_t> b(54 + static_cast<size_t>(w) * h * 3, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    b[26] = 1, b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &b[54 + (static_cast<size_t>(h - 1 - y) * w + x) * 3];
            p[0] = p[1] = p[2] = value(x, y);
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// One song per playlist entry: a looping sine whose pitch names the entry, 64 rows at speed 6
// (7.7 s), so that the recording tells the entries apart.
inline ModuleWriter fixture_song(int entry) {
    ModuleWriter m;
    m.samples[0] = writer_raw_sample(1000, [entry](size_t k) {
        return std::lround(90 * std::sin(k * (0.05 + 0.02 * entry)));
    });
    m.samples[0].loop_length_words = 1000;
    m.pattern(0);
    m.cell(0, 0, 0, 1, 428, 0, 0);
    m.cell(0, 0, 1, 1, 214, 0, 0);
    return m;
}

inline uint8_t mask_value(int x, int y) {
    for (const Spot& s : {SPOT_PAGE3, SPOT_PAGE1, SPOT_UP, SPOT_DOWN, SPOT_DECOR})
        if (x >= s.x0 && x < s.x1 && y >= s.y0 && y < s.y1) return s.value;
    return 0;
}

// Writes the whole album into dir. Returns false when cjpeg is missing or fails.
inline bool write_album(const std::string& dir) {
    const std::string data = dir + "/data";
    std::filesystem::create_directories(data);
    bool ok = write_jpeg(data + "/back.jpg", 640, 480, [](int x, int y) {
        return Rgb{uint8_t(x * 255 / 639), uint8_t(y * 255 / 479), 90};
    });
    for (int p = 0; p < 10 && ok; ++p)
        ok = write_jpeg(data + "/back" + std::to_string(p) + ".jpg", 320, 240, [p](int x, int y) {
            return Rgb{uint8_t(150 + p * 8), uint8_t(200 - y / 4), uint8_t(120 + x / 4)};
        });
    // The foreground: a 12-pixel frame of grey 100, opaque, and a half-transparent band under it.
    ok = ok && write_jpeg(data + "/fg_color.jpg", 640, 480, [](int, int) { return Rgb{100, 100, 100}; });
    ok = ok && write_jpeg(data + "/fg_alpha.jpg", 640, 480, [](int x, int y) {
        const bool frame = x < 12 || y < 12 || x >= 628 || y >= 468;
        const bool band = !frame && y >= 460;
        const uint8_t a = frame ? 255 : band ? 128 : 0;
        return Rgb{a, a, a};
    });
    // Glyph sheet of 12 x 22 cells of 12 x 22 pixels: printable bytes are bars of light ink whose
    // width follows the byte value.
    ok = ok && write_jpeg(data + "/font_211.jpg", 144, 484, [](int x, int y) {
        const int k = (y / 22) * 12 + x / 12, cx = x % 12, cy = y % 22;
        const bool ink = k > 32 && k < 127 && cx >= 1 && cx <= 3 + k % 7 && cy >= 4 && cy <= 17;
        return ink ? Rgb{240, 240, 240} : Rgb{0, 0, 0};
    });
    if (!ok) return false;
    write_mask_bmp(data + "/back_mask.bmp", 640, 480, mask_value);

    const char* texts[10] = {"txt_velmor", "txt_tiskel", "txt_dornavi", "txt_pelun", "txt_grimvat",
                             "txt_solvin", "txt_brakko", "txt_ellyra", "txt_fennok", "txt_marduin"};
    for (int p = 0; p < 10; ++p) {
        std::ofstream t(data + "/" + texts[p] + ".txt", std::ios::binary);
        const int lines = p == 3 ? 70 : 12;
        for (int i = 0; i < lines; ++i) t << "Song " << p << ", line " << i << " of the words\r\n";
    }
    for (int i = 1; i <= 6; ++i) fixture_song(i).write(data + "/music" + std::to_string(i) + ".mdsq");
    return true;
}

// The album drawn in this process, step by step, into a framebuffer of its own.
struct InProcessAlbum {
    std::vector<Pixel> frame = std::vector<Pixel>(640 * 480, 0xFF000000u);
    std::string previous_dir;
    explicit InProcessAlbum(const std::string& dir) {
        char buf[4096];
        previous_dir = getcwd(buf, sizeof buf) ? buf : ".";
        if (chdir(dir.c_str()) != 0) std::abort();
        g_device.width = 640;
        g_device.height = 480;
        g_device.pixels = frame.data();
        font_load("data/font_211.jpg", 12, 22);
        g_text_page = TextPage{};
        g_text_page.text = static_cast<char*>(mem_new(0, TEXT_BLOCK_SIZE, "temp text"));
        g_text_page.text[0] = 0;
        g_pictures = Pictures{};
        g_overlay = Overlay{};
        show_page(PAGE_TITLE);
    }
    ~InProcessAlbum() {
        mem_report_leaks();  // releases the font, pictures and text block (logged in dir)
        g_font = Font{};
        g_text_page = TextPage{};
        g_pictures = Pictures{};
        g_device.pixels = nullptr;
        g_device.width = g_device.height = 0;
        if (chdir(previous_dir.c_str()) != 0) std::abort();
    }
};

}  // namespace fixture_album

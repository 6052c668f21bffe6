// fuzz_font.cpp -- any file as the glyph sheet: measuring its cells and drawing every byte value
// at the edges of a small framebuffer must never write outside it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sheets beyond a million pixels only cost time here.
    static JpegDecoder probe;
    if (jpeg_open_memory(&probe, data, size) && static_cast<int64_t>(probe.width) * probe.height > (1 << 18)) return 0;

    static std::string path = "fuzz_font_" + std::to_string(getpid()) + ".jpg";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    constexpr int w = 48, h = 32, guard = 64;
    constexpr Pixel ground = 0xFF000000u;
    std::vector<Pixel> fb(w * h + 2 * guard, ground);
    const Surface surface{fb.data() + guard, w, h};
    const TextStyle style{0xFFFFFFFFu, 400};  // the rule then reaches far past the right edge

    if (g_font.sheet) image_free(g_font.sheet);
    const int columns = size ? 1 + data[size - 1] % 16 : 12;
    const int rows = size > 1 ? 1 + data[size - 2] % 24 : 22;
    font_load(path.c_str(), columns, rows);
    std::remove(path.c_str());

    char text[257];
    for (int i = 0; i < 256; ++i) text[i] = static_cast<char>(i == 0 ? ' ' : i);
    text[256] = 0;
    const int places[][2] = {{0, 0}, {w - 3, h - 2}, {-5, 3}, {3, -5}, {w / 2, h / 2}, {-40, -40}};
    for (const auto& p : places) draw_text(surface, p[0], p[1], text, 0, 256, style);
    for (int i = 0; i < guard; ++i)
        if (fb[i] != ground || fb[fb.size() - 1 - i] != ground) std::abort();
    return 0;
}

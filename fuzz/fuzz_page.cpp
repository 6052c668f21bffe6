// fuzz_page.cpp -- song-text pages: any text on any small screen must load, lay out, draw and
// scroll without a crash, a hang or a write outside the framebuffer. The first three bytes pick
// the screen width, the screen height and the font's line height; the rest is the text file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "album/text.h"
#include "graphics/font.h"

namespace {

struct PageFuzzState {
    std::vector<char> text = std::vector<char>(TEXT_BLOCK_SIZE, 0);
    std::vector<uint8_t> ink;
    Image sheet{};
    PageFuzzState() {
        g_text_page.text = text.data();
        g_text_page.text_x = 200;
        g_text_page.odd_line_colour = 0xFF282828u;
        g_text_page.even_line_colour = 0xFF000000u;
    }
    // A sheet of 32 x line_height with a ramp of coverage; glyph widths vary with the byte.
    void set_font(int32_t line_height) {
        ink.assign(static_cast<size_t>(32) * (line_height > 0 ? line_height : 1), 0);
        for (size_t i = 0; i < ink.size(); ++i) ink[i] = static_cast<uint8_t>(i * 37);
        sheet = Image{32, line_height, ink.data()};
        g_font = Font{};
        g_font.sheet = &sheet;
        g_font.cell_width = 12;
        g_font.line_height = line_height;
        for (int c = 33; c < 256; ++c) {
            g_font.glyph_width[c] = static_cast<int8_t>(c % 17);
            g_font.glyph_offset[c] = c % 5;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PageFuzzState state;
    static std::string path = "fuzz_page_" + std::to_string(getpid()) + ".txt";
    if (size < 3) return 0;
    const int32_t width = 1 + data[0] * 3;
    const int32_t height = 1 + data[1] * 2;
    state.set_font(data[2] % 40);

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 3, 1, size - 3, f);
    std::fclose(f);

    std::vector<Pixel> framebuffer(static_cast<size_t>(width) * height, 0xFF808080u);
    const Surface surface{framebuffer.data(), width, height};
    g_text_page.scroll = 0;
    g_text_page.page_step = 0;

    page_load(path.c_str());
    text_layout(g_text_page.text, TEXT_WRAP);
    page_draw(surface);
    for (int i = 0; i < 3; ++i) {
        page_scroll_down();
        page_draw(surface);
    }
    page_scroll_up();
    page_draw(surface);

    std::remove(path.c_str());
    return 0;
}

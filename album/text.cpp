// text.cpp -- song-text pages: reading a text into the 64000-byte block, breaking it into lines
// for the wrap width, drawing the lines that fit on the screen with the page number, scrolling.
#include "album/text.h"

#include <cstdio>
#include <cstring>

#include "engine/data_file.h"
#include "graphics/font.h"
#include "graphics/pixel.h"

char* g_text = nullptr;
int32_t g_wrap_width = 0;
int32_t g_line_count = 0;
int32_t g_line_start[TEXT_MAX_LINES];
int32_t g_line_length[TEXT_MAX_LINES];
int32_t g_scroll = 0;
int32_t g_page_step = 0;
int32_t g_text_x = 0;
Pixel g_odd_line_colour = 0;
Pixel g_even_line_colour = 0;

static const char* g_layout_text = nullptr;  // the text the line table refers to

void page_load(const char* path) {
    if (g_text == nullptr) return;
    FILE* f = data_file_open(path);
    if (f == nullptr) return;
    size_t n = std::fread(g_text, 1, TEXT_BLOCK_SIZE - 1, f);
    g_text[n] = 0;
    std::fclose(f);
}

// The advance of draw_glyph for c, plus the letter spacing when it is not 0.
int32_t text_advance(uint8_t c) {
    int32_t advance;
    if (c == ' ')
        advance = g_font.cell_width / 2;
    else if (c < 32 || c == '^')
        advance = 0;
    else if (c == 0x85)
        advance = 3 * g_font.glyph_width['.'] + 2 * g_letter_spacing;
    else
        advance = g_font.glyph_width[c] > 0 ? g_font.glyph_width[c] : 0;
    return advance != 0 ? advance + g_letter_spacing : 0;
}

static bool is_break(char c) { return c == ' ' || c == '\r' || c == '\n'; }

void text_layout(const char* text, int32_t wrap) {
    static const char empty[1] = {0};
    if (text == nullptr) text = empty;
    g_layout_text = text;
    g_wrap_width = wrap;
    int32_t n = 0;
    g_line_start[0] = 0;
    int32_t width = 0;
    int32_t i = 0;
    while (text[i] != 0) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        width += text_advance(c);
        // A carriage return ends a line, and so does a line feed on its own; the line feed of a
        // CR LF pair is the first (invisible) byte of the next line, as it always was.
        const bool line_end = c == '\r' || (c == '\n' && (i == 0 || text[i - 1] != '\r'));
        if (width <= wrap && !line_end) {
            ++i;
            continue;
        }
        int32_t j = i;
        while (j >= g_line_start[n] && !is_break(text[j])) --j;
        int32_t next;
        if (line_end || j > g_line_start[n]) {
            // Ends before the space, carriage return or line feed, which is not shown.
            g_line_length[n] = j - g_line_start[n];
            next = j + 1;
        } else {
            // A word wider than the column, starting the line (perhaps after the line feed or
            // space that opened it): broken on this line before the byte that does not fit (a
            // single byte wider than the column keeps that byte, so the layout always moves on).
            next = i > g_line_start[n] ? i : i + 1;
            g_line_length[n] = next - g_line_start[n];
        }
        if (n + 1 == TEXT_MAX_LINES) {  // the line table is full: the rest is not shown
            g_line_count = TEXT_MAX_LINES;
            return;
        }
        ++n;
        g_line_start[n] = next;
        width = 0;
        i = next;
    }
    g_line_length[n] = i - g_line_start[n];
    g_line_count = n + 1;
}

void page_draw() {
    if (g_device.pixels == nullptr || g_layout_text == nullptr) return;
    const int32_t pitch = g_font.line_height - 5;  // consecutive lines overlap by 5 rows
    int32_t y = -g_scroll;
    int32_t drawn = 0;
    for (int32_t i = 0; i < g_line_count; ++i) {
        g_text_colour = (i & 1) ? g_odd_line_colour : g_even_line_colour;
        if (y >= 0 && y <= g_device.height - g_font.line_height) {
            draw_text(g_text_x, y, g_layout_text, g_line_start[i], g_line_length[i]);
            ++drawn;
        }
        y += pitch;
    }
    if (pitch * drawn > g_page_step) g_page_step = pitch * drawn;

    // The page number, centred in the 30 pixels at the right edge. Without a page step (a
    // screen shorter than one line) there is no page to number.
    if (g_page_step <= 0) return;
    char number[16];
    int_to_text(g_scroll / g_page_step + 1, number);
    int32_t w = 0;
    for (const char* p = number; *p != 0; ++p) w += g_font.glyph_width[static_cast<uint8_t>(*p)];
    const int32_t x = (30 - w) / 2 + g_device.width - 30;
    draw_text(x, 4, number, 0, static_cast<int32_t>(std::strlen(number)));
}

void page_scroll_up() {
    g_scroll -= g_page_step;
    if (g_scroll < 0) g_scroll = 0;
}

void page_scroll_down() {
    if (g_scroll + g_page_step < (g_font.line_height - 5) * g_line_count) g_scroll += g_page_step;
}

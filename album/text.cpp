// text.cpp -- the song text of the page shown: reading it into the 64000-byte block, breaking
// it into lines for the wrap width, drawing the lines that fit on the surface with the page
// number, scrolling.
#include "album/text.h"

#include <cstdio>
#include <cstring>

#include "engine/data_file.h"
#include "graphics/font.h"

TextPage g_text_page;

void page_load(const char* path) {
    char* text = g_text_page.text;
    if (text == nullptr) return;
    FILE* f = data_file_open(path);
    if (f == nullptr) return;
    size_t n = std::fread(text, 1, TEXT_BLOCK_SIZE - 1, f);
    text[n] = 0;
    std::fclose(f);
}

static bool is_break(char c) { return c == ' ' || c == '\r' || c == '\n'; }

void text_layout(const char* text, int32_t wrap) {
    static const char empty[1] = {0};
    if (text == nullptr) text = empty;
    TextPage& t = g_text_page;
    t.layout_text = text;
    t.wrap = wrap;
    int32_t n = 0;
    t.line_start[0] = 0;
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
        while (j >= t.line_start[n] && !is_break(text[j])) --j;
        int32_t next;
        if (line_end || j > t.line_start[n]) {
            // Ends before the space, carriage return or line feed, which is not shown.
            t.line_length[n] = j - t.line_start[n];
            next = j + 1;
        } else {
            // A word wider than the column, starting the line (perhaps after the line feed or
            // space that opened it): broken on this line before the byte that does not fit (a
            // single byte wider than the column keeps that byte, so the layout always moves on).
            next = i > t.line_start[n] ? i : i + 1;
            t.line_length[n] = next - t.line_start[n];
        }
        if (n + 1 == TEXT_MAX_LINES) {  // the line table is full: the rest is not shown
            t.line_count = TEXT_MAX_LINES;
            return;
        }
        ++n;
        t.line_start[n] = next;
        width = 0;
        i = next;
    }
    t.line_length[n] = i - t.line_start[n];
    t.line_count = n + 1;
}

void page_draw(const Surface& surface) {
    TextPage& t = g_text_page;
    if (surface.pixels == nullptr || t.layout_text == nullptr) return;
    const int32_t pitch = g_font.line_height - 5;  // consecutive lines overlap by 5 rows
    int32_t y = -t.scroll;
    int32_t drawn = 0;
    // Lines alternate from the even colour; the page number takes the last line's colour.
    TextStyle style{t.even_line_colour, t.wrap};
    for (int32_t i = 0; i < t.line_count; ++i) {
        style.colour = (i & 1) ? t.odd_line_colour : t.even_line_colour;
        if (y >= 0 && y <= surface.height - g_font.line_height) {
            draw_text(surface, t.text_x, y, t.layout_text, t.line_start[i], t.line_length[i], style);
            ++drawn;
        }
        y += pitch;
    }
    if (pitch * drawn > t.page_step) t.page_step = pitch * drawn;

    // The page number, centred in the 30 pixels at the right edge. Without a page step (a
    // surface shorter than one line) there is no page to number.
    if (t.page_step <= 0) return;
    char number[16];
    int_to_text(t.scroll / t.page_step + 1, number);
    int32_t w = 0;
    for (const char* p = number; *p != 0; ++p) w += g_font.glyph_width[static_cast<uint8_t>(*p)];
    const int32_t x = (30 - w) / 2 + surface.width - 30;
    draw_text(surface, x, 4, number, 0, static_cast<int32_t>(std::strlen(number)), style);
}

void page_scroll_up() {
    TextPage& t = g_text_page;
    t.scroll -= t.page_step;
    if (t.scroll < 0) t.scroll = 0;
}

void page_scroll_down() {
    TextPage& t = g_text_page;
    if (t.scroll + t.page_step < (g_font.line_height - 5) * t.line_count) t.scroll += t.page_step;
}

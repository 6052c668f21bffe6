// text.h -- the song text of the page shown: reading it into the text block, the layout into
// lines for the wrap width, drawing the visible lines with the page number, and scrolling by
// whole screenfuls.
#pragma once

#include <cstdint>

#include "graphics/pixel.h"

constexpr int32_t TEXT_BLOCK_SIZE = 64000;
constexpr int32_t TEXT_MAX_LINES = 32000;
constexpr int32_t TEXT_WRAP = 400;

// The page shown and its song text.
struct TextPage {
    int32_t number = 0;                   // 0..9 a song page, 100 the title page
    char* text = nullptr;                 // block "temp text", zero-terminated
    const char* layout_text = nullptr;    // the text the line table refers to
    int32_t wrap = 0;                     // the layout's wrap width, also the length of a '^' rule
    int32_t line_count = 0;
    int32_t line_start[TEXT_MAX_LINES] = {};
    int32_t line_length[TEXT_MAX_LINES] = {};
    int32_t scroll = 0;     // pixels, never negative
    int32_t page_step = 0;  // the most rows of lines drawn at once so far; never reduced
    int32_t text_x = 0;     // left edge of the text column
    Pixel odd_line_colour = 0;
    Pixel even_line_colour = 0;
};

extern TextPage g_text_page;

// Reads the file into the text block, cut to the block's size; a missing file keeps the text.
void page_load(const char* path);
void text_layout(const char* text, int32_t wrap);
void page_draw(const Surface& surface);
void page_scroll_up();
void page_scroll_down();

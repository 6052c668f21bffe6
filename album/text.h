// text.h -- song-text pages: the text block, the layout into lines for the wrap width, drawing
// the visible lines with the page number, and scrolling by whole screenfuls.
#pragma once

#include <cstdint>

#include "engine/screen.h"

constexpr int32_t TEXT_BLOCK_SIZE = 64000;
constexpr int32_t TEXT_MAX_LINES = 32000;
constexpr int32_t TEXT_WRAP = 400;

extern char* g_text;  // block "temp text", zero-terminated
extern int32_t g_line_count;
extern int32_t g_line_start[TEXT_MAX_LINES];
extern int32_t g_line_length[TEXT_MAX_LINES];
extern int32_t g_scroll;
extern int32_t g_page_step;
extern int32_t g_text_x;
extern Pixel g_odd_line_colour;
extern Pixel g_even_line_colour;

void page_load(const char* path);
void text_layout(const char* text, int32_t wrap);
void page_draw();
void page_scroll_up();
void page_scroll_down();

// Width that the layout counts for byte c (its drawn advance plus the letter spacing).
int32_t text_advance(uint8_t c);

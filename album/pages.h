// pages.h -- the pages of the album: the page table (ten song pages and the title page),
// show_page, which switches the screen to a page, and the song text of a page: reading it into
// the text block, the layout into lines for the wrap width, drawing the visible lines with the
// page number, and scrolling by whole screenfuls.
#pragma once

#include <cstdint>

#include "graphics/pixel.h"

constexpr int32_t PAGE_TITLE = 100;
constexpr int32_t PAGE_SONGS = 10;

constexpr int32_t TEXT_BLOCK_SIZE = 64000;
constexpr int32_t TEXT_MAX_LINES = 32000;
constexpr int32_t TEXT_WRAP = 400;

struct PageInfo {
    const char* background;
    const char* text;  // null for the title page
    int32_t odd_grey;
    int32_t even_grey;
};

extern const PageInfo g_song_pages[PAGE_SONGS];
extern const PageInfo g_title_page;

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

// n is 0..9 or 100; any other value is ignored. Draws the page on the screen device.
void show_page(int32_t n);
void page_load(const char* path);
void text_layout(const char* text, int32_t wrap);
void page_draw(const Surface& surface);
void page_scroll_up();
void page_scroll_down();

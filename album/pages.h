// pages.h -- the page switch of the album: the page table (ten song pages and the title page),
// show_page, which turns the screen to a page, and frame_redraw, which builds the page's
// picture. The page shown is g_text_page.number (album/text.h).
#pragma once

#include <cstdint>

#include "album/text.h"
#include "graphics/pixel.h"

constexpr int32_t PAGE_TITLE = 100;
constexpr int32_t PAGE_SONGS = 10;

struct PageInfo {
    const char* background;
    const char* text;  // null for the title page
    int32_t odd_grey;
    int32_t even_grey;
};

// The demo's song pages: the pages of an album without a description (album/description.h).
extern const PageInfo g_song_pages[PAGE_SONGS];
extern const PageInfo g_title_page;

// The song pages of the album shown: its description's songs, else the ten of the demo table.
int32_t album_song_count();
// Song page n, 0 <= n < album_song_count().
const PageInfo& album_song_page(int32_t n);

// n is 0..9 or 100; any other value is ignored. Draws the page on the screen device.
void show_page(int32_t n);
// Builds the picture of the page shown on the surface: background, song text, foreground.
void frame_redraw(const Surface& surface);

// page.h -- the page table (ten song pages and the title page) and show_page, which switches
// the screen to a page; also the pictures that all pages share.
#pragma once

#include <cstdint>

#include "graphics/image.h"

constexpr int32_t PAGE_TITLE = 100;
constexpr int32_t PAGE_SONGS = 10;

struct PageInfo {
    const char* background;
    const char* text;  // null for the title page
    int32_t odd_grey;
    int32_t even_grey;
};

extern const PageInfo g_song_pages[PAGE_SONGS];
extern const PageInfo g_title_page;

extern int32_t g_current_page;        // 0..9 a song page, 100 the title page
extern Image* g_hotspot_mask;         // data/back_mask.bmp in grey form
extern uint8_t g_album_images_loaded; // 1 once the shared pictures were tried

// n is 0..9 or 100; any other value is ignored.
void show_page(int32_t n);

// page.cpp -- the page table and show_page: background, song text and line colours of a page,
// and the first call's loading of the foreground pair and the hot-spot mask.
#include "album/page.h"

#include "album/overlay.h"
#include "album/picture.h"
#include "album/text.h"
#include "graphics/pixel.h"

// Turns the screen to one page: show_page picks a table row by number, resets the scroll position
// and line colours, swaps the background picture, reads and lays out the song text, then redraws.
// The redraw comes only once the page's number, colours, pictures and text are in place. The
// pictures shared by the pages are loaded once, on the first call with a valid number.
const PageInfo g_song_pages[PAGE_SONGS] = {
    {"data/back0.jpg", "data/txt_velmor.txt", 0, 0},
    {"data/back1.jpg", "data/txt_tiskel.txt", 220, 255},
    {"data/back2.jpg", "data/txt_dornavi.txt", 40, 0},
    {"data/back3.jpg", "data/txt_pelun.txt", 40, 0},
    {"data/back4.jpg", "data/txt_grimvat.txt", 40, 0},
    {"data/back5.jpg", "data/txt_solvin.txt", 40, 0},
    {"data/back6.jpg", "data/txt_brakko.txt", 40, 0},
    {"data/back7.jpg", "data/txt_ellyra.txt", 40, 0},
    {"data/back8.jpg", "data/txt_fennok.txt", 40, 0},
    {"data/back9.jpg", "data/txt_marduin.txt", 40, 0},
};
const PageInfo g_title_page = {"data/back.jpg", nullptr, 40, 0};

int32_t g_current_page = 0;
Image* g_hotspot_mask = nullptr;
uint8_t g_album_images_loaded = 0;

void show_page(int32_t n) {
    const PageInfo* page;
    if (n >= 0 && n < PAGE_SONGS)
        page = &g_song_pages[n];
    else if (n == PAGE_TITLE)
        page = &g_title_page;
    else
        return;

    // The flag is set before the loads, so a picture that fails to load is not tried again on
    // later calls.
    if (g_album_images_loaded == 0) {
        g_text_x = 200;
        g_album_images_loaded = 1;
        g_fg_colour = image_load_jpeg("data/fg_color.jpg", 1);
        g_fg_alpha = image_load_jpeg("data/fg_alpha.jpg", 1);
        g_hotspot_mask = image_load_bmp("data/back_mask.bmp", 1);
    }
    g_current_page = n;
    g_scroll = 0;
    g_odd_line_colour = pixel_pack(page->odd_grey, page->odd_grey, page->odd_grey);
    g_even_line_colour = pixel_pack(page->even_grey, page->even_grey, page->even_grey);
    if (g_background != nullptr) image_free(g_background);
    g_background = image_load_jpeg(page->background, 0);
    // The title page has no text: the text and its line layout stay those of the song page before
    // it.
    if (page->text != nullptr) {
        page_load(page->text);
        text_layout(g_text, TEXT_WRAP);
    }
    frame_redraw();
    g_overlay_frames = 0;
}

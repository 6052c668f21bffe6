// pages.cpp -- the page switch of the album: the page table, show_page with the first call's
// loading of the foreground pair and the hot-spot mask, and frame_redraw, which layers the
// background, the song text and the foreground for the page shown.
#include "album/pages.h"

#include "album/overlay.h"
#include "album/picture.h"
#include "engine/screen.h"

// Switches pages and composes their picture. show_page resolves the number to a PageInfo,
// returning before any state changes if there is none, then fills g_text_page and g_pictures and
// calls frame_redraw, which reads the page number back from g_text_page to choose the layers. Song
// pages come through album_song_page, while the title page has an entry of its own.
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

void show_page(int32_t n) {
    const PageInfo* page;
    if (n >= 0 && n < album_song_count())
        page = &album_song_page(n);
    else if (n == PAGE_TITLE)
        page = &g_title_page;
    else
        return;

    TextPage& t = g_text_page;
    Pictures& pictures = g_pictures;
    if (pictures.loaded == 0) {
        t.text_x = 200;
        pictures.loaded = 1;
        pictures.fg_colour = image_load_jpeg("data/fg_color.jpg", 1);
        pictures.fg_alpha = image_load_jpeg("data/fg_alpha.jpg", 1);
        pictures.hotspot_mask = image_load_bmp("data/back_mask.bmp", 1);
    }
    t.number = n;
    t.scroll = 0;
    // Lines count from 0, so the table's page 1 (odd 220, even 255) draws its first line in grey
    // 255 and its second in 220.
    t.odd_line_colour = pixel_pack(page->odd_grey, page->odd_grey, page->odd_grey);
    t.even_line_colour = pixel_pack(page->even_grey, page->even_grey, page->even_grey);
    if (pictures.background != nullptr) image_free(pictures.background);
    pictures.background = image_load_jpeg(page->background, 0);
    if (page->text != nullptr) {
        page_load(page->text);
        text_layout(t.text, TEXT_WRAP);
    }
    frame_redraw(screen_surface(g_device));
    // With the count at 0 the next overlay frame skips putting back its saved pixels, which belong
    // to the picture just replaced.
    g_overlay.frames = 0;
}

void frame_redraw(const Surface& surface) {
    const int32_t n = g_text_page.number;
    // The background covers the whole surface, so it must come first; the foreground is blended
    // over the text.
    if (n >= 0 && n < album_song_count()) {
        background_draw(surface);
        page_draw(surface);
        foreground_draw(surface);
    } else if (n == PAGE_TITLE) {
        background_draw(surface);
        foreground_draw(surface);
    }
}

// picture.cpp -- the still picture of a page: the background scaled to the surface, the song
// text, then the grey foreground blended over both. Nothing is written outside the surface.
#include "album/picture.h"

#include "album/pages.h"
#include "graphics/blit.h"

Pictures g_pictures;

void frame_redraw(const Surface& surface) {
    const Pictures& p = g_pictures;
    if (g_text_page.number >= 0 && g_text_page.number < PAGE_SONGS) {
        background_draw(surface);
        page_draw(surface);
        blit_grey_alpha(surface, 0, 0, p.fg_colour, p.fg_alpha);
    } else if (g_text_page.number == PAGE_TITLE) {
        background_draw(surface);
        blit_grey_alpha(surface, 0, 0, p.fg_colour, p.fg_alpha);
    }
}

void background_draw(const Surface& surface) {
    if (g_pictures.background != nullptr)
        blit_scaled(surface, 0, 0, surface.width, surface.height, g_pictures.background);
}

// picture.cpp -- the still pictures of the album: the background scaled to the surface and the
// grey foreground blended over it. Nothing is written outside the surface.
#include "album/picture.h"

#include "graphics/blit.h"

Pictures g_pictures;

void background_draw(const Surface& surface) {
    if (g_pictures.background != nullptr)
        blit_scaled(surface, 0, 0, surface.width, surface.height, g_pictures.background);
}

void foreground_draw(const Surface& surface) {
    blit_grey_alpha(surface, 0, 0, g_pictures.fg_colour, g_pictures.fg_alpha);
}

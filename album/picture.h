// picture.h -- the still picture of a page: the pictures it is made of, the background scaled to
// the surface, the song text, and the grey foreground blended over both.
#pragma once

#include <cstdint>

#include "graphics/image.h"
#include "graphics/pixel.h"

// The album's pictures. The shared ones are loaded by the first show_page and kept; the
// background is replaced by every page change.
struct Pictures {
    Image* background = nullptr;    // colour form, or null
    Image* fg_colour = nullptr;     // grey form, or null
    Image* fg_alpha = nullptr;      // grey form, or null
    Image* hotspot_mask = nullptr;  // data/back_mask.bmp in grey form
    uint8_t loaded = 0;             // 1 once the shared pictures were tried
};

extern Pictures g_pictures;

// Builds the picture of the current page on the surface.
void frame_redraw(const Surface& surface);
void background_draw(const Surface& surface);

// picture.h -- the still pictures of the album: the pictures a page is made of, the background
// scaled to the surface and the grey foreground blended over it.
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

// The background over the whole surface; without one the surface is left as it is.
void background_draw(const Surface& surface);
// The foreground's grey through its alpha picture at the surface's corner; nothing without both.
void foreground_draw(const Surface& surface);

// picture.h -- the still picture of a page: background scaled to the screen, song text, and the
// grey foreground blended over both.
#pragma once

#include <cstdint>

#include "graphics/image.h"

extern Image* g_background;  // colour form, or null
extern Image* g_fg_colour;   // grey form, or null
extern Image* g_fg_alpha;    // grey form, or null

void frame_redraw();
void background_draw();
void image_blit_scaled(int32_t x, int32_t y, int32_t w, int32_t h, const Image* image);
void foreground_composite(int32_t x, int32_t y, const Image* colour, const Image* alpha);

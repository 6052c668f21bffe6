// blit.h -- pictures put on a surface: a colour picture scaled to a rectangle, and a grey picture
// blended over the surface through an alpha picture. Neither writes outside the surface.
#pragma once

#include <cstdint>

#include "graphics/image.h"
#include "graphics/pixel.h"

// Nearest-pixel scaling of a colour-form picture onto the w x h rectangle at (x, y), clipped to
// the surface; nothing is drawn when the corner lies off the surface or the picture is missing.
void blit_scaled(const Surface& surface, int32_t x, int32_t y, int32_t w, int32_t h, const Image* image);
// Grey pixel k (row r, column c) blended over surface pixel (x + c, y + r) with alpha byte k;
// both pictures in grey form. A missing alpha picture draws nothing; the first column on the
// surface whose k lies past the alpha bytes ends the drawing.
void blit_grey_alpha(const Surface& surface, int32_t x, int32_t y, const Image* grey, const Image* alpha);

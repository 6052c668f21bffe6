// font.h -- the proportional bitmap font cut from a glyph sheet, and text drawing on a surface.
#pragma once

#include <cstdint>

#include "graphics/image.h"
#include "graphics/pixel.h"

struct Font {
    Image* sheet;            // grey form
    int32_t cell_width;
    int32_t line_height;
    int8_t glyph_width[256];
    int32_t glyph_offset[256];
};

extern Font g_font;
extern Pixel g_text_colour;
constexpr int32_t g_letter_spacing = 2;
extern int32_t g_wrap_width;  // set by the text layout; gives the length of the dotted rule

void font_load(const char* path, int32_t columns, int32_t rows);
// Both draw on `surface`; nothing is written outside it.
int32_t draw_glyph(const Surface& surface, int32_t x, int32_t y, uint8_t code);
int32_t draw_text(const Surface& surface, int32_t x, int32_t y, const char* string, int32_t start, int32_t count);

// font.h -- the proportional bitmap font cut from a glyph sheet: the advance a byte takes in a
// line, and glyph and text drawing on a surface in the colour and rule width the caller gives.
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

// How text is drawn: its colour, and the length of the dotted rule that '^' draws (the width of
// the column the text was laid out for).
struct TextStyle {
    Pixel colour = 0xFFFFFFFFu;
    int32_t rule_width = 0;
};

extern Font g_font;
constexpr int32_t g_letter_spacing = 2;

void font_load(const char* path, int32_t columns, int32_t rows);
// The width a line counts for byte c: the advance of draw_glyph plus the letter spacing when
// that advance is not 0.
int32_t text_advance(uint8_t c);
// Both draw on `surface`; nothing is written outside it.
int32_t draw_glyph(const Surface& surface, int32_t x, int32_t y, uint8_t code, const TextStyle& style);
int32_t draw_text(const Surface& surface, int32_t x, int32_t y, const char* string, int32_t start, int32_t count,
                  const TextStyle& style);

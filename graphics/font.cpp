// font.cpp -- the proportional bitmap font measured from a glyph sheet, the advance of a byte,
// and glyph and text drawing on a surface with the sheet's grey level as coverage.
#include "graphics/font.h"

// The one font that measuring and drawing share; font_load replaces it as a whole.
Font g_font;

namespace {

constexpr uint8_t k_full_stop = '.';
constexpr uint8_t k_rule = '^';
constexpr uint8_t k_ellipsis = 0x85;  // the horizontal ellipsis of the Windows code pages

bool font_loaded() {
    return image_drawable(g_font.sheet);
}

// The pixel of the surface at (x, y), or null when it lies outside.
inline Pixel* font_target(const Surface& surface, int32_t x, int32_t y) {
    // Clipping is done here pixel by pixel, so callers may pass positions partly or wholly off the
    // surface.
    if (!surface.pixels || x < 0 || y < 0 || x >= surface.width || y >= surface.height) return nullptr;
    return surface.pixels + static_cast<int64_t>(y) * surface.width + x;
}

// A dotted rule on two rows, two pixels apart, as long as the style's rule width.
void font_draw_rule(const Surface& surface, int32_t x, int32_t y, const TextStyle& style) {
    // With a line height of 20 the dots lie on rows y + 10 and y + 12; a rule width of 7 puts them
    // at columns 0, 2, 4 and 6.
    const int32_t row = y + g_font.line_height / 2;
    for (int32_t r = row; r <= row + 2; r += 2)
        for (int32_t dx = 0; dx < style.rule_width; dx += 2)
            if (Pixel* p = font_target(surface, x + dx, r)) *p = style.colour;
}

}  // namespace

// Cuts the sheet into a grid and measures the inked columns of each cell, numbering cells row by
// row so that the cell number is the byte it draws. If the sheet does not load or the grid is
// empty, all metrics stay 0.
void font_load(const char* path, int32_t columns, int32_t rows) {
    g_font = Font{};
    g_font.sheet = image_load_jpeg(path, 1);
    if (!font_loaded() || columns <= 0 || rows <= 0) return;
    const int32_t w = g_font.sheet->width;
    const int32_t h = g_font.sheet->height;
    const int64_t size = static_cast<int64_t>(w) * h;
    const uint8_t* sheet = g_font.sheet->pixels;
    // Cell size in 1/512 pixel, so cells stay evenly spread when the grid does not divide the sheet.
    const int32_t cw = (w * 512) / columns;
    const int32_t ch = (h * 512) / rows;
    // A sheet 100 wide in 16 columns has a step of 3200, so cells are 6 wide, yet column 15 starts
    // at 48000 >> 9 = 93 and not at 90.
    g_font.cell_width = cw >> 9;
    g_font.line_height = ch >> 9;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t k = r * columns + c;
            // The glyph tables hold 256 entries, one per byte value; further cells of a larger
            // grid are ignored.
            if (k > 255) return;
            const int32_t cx = (c * cw) >> 9;
            const int32_t cy = (r * ch) >> 9;
            int32_t lo = -1, hi = -1;
            for (int32_t yy = 0; yy < g_font.line_height; ++yy) {
                for (int32_t xx = 0; xx < g_font.cell_width; ++xx) {
                    const int64_t i = static_cast<int64_t>(cy + yy) * w + cx + xx;
                    // Levels 1 to 5 count as blank when measuring, although draw_glyph still
                    // blends them where they fall inside the measured width.
                    if (i < size && sheet[i] > 5) {
                        if (lo < 0 || xx < lo) lo = xx;
                        if (xx > hi) hi = xx;
                    }
                }
            }
            if (lo < 0) continue;  // no ink: width 0, offset 0
            // Ink from column 2 to column 8 gives width 7. The cap at 127 is the largest value the
            // int8_t table can hold.
            const int32_t width = hi - lo + 1;
            g_font.glyph_width[k] = static_cast<int8_t>(width > 127 ? 127 : width);
            // Points at the cell's top row but at its first inked column, so the blank left margin
            // is dropped while the height within the line is kept.
            g_font.glyph_offset[k] = cy * w + cx + lo;
        }
    }
}

// Must agree with what draw_text adds per byte, or laid-out lines and drawn lines differ in
// length; a change to the special bytes here has to be made in draw_glyph too.
int32_t text_advance(uint8_t c) {
    int32_t advance;
    if (c == ' ')
        advance = g_font.cell_width / 2;
    else if (c < 32 || c == k_rule)
        advance = 0;
    else if (c == k_ellipsis)
        advance = 3 * g_font.glyph_width[k_full_stop] + 2 * g_letter_spacing;
    else
        advance = g_font.glyph_width[c] > 0 ? g_font.glyph_width[c] : 0;
    // Bytes that take no room get no spacing either, so control bytes and the rule leave the
    // position unchanged.
    return advance != 0 ? advance + g_letter_spacing : 0;
}

int32_t draw_glyph(const Surface& surface, int32_t x, int32_t y, uint8_t code, const TextStyle& style) {
    if (!font_loaded()) return 0;
    if (code == ' ') return g_font.cell_width / 2;
    if (code < 32) return 0;
    if (code == k_rule) {
        font_draw_rule(surface, x, y, style);
        return 0;
    }
    // Drawn as three full stops. With a stop 3 wide they start at x, x + 5 and x + 10, and the
    // result is 13; the spacing after the last one is left to draw_text.
    if (code == k_ellipsis) {
        const int32_t step = g_font.glyph_width[k_full_stop] + g_letter_spacing;
        draw_glyph(surface, x, y, k_full_stop, style);
        draw_glyph(surface, x + step, y, k_full_stop, style);
        draw_glyph(surface, x + 2 * step, y, k_full_stop, style);
        return 3 * g_font.glyph_width[k_full_stop] + 2 * g_letter_spacing;
    }
    const int32_t width = g_font.glyph_width[code];
    if (width <= 0) return 0;
    const int32_t sw = g_font.sheet->width;
    const int64_t sheet_size = static_cast<int64_t>(sw) * g_font.sheet->height;
    const uint8_t* sheet = g_font.sheet->pixels;
    for (int32_t j = 0; j < g_font.line_height; ++j) {
        const int64_t src = g_font.glyph_offset[code] + static_cast<int64_t>(j) * sw;
        // Rows only move down from here, so passing the bottom of the surface or the end of the
        // sheet ends the glyph, while a row above the surface is merely skipped.
        if (src >= sheet_size || y + j >= surface.height) break;
        if (y + j < 0) continue;
        for (int32_t i = 0; i < width && src + i < sheet_size; ++i) {
            const uint8_t v = sheet[src + i];
            if (v == 0) continue;
            // The sheet's grey level is the weight of the style's colour over the pixel already
            // there.
            if (Pixel* p = font_target(surface, x + i, y + j)) *p = pixel_mix(*p, style.colour, v);
        }
    }
    return width;
}

int32_t draw_text(const Surface& surface, int32_t x, int32_t y, const char* string, int32_t start, int32_t count,
                  const TextStyle& style) {
    if (count <= 0) return 0;
    int32_t total = 0;
    for (int32_t i = start; i < start + count; ++i) {
        const uint8_t c = static_cast<uint8_t>(string[i]);
        // A zero byte ends the text even when count reaches further.
        if (c == 0) break;
        int32_t advance = draw_glyph(surface, x + total, y, c, style);
        // The spacing follows the last glyph as well: two glyphs 5 wide give a total of 14.
        if (advance != 0) advance += g_letter_spacing;
        total += advance;
    }
    return total;
}

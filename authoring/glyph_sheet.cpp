// glyphs.cpp -- the glyph sheet data/font_211.jpg: 12 x 22 cells of 16 x 22 pixels, byte k in
// cell k (row k / 12, column k % 12), light ink on black, the Latin-1 characters. Cells of
// control bytes, the space, 0x7F to 0xA0 stay black (0x85 is drawn by the album as three dots).
#include <algorithm>
#include <cstdlib>
#include <cstdio>

#include "authoring/drawing.h"

namespace {

constexpr int COLUMNS = 12, ROWS = 22;
constexpr int CELL_W = 16, CELL_H = 22;  // line pitch of the song text: 22 - 5 = 17
constexpr int BASELINE = 16;             // row of the baseline inside a cell
constexpr int MARGIN = 1;                // ink keeps one pixel off every cell edge
constexpr int INK_THRESHOLD = 5;         // the album counts values above 5 as ink

bool cell_has_glyph(int k) { return (k > 32 && k < 127) || k > 160; }

int g_glyph_advance[256];

// Inked columns of a cell as the album measures them: lo..hi, or -1 when there is none.
void measure(GreyCanvas& sheet, int k, int* lo, int* hi) {
    int cx = (k % COLUMNS) * CELL_W, cy = (k / COLUMNS) * CELL_H;
    *lo = -1;
    *hi = -1;
    for (int x = 0; x < CELL_W; ++x)
        for (int y = 0; y < CELL_H; ++y)
            if (sheet.at(cx + x, cy + y) > INK_THRESHOLD) {
                if (*lo < 0) *lo = x;
                *hi = x;
                break;
            }
}

}  // namespace

bool glyph_sheet_has(uint8_t c) { return cell_has_glyph(c); }

int glyph_advance(uint8_t c) {
    if (c == ' ') return CELL_W / 2 + 2;
    if (c == 0x85) return 3 * g_glyph_advance['.'];
    if (c >= 32 && c != '^') return g_glyph_advance[c];
    return 0;
}

int text_line_width(const std::string& line) {
    int w = 0;
    for (char ch : line) w += glyph_advance(uint8_t(ch));
    return w;
}

bool make_glyph_sheet(const std::string& data_dir) {
    GreyCanvas sheet(COLUMNS * CELL_W, ROWS * CELL_H, 0);
    for (int k = 0; k < 256; ++k) {
        if (!cell_has_glyph(k)) continue;
        // The largest size up to 15 pixels whose glyph fits inside the cell's margins.
        GlyphBitmap g;
        for (int size = 15; size >= 8; --size) {
            g = font_render(FACE_SANS, size, uint32_t(k));
            int top_row = BASELINE - g.top;
            if (g.width <= CELL_W - 2 * MARGIN && top_row >= MARGIN && top_row + g.rows <= CELL_H - MARGIN)
                break;
        }
        int cx = (k % COLUMNS) * CELL_W + MARGIN, cy = (k / COLUMNS) * CELL_H + BASELINE - g.top;
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width && x < CELL_W - 2 * MARGIN; ++x)
                sheet.at(cx + x, cy + y) = g.coverage[size_t(y) * g.width + x];
    }

    std::string path = data_dir + "/font_211.jpg";
    if (!jpeg_write_grey(path, sheet, JpegOptions{100, SAMPLING_444, false})) return false;

    // Read the file back and measure every cell as the album does: empty cells must stay empty
    // despite the JPEG's ringing, and a glyph's measured width may differ by at most one pixel.
    GreyCanvas decoded(0, 0);
    if (!jpeg_read_grey(path, &decoded) || decoded.w != sheet.w || decoded.h != sheet.h) {
        std::fprintf(stderr, "cannot read back %s\n", path.c_str());
        return false;
    }
    for (int k = 0; k < 256; ++k) {
        int lo0, hi0, lo1, hi1;
        measure(sheet, k, &lo0, &hi0);
        measure(decoded, k, &lo1, &hi1);
        g_glyph_advance[k] = lo1 < 0 ? 0 : hi1 - lo1 + 1 + 2;  // the album's letter spacing is 2
        bool bad = cell_has_glyph(k) ? (lo0 >= 0 && (lo1 < 0 || std::abs((hi1 - lo1) - (hi0 - lo0)) > 1)) : lo1 >= 0;
        if (bad) {
            std::fprintf(stderr, "glyph cell %d measures %d..%d, drawn %d..%d\n", k, lo1, hi1,
                         lo0, hi0);
            return false;
        }
    }
    return true;
}

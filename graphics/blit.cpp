// blit.cpp -- a colour picture scaled onto a surface with fixed-point steps, and a grey picture
// blended over a surface through an alpha picture, both clipped to the surface.
#include "graphics/blit.h"

#include <cstddef>
#include <vector>

// Nearest-pixel scaling with 14-bit fixed-point steps (1/16384 pixel), summed per column and row.
void blit_scaled(const Surface& surface, int32_t x, int32_t y, int32_t w, int32_t h, const Image* image) {
    if (!image_drawable(image) || surface.pixels == nullptr) return;
    if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) return;
    if (w <= 0 || h <= 0) return;
    const uint32_t x_step = static_cast<uint32_t>(static_cast<int64_t>(image->width) * 16384 / w);
    const uint32_t y_step = static_cast<uint32_t>(static_cast<int64_t>(image->height) * 16384 / h);
    // The rectangle is clipped to the surface; callers pass the whole surface.
    const int32_t rows = h < surface.height - y ? h : surface.height - y;
    const int32_t cols = w < surface.width - x ? w : surface.width - x;
    // The byte offset in a source row of every column, summed once for all rows.
    std::vector<uint32_t> src_offset(static_cast<size_t>(cols));
    uint64_t src_x = 0;
    for (int32_t j = 0; j < cols; ++j, src_x += x_step) src_offset[j] = static_cast<uint32_t>((src_x >> 14) * 3);
    uint64_t src_y = 0;
    for (int32_t i = 0; i < rows; ++i, src_y += y_step) {
        const uint8_t* src_row = image->pixels + static_cast<size_t>(src_y >> 14) * image->width * 3;
        Pixel* dst = surface.pixels + static_cast<size_t>(y + i) * surface.width + x;
        for (int32_t j = 0; j < cols; ++j) {
            const uint8_t* s = src_row + src_offset[j];
            dst[j] = pixel_pack(s[0], s[1], s[2]);
        }
    }
}

void blit_grey_alpha(const Surface& surface, int32_t x, int32_t y, const Image* grey, const Image* alpha) {
    if (!image_drawable(grey) || !image_drawable(alpha) || surface.pixels == nullptr) return;
    const size_t alpha_size = static_cast<size_t>(alpha->width) * alpha->height;
    // Grey pixel k (row r, column c, k = r x width + c) and alpha byte k go to surface pixel
    // (x + c, y + r); columns off the surface are passed over, and the first column on it whose
    // k lies past the alpha bytes ends the drawing.
    const int32_t width = grey->width;
    const int32_t c0 = x < 0 ? -x : 0;
    const int32_t c1 = width < surface.width - x ? width : surface.width - x;
    for (int32_t r = 0; r < grey->height; ++r) {
        const int32_t dy = y + r;
        if (dy < 0) continue;
        if (dy >= surface.height) break;
        if (c0 >= c1) continue;
        const size_t row = static_cast<size_t>(r) * width;
        const size_t left = alpha_size > row ? alpha_size - row : 0;  // alpha bytes from the row's start
        const int32_t end = left < static_cast<size_t>(c1) ? static_cast<int32_t>(left) : c1;
        const uint8_t* a = alpha->pixels + row;
        const uint8_t* g = grey->pixels + row;
        Pixel* d = surface.pixels + static_cast<size_t>(dy) * surface.width;
        for (int32_t c = c0; c < end; ++c) {
            if (a[c] == 0) continue;
            d[x + c] = pixel_mix(d[x + c], pixel_pack(g[c], g[c], g[c]), a[c]);
        }
        if (end < c1) return;
    }
}

// picture.cpp -- the still picture of a page: the background scaled to the screen, the song
// text, then the grey foreground blended over both. Nothing is written outside the framebuffer.
#include "album/picture.h"

#include "album/page.h"
#include "album/text.h"
#include "engine/screen.h"
#include "graphics/pixel.h"

Image* g_background = nullptr;
Image* g_fg_colour = nullptr;
Image* g_fg_alpha = nullptr;

void frame_redraw() {
    if (g_current_page >= 0 && g_current_page < PAGE_SONGS) {
        background_draw();
        page_draw();
        foreground_composite(0, 0, g_fg_colour, g_fg_alpha);
    } else if (g_current_page == PAGE_TITLE) {
        background_draw();
        foreground_composite(0, 0, g_fg_colour, g_fg_alpha);
    }
}

void background_draw() {
    if (g_background != nullptr) image_blit_scaled(0, 0, g_device.width, g_device.height, g_background);
}

// Nearest-pixel scaling with 14-bit fixed-point steps (1/16384 pixel), summed per column and row.
void image_blit_scaled(int32_t x, int32_t y, int32_t w, int32_t h, const Image* image) {
    if (!image_drawable(image) || g_device.pixels == nullptr) return;
    if (x < 0 || y < 0 || x >= g_device.width || y >= g_device.height) return;
    if (w <= 0 || h <= 0) return;
    const uint32_t x_step = static_cast<uint32_t>(static_cast<int64_t>(image->width) * 16384 / w);
    const uint32_t y_step = static_cast<uint32_t>(static_cast<int64_t>(image->height) * 16384 / h);
    // The rectangle is clipped to the framebuffer; callers pass the whole screen.
    const int32_t rows = h < g_device.height - y ? h : g_device.height - y;
    const int32_t cols = w < g_device.width - x ? w : g_device.width - x;
    uint64_t src_y = 0;
    for (int32_t i = 0; i < rows; ++i, src_y += y_step) {
        const uint8_t* src_row = image->pixels + static_cast<size_t>(src_y >> 14) * image->width * 3;
        Pixel* dst = g_device.pixels + static_cast<size_t>(y + i) * g_device.width + x;
        uint64_t src_x = 0;
        for (int32_t j = 0; j < cols; ++j, src_x += x_step) {
            const uint8_t* s = src_row + (src_x >> 14) * 3;
            dst[j] = pixel_pack(s[0], s[1], s[2]);
        }
    }
}

// A missing alpha image draws no foreground; alpha bytes beyond the alpha image count as 0.
void foreground_composite(int32_t x, int32_t y, const Image* colour, const Image* alpha) {
    if (!image_drawable(colour) || !image_drawable(alpha) || g_device.pixels == nullptr) return;
    const size_t alpha_size = static_cast<size_t>(alpha->width) * alpha->height;
    for (int32_t r = 0; r < colour->height; ++r) {
        const int32_t dy = y + r;
        if (dy < 0) continue;
        if (dy >= g_device.height) break;
        for (int32_t c = 0; c < colour->width; ++c) {
            const int32_t dx = x + c;
            if (dx < 0 || dx >= g_device.width) continue;
            const size_t k = static_cast<size_t>(r) * colour->width + c;
            if (k >= alpha_size) return;
            const uint8_t a = alpha->pixels[k];
            if (a == 0) continue;
            const uint8_t g = colour->pixels[k];
            Pixel& d = g_device.pixels[static_cast<size_t>(dy) * g_device.width + dx];
            d = pixel_mix(d, pixel_pack(g, g, g), a);
        }
    }
}

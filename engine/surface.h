// surface.h -- the engine's picture records: the Pixel (0xFFRRGGBB), the Surface that drawing
// writes into (the screen device's framebuffer is one) and a rectangle of its pixels.
#pragma once

#include <cstdint>

// 0xFFRRGGBB; in memory the bytes blue, green, red, 0xFF.
using Pixel = uint32_t;

// Pixels to draw on: width x height, top row first, pixel (x, y) at y * width + x. The screen
// device's framebuffer is one; tests and benchmarks draw on their own.
struct Surface {
    Pixel* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// A rectangle of a surface's pixels; 0 x 0 is none.
struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

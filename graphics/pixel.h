// pixel.h -- the Pixel (0xFFRRGGBB) and the Surface that drawing writes into, packing and
// blending of Pixels, and decimal text for the screen.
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

// Inline: the picture loops call these once per pixel.
inline Pixel pixel_pack(int32_t red, int32_t green, int32_t blue) {
    return 0xFF000000u | (static_cast<uint32_t>(red) & 0xFFu) << 16 |
           (static_cast<uint32_t>(green) & 0xFFu) << 8 | (static_cast<uint32_t>(blue) & 0xFFu);
}

// Per channel (a * (255 - weight) + b * weight) >> 8; always opaque. Weights add up to 255 but
// the sum is divided by 256, so every mix comes out a shade darker.
inline Pixel pixel_mix(Pixel first, Pixel second, int32_t weight) {
    const int32_t keep = 255 - weight;
    auto channel = [&](int shift) {
        int32_t a = static_cast<int32_t>(first >> shift & 0xFF);
        int32_t b = static_cast<int32_t>(second >> shift & 0xFF);
        return (a * keep + b * weight) >> 8;
    };
    return pixel_pack(channel(16), channel(8), channel(0));
}
// Writes value in decimal (at most 9 bytes with the terminator) into buffer.
void int_to_text(int32_t value, char* buffer);

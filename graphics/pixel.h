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

Pixel pixel_pack(int32_t red, int32_t green, int32_t blue);
// Per channel (a * (255 - weight) + b * weight) >> 8; always opaque.
Pixel pixel_mix(Pixel first, Pixel second, int32_t weight);
// Writes value in decimal (at most 9 bytes with the terminator) into buffer.
void int_to_text(int32_t value, char* buffer);

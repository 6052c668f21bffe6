// pixel.h -- packing and blending of Pixels (the records Pixel, Surface and PixelRect come
// from engine/surface.h), and decimal text for the screen.
#pragma once

#include <cstdint>

#include "engine/surface.h"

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

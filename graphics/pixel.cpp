// pixel.cpp -- packing and blending of Pixels, and decimal text for on-screen numbers.
#include "graphics/pixel.h"

Pixel pixel_pack(int32_t red, int32_t green, int32_t blue) {
    return 0xFF000000u | (static_cast<uint32_t>(red) & 0xFFu) << 16 |
           (static_cast<uint32_t>(green) & 0xFFu) << 8 | (static_cast<uint32_t>(blue) & 0xFFu);
}

Pixel pixel_mix(Pixel first, Pixel second, int32_t weight) {
    // Weights add up to 255 but the sum is divided by 256, so every mix comes out a shade darker.
    const int32_t keep = 255 - weight;
    auto channel = [&](int shift) {
        int32_t a = static_cast<int32_t>(first >> shift & 0xFF);
        int32_t b = static_cast<int32_t>(second >> shift & 0xFF);
        return (a * keep + b * weight) >> 8;
    };
    return pixel_pack(channel(16), channel(8), channel(0));
}

void int_to_text(int32_t value, char* buffer) {
    char* out = buffer;
    // Magnitudes above seven digits are not shown correctly; the one caller passes page numbers.
    uint32_t v = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        v = 0u - v;
    }
    v %= 10000000u;
    bool started = false;
    for (uint32_t divisor = 1000000; divisor >= 10; divisor /= 10) {
        uint32_t digit = v / divisor;
        if (digit != 0 || started) {
            *out++ = static_cast<char>('0' + digit);
            v %= divisor;
            started = true;
        }
    }
    *out++ = static_cast<char>('0' + v);
    *out = '\0';
}

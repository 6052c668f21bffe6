// pixel.cpp -- decimal text for on-screen numbers (packing and blending are inline in pixel.h).
#include "graphics/pixel.h"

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

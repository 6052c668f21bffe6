// pixel.h -- packing and blending of Pixels (0xFFRRGGBB) and decimal text for the screen.
#pragma once

#include <cstdint>

#include "engine/screen.h"

Pixel pixel_pack(int32_t red, int32_t green, int32_t blue);
// Per channel (a * (255 - weight) + b * weight) >> 8; always opaque.
Pixel pixel_mix(Pixel first, Pixel second, int32_t weight);
// Writes value in decimal (at most 9 bytes with the terminator) into buffer.
void int_to_text(int32_t value, char* buffer);

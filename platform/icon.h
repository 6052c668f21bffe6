// icon.h -- the program's icon, drawn in code: a gold T on a night-blue disc, the album's colours.
// The Linux window takes the pixels; the Windows build carries the same pixels as its icon
// resource (platform/win32/tinvale.ico, written by tools/make-icon and checked by the tests).
#pragma once

#include <cstdint>
#include <string>

constexpr int ICON_SIZE = 32;

// ICON_SIZE x ICON_SIZE pixels, top row first, each 0xAARRGGBB; outside the disc fully clear.
void icon_pixels(uint32_t argb[ICON_SIZE * ICON_SIZE]);
// The same picture at size x size pixels (the desktop's icon sizes, 16 to 256): each pixel takes
// the colour of the drawing at its centre, so ICON_SIZE gives icon_pixels exactly.
void icon_pixels_sized(int size, uint32_t* argb);

// The icon at size x size as a PNG file with alpha (the installed icons); empty for size < 1.
std::string icon_png(int size);

// The icon as a Windows icon file: one 32 x 32 image of 32 bits with its transparency mask.
std::string icon_ico();
// Any ICON_SIZE x ICON_SIZE picture (0xAARRGGBB, top row first) as such a file: a fully clear
// pixel is set in the mask.
std::string icon_ico_from(const uint32_t argb[ICON_SIZE * ICON_SIZE]);

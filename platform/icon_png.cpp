// icon_png.cpp -- the program's icon as PNG files, for the desktop's icon folders. Kept apart from
// icon.cpp, which the window module carries and which needs no encoder.
#include <vector>

#include "platform/files.h"
#include "platform/icon.h"

std::string icon_png(int size) {
    if (size < 1) return std::string();
    std::vector<uint32_t> argb(static_cast<size_t>(size) * size);
    icon_pixels_sized(size, argb.data());
    std::vector<uint8_t> rgba;
    rgba.reserve(argb.size() * 4);
    for (uint32_t p : argb) {
        for (int shift : {16, 8, 0, 24}) rgba.push_back(static_cast<uint8_t>(p >> shift));
    }
    std::string png;
    if (!png_encode(rgba.data(), size, size, 4, &png)) return std::string();
    return png;
}

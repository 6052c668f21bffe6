// icon.cpp -- the program's icon pixels and their Windows icon file.
#include "platform/icon.h"

namespace {

void put_le(std::string* out, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out->push_back(static_cast<char>(v >> (8 * k)));
}

}  // namespace

void icon_pixels(uint32_t argb[ICON_SIZE * ICON_SIZE]) {
    constexpr int size = ICON_SIZE;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int dx = 2 * x + 1 - size, dy = 2 * y + 1 - size;  // twice the offset from the centre
            const bool disc = dx * dx + dy * dy <= (size - 2) * (size - 2);
            const bool bar = y >= 7 && y <= 11 && x >= 7 && x <= 24;
            const bool stem = y >= 7 && y <= 25 && x >= 14 && x <= 17;
            argb[y * size + x] = !disc ? 0x00000000u : (bar || stem) ? 0xFFF2D88Au : 0xFF2A2350u;
        }
    }
}

// The file: its header, one directory entry, then the image as a device-independent bitmap of
// twice the height (colour rows, then the mask rows), both bottom row first; a mask bit is set
// where the pixel is clear.
std::string icon_ico() {
    constexpr int size = ICON_SIZE;
    constexpr uint32_t header_bytes = 6 + 16;
    constexpr uint32_t mask_row = (size + 31) / 32 * 4;
    constexpr uint32_t colour_bytes = size * size * 4, mask_bytes = mask_row * size;
    constexpr uint32_t image_bytes = 40 + colour_bytes + mask_bytes;
    uint32_t pixels[size * size];
    icon_pixels(pixels);

    std::string ico;
    put_le(&ico, 0, 2);  // reserved
    put_le(&ico, 1, 2);  // an icon
    put_le(&ico, 1, 2);  // one image
    ico.push_back(static_cast<char>(size));
    ico.push_back(static_cast<char>(size));
    put_le(&ico, 0, 2);  // no palette, reserved
    put_le(&ico, 1, 2);  // planes
    put_le(&ico, 32, 2);  // bits per pixel
    put_le(&ico, image_bytes, 4);
    put_le(&ico, header_bytes, 4);

    put_le(&ico, 40, 4);  // the bitmap header's size
    put_le(&ico, size, 4);
    put_le(&ico, 2 * size, 4);
    put_le(&ico, 1, 2);
    put_le(&ico, 32, 2);
    put_le(&ico, 0, 4);  // no compression
    put_le(&ico, colour_bytes + mask_bytes, 4);
    for (int k = 0; k < 4; ++k) put_le(&ico, 0, 4);  // resolution, palette
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) put_le(&ico, pixels[y * size + x], 4);  // blue, green, red, alpha
    for (int y = size - 1; y >= 0; --y) {
        std::string row(mask_row, '\0');
        for (int x = 0; x < size; ++x)
            if ((pixels[y * size + x] >> 24) == 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        ico += row;
    }
    return ico;
}

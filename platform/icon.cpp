// icon.cpp -- the program's icon pixels at any size and its Windows icon file.
#include "platform/icon.h"

namespace {

void put_le(std::string* out, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out->push_back(static_cast<char>(v >> (8 * k)));
}

}  // namespace

// The drawing lives on a grid of ICON_SIZE units; a pixel of an icon of `size` takes the colour
// at its centre. Coordinates are kept doubled (2 * size * units) so that every test is exact.
void icon_pixels_sized(int size, uint32_t* argb) {
    constexpr int units = ICON_SIZE;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The centre in units, times 2 * size: (2x + 1) * units.
            const long ux = (2L * x + 1) * units, uy = (2L * y + 1) * units, scale = 2L * size;
            const long dx = ux - scale * units / 2, dy = uy - scale * units / 2;  // from the centre
            const long radius = (units - 2) * size;  // (units - 2) / 2 units, times 2 * size
            const bool disc = dx * dx + dy * dy <= radius * radius;
            // A cell [a, b] of units covers centres from a to b + 1 (exclusive), times 2 * size.
            auto within = [scale](long u, int a, int b) { return u >= a * scale && u < (b + 1) * scale; };
            const bool bar = within(uy, 7, 11) && within(ux, 7, 24);
            const bool stem = within(uy, 7, 25) && within(ux, 14, 17);
            argb[y * size + x] = !disc ? 0x00000000u : (bar || stem) ? 0xFFF2D88Au : 0xFF2A2350u;
        }
    }
}

void icon_pixels(uint32_t argb[ICON_SIZE * ICON_SIZE]) { icon_pixels_sized(ICON_SIZE, argb); }

// The file: its header, one directory entry, then the image as a device-independent bitmap of
// twice the height (colour rows, then the mask rows), both bottom row first; a mask bit is set
// where the pixel is clear.
std::string icon_ico() {
    uint32_t pixels[ICON_SIZE * ICON_SIZE];
    icon_pixels(pixels);
    return icon_ico_from(pixels);
}

std::string icon_ico_from(const uint32_t pixels[ICON_SIZE * ICON_SIZE]) {
    constexpr int size = ICON_SIZE;
    constexpr uint32_t header_bytes = 6 + 16;
    constexpr uint32_t mask_row = (size + 31) / 32 * 4;
    constexpr uint32_t colour_bytes = size * size * 4, mask_bytes = mask_row * size;
    constexpr uint32_t image_bytes = 40 + colour_bytes + mask_bytes;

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

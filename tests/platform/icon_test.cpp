// icon_test.cpp -- the program's icon: the Windows icon resource is the picture the Linux window
// shows, and the icon file holds that picture the way Windows reads it (rows bottom first, a
// mask bit for every clear pixel); the desktop's sizes show the same drawing, and their PNG
// files hold those pixels with their alpha.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "platform/icon.h"
#include "tests/support/test_files.h"

namespace {

uint32_t le(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + k])) << (8 * k);
    return v;
}

TEST(Icon, TheWindowsResourceIsTheDrawnIcon) {
    const std::string resource = read_file(TARVIK_SOURCE_DIR "/platform/win32/tinvale.ico");
    EXPECT_TRUE(resource == icon_ico())
        << "platform/win32/tinvale.ico differs from the drawn icon: run make-icon platform/win32/tinvale.ico";
}

TEST(Icon, TheFileHoldsThePixelsBottomRowFirstWithTheirMask) {
    const std::string ico = icon_ico();
    ASSERT_EQ(ico.size(), 22u + 40 + 32 * 32 * 4 + 32 * 4);
    const struct {
        size_t at;
        int bytes;
        uint32_t value;
    } fields[] = {
        {0, 2, 0},   {2, 2, 1},   {4, 2, 1},                     // reserved, an icon, one image
        {6, 1, 32},  {7, 1, 32},  {8, 2, 0},                     // 32 x 32, no palette
        {10, 2, 1},  {12, 2, 32}, {14, 4, 40 + 4096 + 128}, {18, 4, 22},  // planes, bits, bytes, offset
        {22, 4, 40}, {26, 4, 32}, {30, 4, 64}, {34, 2, 1}, {36, 2, 32}, {38, 4, 0},  // twice the height
    };
    for (const auto& f : fields) EXPECT_EQ(le(ico, f.at, f.bytes), f.value) << "at " << f.at;

    // Points of the picture, top row 0: the corners and the edge outside the disc are clear, the
    // T's bar (rows 7 to 11) and stem gold, the rest of the disc night blue.
    const struct {
        int x, y;
        uint32_t argb;
    } points[] = {
        {0, 0, 0x00000000u},   {31, 31, 0x00000000u}, {31, 16, 0x00000000u}, {30, 16, 0xFF2A2350u},
        {10, 9, 0xFFF2D88Au},  {24, 7, 0xFFF2D88Au},  {25, 9, 0xFF2A2350u},  {15, 20, 0xFFF2D88Au},
        {15, 26, 0xFF2A2350u}, {10, 20, 0xFF2A2350u}, {10, 6, 0xFF2A2350u},
    };
    uint32_t pixels[ICON_SIZE * ICON_SIZE];
    icon_pixels(pixels);
    const size_t colours = 22 + 40, mask = colours + 32 * 32 * 4;
    for (const auto& p : points) {
        EXPECT_EQ(pixels[p.y * ICON_SIZE + p.x], p.argb) << p.x << "," << p.y;
        const int row = 31 - p.y;  // the file's rows run bottom first
        EXPECT_EQ(le(ico, colours + (row * 32 + p.x) * 4, 4), p.argb) << p.x << "," << p.y;
        const bool masked = (static_cast<uint8_t>(ico[mask + row * 4 + p.x / 8]) & (0x80 >> (p.x % 8))) != 0;
        EXPECT_EQ(masked, p.argb == 0) << p.x << "," << p.y;
    }
}

uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
           uint32_t(uint8_t(s[at + 3]));
}

// The pixels of an 8-bit RGBA PNG without row filters, as 0xAARRGGBB; empty when it is not one.
std::vector<uint32_t> png_rgba(const std::string& f, int* width, int* height) {
    if (f.substr(0, 8) != std::string("\x89PNG\r\n\x1a\n", 8)) return {};
    std::string idat;
    for (size_t at = 8; at + 12 <= f.size();) {
        const uint32_t len = be32(f, at);
        const std::string type = f.substr(at + 4, 4), data = f.substr(at + 8, len);
        if (type == "IHDR") {
            *width = static_cast<int>(be32(data, 0));
            *height = static_cast<int>(be32(data, 4));
            if (data.substr(8) != std::string("\x08\x06\x00\x00\x00", 5)) return {};
        } else if (type == "IDAT") {
            idat += data;
        }
        at += 12 + len;
    }
    const size_t row = 1 + static_cast<size_t>(*width) * 4;
    std::string raw(row * static_cast<size_t>(*height), '\0');
    uLongf raw_size = raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(idat.data()),
                   idat.size()) != Z_OK ||
        raw_size != raw.size())
        return {};
    std::vector<uint32_t> px;
    for (int y = 0; y < *height; ++y) {
        const uint8_t* r = reinterpret_cast<const uint8_t*>(raw.data() + row * static_cast<size_t>(y));
        if (r[0] != 0) return {};
        for (int x = 0; x < *width; ++x) {
            const uint8_t* p = r + 1 + 4 * x;
            px.push_back((uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        }
    }
    return px;
}

// At every installed size the drawing is the same: points away from every edge, given on the
// 32-pixel grid, keep their colour, and the PNG file holds exactly the drawn pixels.
TEST(Icon, EverySizeShowsTheSameDrawingAndItsPngHoldsIt) {
    const struct {
        int x, y;
        uint32_t argb;
    } points[] = {
        {0, 0, 0x00000000u},  {31, 31, 0x00000000u}, {16, 9, 0xFFF2D88Au}, {15, 18, 0xFFF2D88Au},
        {8, 20, 0xFF2A2350u}, {24, 20, 0xFF2A2350u}, {16, 28, 0xFF2A2350u},
    };
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
        icon_pixels_sized(size, pixels.data());
        for (const auto& p : points) {
            const int x = (2 * p.x + 1) * size / 64, y = (2 * p.y + 1) * size / 64;  // the pixel over the point
            EXPECT_EQ(pixels[y * size + x], p.argb) << p.x << "," << p.y;
        }
        int width = 0, height = 0;
        const std::vector<uint32_t> decoded = png_rgba(icon_png(size), &width, &height);
        EXPECT_EQ(width, size);
        EXPECT_EQ(height, size);
        EXPECT_TRUE(decoded == pixels);
    }
    EXPECT_TRUE(icon_png(0).empty());
}

}  // namespace

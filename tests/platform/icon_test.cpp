// icon_test.cpp -- the program's icon: the Windows icon resource is the picture the Linux window
// shows, and the icon file holds that picture the way Windows reads it (rows bottom first, a
// mask bit for every clear pixel).
#include <gtest/gtest.h>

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

}  // namespace

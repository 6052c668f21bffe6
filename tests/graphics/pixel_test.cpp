// pixel_test.cpp -- packing, blending and decimal text on their known values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graphics/pixel.h"

namespace {

TEST(Pixel, PackUsesLowBytesOnly) {
    struct Case {
        int32_t r, g, b;
        Pixel want;
    };
    // Channels keep their low 8 bits and are not clamped: 300 is 0x12C and gives 0x2C, -1 gives
    // 0xFF, 256 gives 0. Red sits in bits 16 to 23, blue in the lowest byte.
    const Case cases[] = {{300, 0, -1, 0xFF2C00FFu}, {0, 0, 0, 0xFF000000u}, {255, 128, 1, 0xFFFF8001u},
                          {256, 511, -256, 0xFF00FF00u}};
    for (const Case& c : cases) EXPECT_EQ(pixel_pack(c.r, c.g, c.b), c.want) << c.r << " " << c.g << " " << c.b;
}

TEST(Pixel, MixDividesBy256AndIsOpaque) {
    struct Case {
        Pixel first, second;
        int32_t weight;
        Pixel want;
    };
    // The two weights add up to 255 but the sum is shifted by 8, so 0x80 mixed with itself gives
    // 128 x 255 >> 8 = 127, and full white gives 254. Inputs with zero alpha still expect 0xFF.
    const Case cases[] = {
        {0xFF000000u, 0xFFFFFFFFu, 255, 0xFFFEFEFEu}, {0xFFFFFFFFu, 0xFF000000u, 0, 0xFFFEFEFEu},
        {0xFF808080u, 0xFF808080u, 0, 0xFF7F7F7Fu},   {0xFF808080u, 0xFF808080u, 77, 0xFF7F7F7Fu},
        {0xFF808080u, 0xFF808080u, 255, 0xFF7F7F7Fu}, {0xFF000000u, 0xFFFFFFFFu, 128, 0xFF7F7F7Fu},
        {0x00FFFFFFu, 0x00000000u, 0, 0xFFFEFEFEu},   {0xFF000000u, 0xFF000000u, 200, 0xFF000000u},
        // Channels separately: (10 x 155 + 200 x 100) >> 8 = 84, (20 x 155) >> 8 = 12, (30 x 155 + 255 x 100) >> 8 = 117.
        {0xFF0A141Eu, 0xFFC800FFu, 100, 0xFF540C75u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixel_mix(c.first, c.second, c.weight), c.want)
            << std::hex << c.first << " " << c.second << " " << std::dec << c.weight;
}

TEST(Pixel, IntToTextKeepsInnerZeros) {
    struct Case {
        int32_t value;
        const char* text;
    };
    const Case cases[] = {{0, "0"}, {-5, "-5"}, {1005, "1005"}, {-120, "-120"}, {9999999, "9999999"},
                          {1000000, "1000000"}, {10, "10"}, {-9999999, "-9999999"}};
    for (const Case& c : cases) {
        char buf[12];
        // The fill makes a stray write visible, since a digit, sign or terminator would replace an
        // 'x'.
        std::memset(buf, 'x', sizeof buf);
        int_to_text(c.value, buf);
        EXPECT_STREQ(buf, c.text);
        // The longest text, -9999999, has its terminator at index 8, so this reads index 9, still
        // inside the 12 bytes.
        EXPECT_EQ(buf[std::strlen(c.text) + 1], 'x') << "wrote past the terminator for " << c.value;
    }
}

}  // namespace

// blit_test.cpp -- the scaled blit of a colour picture and the grey picture blended through an
// alpha picture: the pixels they give, their fixed-point steps, clipping and missing pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/blit.h"
#include "graphics/pixel.h"
#include "tests/support/test_pictures.h"

namespace {

TEST(Blit, ScaledBlitCopiesOrRepeatsSourcePixels) {
    struct Case {
        int32_t src_w, src_h, divide_x, divide_y;
    } cases[] = {{640, 480, 1, 1}, {320, 240, 2, 2}, {640, 240, 1, 2}, {160, 480, 4, 1}};
    for (const Case& c : cases) {
        TestSurface screen(640, 480);
        TestColourImage img(c.src_w, c.src_h);
        blit_scaled(screen.surface(), 0, 0, 640, 480, &img.image);
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x)
                ASSERT_EQ(screen.at(x, y), img.expected(x / c.divide_x, y / c.divide_y))
                    << c.src_w << "x" << c.src_h << " at " << x << "," << y;
    }
}

TEST(Blit, ScaledBlitTruncatesFixedPointSteps) {
    // 3 source columns onto 7: step 3 * 16384 / 7 = 7021, columns (j * 7021) >> 14.
    TestSurface screen(7, 2);
    TestColourImage img(3, 1);
    blit_scaled(screen.surface(), 0, 0, 7, 2, &img.image);
    const int32_t expected_columns[7] = {0, 0, 0, 1, 1, 2, 2};
    for (int32_t j = 0; j < 7; ++j) {
        EXPECT_EQ(screen.at(j, 0), img.expected(expected_columns[j], 0)) << j;
        EXPECT_EQ(screen.at(j, 1), img.expected(expected_columns[j], 0)) << j;
    }
}

TEST(Blit, ScaledBlitRejectsMissingPicturesAndOffScreenCorners) {
    TestSurface screen(16, 16, 0xFF123456u);
    TestColourImage img(4, 4);
    Image no_pixels{4, 4, nullptr};
    blit_scaled(screen.surface(), 0, 0, 16, 16, nullptr);
    blit_scaled(screen.surface(), 0, 0, 16, 16, &no_pixels);
    blit_scaled(screen.surface(), -1, 0, 16, 16, &img.image);
    blit_scaled(screen.surface(), 0, 16, 16, 16, &img.image);
    blit_scaled(screen.surface(), 16, 0, 16, 16, &img.image);
    blit_scaled(screen.surface(), 0, 0, 0, 16, &img.image);
    for (Pixel p : screen.pixels) ASSERT_EQ(p, 0xFF123456u);

    // A rectangle reaching past the framebuffer is clipped at its edges.
    blit_scaled(screen.surface(), 8, 8, 16, 16, &img.image);
    EXPECT_EQ(screen.at(8, 8), img.expected(0, 0));
    EXPECT_EQ(screen.at(15, 15), img.expected(1, 1));
    EXPECT_EQ(screen.at(7, 7), 0xFF123456u);
}

TEST(Blit, GreyAlphaWeightsTheGrey) {
    const Pixel old = pixel_pack(100, 150, 200);
    struct Case {
        uint8_t alpha, grey;
        Pixel expected;
    } cases[] = {
        {0, 90, old},                                     // transparent: untouched
        {255, 90, pixel_pack(89, 89, 89)},                 // opaque: grey minus one
        {255, 0, pixel_pack(0, 0, 0)},                     // 0 stays 0
        {128, 90, pixel_mix(old, pixel_pack(90, 90, 90), 128)},
    };
    for (const Case& c : cases) {
        TestSurface screen(8, 4, old);
        TestGreyImage colour(8, 4, c.grey), alpha(8, 4, c.alpha);
        blit_grey_alpha(screen.surface(), 0, 0, &colour.image, &alpha.image);
        for (Pixel p : screen.pixels) ASSERT_EQ(p, c.expected) << int(c.alpha) << " " << int(c.grey);
    }
}

TEST(Blit, GreyAlphaClipsAtTheFramebufferAndNeedsBothImages) {
    const Pixel old = 0xFF808080u;
    TestGreyImage colour(20, 12, 10), alpha(20, 12, 255);
    {
        TestSurface screen(8, 5, old);  // smaller than the grey picture
        blit_grey_alpha(screen.surface(), 0, 0, &colour.image, &alpha.image);
        for (Pixel p : screen.pixels) ASSERT_EQ(p, pixel_pack(9, 9, 9));
    }
    {
        TestSurface screen(8, 5, old);
        blit_grey_alpha(screen.surface(), 0, 0, &colour.image, nullptr);
        Image no_pixels{20, 12, nullptr};
        blit_grey_alpha(screen.surface(), 0, 0, &colour.image, &no_pixels);
        blit_grey_alpha(screen.surface(), 0, 0, nullptr, &alpha.image);
        for (Pixel p : screen.pixels) ASSERT_EQ(p, old);
    }
    {
        // An alpha image smaller than the colour image: bytes beyond it count as transparent.
        TestSurface screen(20, 12, old);
        TestGreyImage small_alpha(20, 3, 255);
        blit_grey_alpha(screen.surface(), 0, 0, &colour.image, &small_alpha.image);
        EXPECT_EQ(screen.at(19, 2), pixel_pack(9, 9, 9));
        EXPECT_EQ(screen.at(0, 3), old);
    }
}

// Placed anywhere, the grey picture gives what the rule says pixel by pixel: colour pixel k (row
// r, column c) with alpha byte k over surface pixel (x + c, y + r); columns off the surface
// passed over; the first column on the surface whose k lies past the alpha bytes ends it all.
TEST(Blit, GreyAlphaAtAnyPlaceFollowsThePixelRule) {
    const struct {
        int32_t x, y;
        int32_t alpha_rows;  // of the colour image's 9
    } cases[] = {{0, 0, 9},  {3, 2, 9},   {-4, -3, 9}, {10, 0, 9}, {-12, 1, 9}, {-13, 0, 9},
                 {2, 5, 9},  {0, 0, 4},   {-5, 2, 4},  {5, -2, 4}, {20, 0, 4},  {-13, 0, 4}, {0, 0, 0}};
    const int32_t cw = 13, ch = 9;
    std::vector<uint8_t> grey(cw * ch), alpha_bytes(cw * ch);
    for (int32_t k = 0; k < cw * ch; ++k) {
        grey[k] = uint8_t(k * 37);
        alpha_bytes[k] = uint8_t(k % 5 == 0 ? 0 : k * 53);
    }
    const Image colour{cw, ch, grey.data()};
    for (auto c : cases) {
        const Image alpha{cw, c.alpha_rows, alpha_bytes.data()};
        TestSurface screen(16, 10, 0xFF336699u);
        std::vector<Pixel> want = screen.pixels;
        bool ended = false;
        for (int32_t r = 0; r < ch && !ended; ++r)
            for (int32_t col = 0; col < cw && !ended; ++col) {
                const int32_t dx = c.x + col, dy = c.y + r;
                if (dx < 0 || dx >= 16 || dy < 0 || dy >= 10) continue;
                const int32_t k = r * cw + col;
                if (k >= cw * c.alpha_rows) {
                    ended = true;
                    break;
                }
                if (alpha_bytes[k] == 0) continue;
                Pixel& p = want[dy * 16 + dx];
                p = pixel_mix(p, pixel_pack(grey[k], grey[k], grey[k]), alpha_bytes[k]);
            }
        blit_grey_alpha(screen.surface(), c.x, c.y, &colour, &alpha);
        EXPECT_EQ(screen.pixels, want) << c.x << ", " << c.y << " with " << c.alpha_rows << " alpha rows";
    }
}

}  // namespace

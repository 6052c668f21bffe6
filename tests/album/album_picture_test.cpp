// album_picture_test.cpp -- the scaled background blit, the foreground composite and the layers
// that frame_redraw draws for each kind of page.
#include <gtest/gtest.h>

#include "album_fixture.h"
#include "graphics/pixel.h"

namespace {

// A colour-form picture whose pixel (x, y) is (x, y, x ^ y) in the low bytes.
struct TestColourImage {
    std::vector<uint8_t> bytes;
    Image image{};
    TestColourImage(int32_t w, int32_t h) : bytes(static_cast<size_t>(w) * h * 3) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = &bytes[(static_cast<size_t>(y) * w + x) * 3];
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y);
            }
        image = Image{w, h, bytes.data()};
    }
    Pixel expected(int32_t x, int32_t y) const { return pixel_pack(x & 255, y & 255, (x ^ y) & 255); }
};

struct TestGreyImage {
    std::vector<uint8_t> bytes;
    Image image{};
    TestGreyImage(int32_t w, int32_t h, uint8_t value) : bytes(static_cast<size_t>(w) * h, value) {
        image = Image{w, h, bytes.data()};
    }
};

TEST(AlbumPicture, ScaledBlitCopiesOrRepeatsSourcePixels) {
    struct Case {
        int32_t src_w, src_h, divide_x, divide_y;
    } cases[] = {{640, 480, 1, 1}, {320, 240, 2, 2}, {640, 240, 1, 2}, {160, 480, 4, 1}};
    for (const Case& c : cases) {
        TestSurface screen(640, 480);
        TestColourImage img(c.src_w, c.src_h);
        image_blit_scaled(screen.surface(), 0, 0, 640, 480, &img.image);
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x)
                ASSERT_EQ(screen.at(x, y), img.expected(x / c.divide_x, y / c.divide_y))
                    << c.src_w << "x" << c.src_h << " at " << x << "," << y;
    }
}

TEST(AlbumPicture, ScaledBlitTruncatesFixedPointSteps) {
    // 3 source columns onto 7: step 3 * 16384 / 7 = 7021, columns (j * 7021) >> 14.
    TestSurface screen(7, 2);
    TestColourImage img(3, 1);
    image_blit_scaled(screen.surface(), 0, 0, 7, 2, &img.image);
    const int32_t expected_columns[7] = {0, 0, 0, 1, 1, 2, 2};
    for (int32_t j = 0; j < 7; ++j) {
        EXPECT_EQ(screen.at(j, 0), img.expected(expected_columns[j], 0)) << j;
        EXPECT_EQ(screen.at(j, 1), img.expected(expected_columns[j], 0)) << j;
    }
}

TEST(AlbumPicture, ScaledBlitRejectsMissingPicturesAndOffScreenCorners) {
    TestSurface screen(16, 16, 0xFF123456u);
    TestColourImage img(4, 4);
    Image no_pixels{4, 4, nullptr};
    image_blit_scaled(screen.surface(), 0, 0, 16, 16, nullptr);
    image_blit_scaled(screen.surface(), 0, 0, 16, 16, &no_pixels);
    image_blit_scaled(screen.surface(), -1, 0, 16, 16, &img.image);
    image_blit_scaled(screen.surface(), 0, 16, 16, 16, &img.image);
    image_blit_scaled(screen.surface(), 16, 0, 16, 16, &img.image);
    image_blit_scaled(screen.surface(), 0, 0, 0, 16, &img.image);
    for (Pixel p : screen.pixels) ASSERT_EQ(p, 0xFF123456u);

    // A rectangle reaching past the framebuffer is clipped at its edges.
    image_blit_scaled(screen.surface(), 8, 8, 16, 16, &img.image);
    EXPECT_EQ(screen.at(8, 8), img.expected(0, 0));
    EXPECT_EQ(screen.at(15, 15), img.expected(1, 1));
    EXPECT_EQ(screen.at(7, 7), 0xFF123456u);
}

TEST(AlbumPicture, CompositeWeightsTheForegroundGrey) {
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
        foreground_composite(screen.surface(), 0, 0, &colour.image, &alpha.image);
        for (Pixel p : screen.pixels) ASSERT_EQ(p, c.expected) << int(c.alpha) << " " << int(c.grey);
    }
}

TEST(AlbumPicture, CompositeClipsAtTheFramebufferAndNeedsBothImages) {
    const Pixel old = 0xFF808080u;
    TestGreyImage colour(20, 12, 10), alpha(20, 12, 255);
    {
        TestSurface screen(8, 5, old);  // smaller than the foreground
        foreground_composite(screen.surface(), 0, 0, &colour.image, &alpha.image);
        for (Pixel p : screen.pixels) ASSERT_EQ(p, pixel_pack(9, 9, 9));
    }
    {
        TestSurface screen(8, 5, old);
        foreground_composite(screen.surface(), 0, 0, &colour.image, nullptr);
        Image no_pixels{20, 12, nullptr};
        foreground_composite(screen.surface(), 0, 0, &colour.image, &no_pixels);
        foreground_composite(screen.surface(), 0, 0, nullptr, &alpha.image);
        for (Pixel p : screen.pixels) ASSERT_EQ(p, old);
    }
    {
        // An alpha image smaller than the colour image: bytes beyond it count as transparent.
        TestSurface screen(20, 12, old);
        TestGreyImage small_alpha(20, 3, 255);
        foreground_composite(screen.surface(), 0, 0, &colour.image, &small_alpha.image);
        EXPECT_EQ(screen.at(19, 2), pixel_pack(9, 9, 9));
        EXPECT_EQ(screen.at(0, 3), old);
    }
}

// Placed anywhere, the foreground gives what the rule says pixel by pixel: colour pixel k (row
// r, column c) with alpha byte k over surface pixel (x + c, y + r); columns off the surface
// passed over; the first column on the surface whose k lies past the alpha bytes ends it all.
TEST(AlbumPicture, CompositeAtAnyPlaceFollowsThePixelRule) {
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
        foreground_composite(screen.surface(), c.x, c.y, &colour, &alpha);
        EXPECT_EQ(screen.pixels, want) << c.x << ", " << c.y << " with " << c.alpha_rows << " alpha rows";
    }
}

class AlbumRedraw : public ::testing::Test {
  protected:
    TestFont font{8, 12, 22};
    TestAlbumState state;
    TestSurface screen{640, 480, 0xFF000000u};
    TestColourImage background{320, 240};
    TestGreyImage fg_colour{640, 480, 200};
    std::vector<uint8_t> alpha_bytes = std::vector<uint8_t>(640 * 480, 0);
    Image fg_alpha{640, 480, alpha_bytes.data()};
    void SetUp() override {
        g_pictures.background = &background.image;
        g_pictures.fg_colour = &fg_colour.image;
        g_pictures.fg_alpha = &fg_alpha;
        g_text_page.even_line_colour = g_text_page.odd_line_colour = pixel_pack(255, 0, 0);
        state.set_text("a");
        text_layout(g_text_page.text, TEXT_WRAP);
        // An opaque foreground square over the left half of the text column's first glyph.
        for (int y = 0; y < 22; ++y)
            for (int x = 200; x < 204; ++x) alpha_bytes[y * 640 + x] = 255;
    }
};

TEST_F(AlbumRedraw, SongPageDrawsBackgroundTextThenForeground) {
    g_text_page.number = 3;
    frame_redraw(screen.surface());
    EXPECT_EQ(screen.at(10, 300), background.expected(5, 150));
    EXPECT_EQ(screen.at(202, 5), pixel_pack(199, 199, 199)) << "foreground over the text";
    EXPECT_EQ(screen.at(206, 5), pixel_mix(background.expected(103, 2), g_text_page.even_line_colour, 255));
}

TEST_F(AlbumRedraw, TitlePageDrawsNoText) {
    g_text_page.number = PAGE_TITLE;
    frame_redraw(screen.surface());
    EXPECT_EQ(screen.at(206, 5), background.expected(103, 2));
    EXPECT_EQ(screen.at(202, 5), pixel_pack(199, 199, 199));
}

TEST_F(AlbumRedraw, OtherPagesDrawNothing) {
    for (int32_t page : {-1, 10, 50}) {
        g_text_page.number = page;
        frame_redraw(screen.surface());
        for (Pixel p : screen.pixels) ASSERT_EQ(p, 0xFF000000u) << page;
    }
}

TEST_F(AlbumRedraw, MissingBackgroundKeepsThePreviousPicture) {
    g_pictures.background = nullptr;
    g_text_page.number = PAGE_TITLE;
    frame_redraw(screen.surface());
    EXPECT_EQ(screen.at(10, 300), 0xFF000000u);
    EXPECT_EQ(screen.at(202, 5), pixel_pack(199, 199, 199));
}

}  // namespace

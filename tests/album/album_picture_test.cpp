// album_picture_test.cpp -- the page's picture: the layers that frame_redraw draws for each kind
// of page (background, song text, foreground) and a missing background.
#include <gtest/gtest.h>

#include "album_fixture.h"
#include "graphics/pixel.h"

namespace {

// Redraws a small page into a memory surface and samples single pixels to tell which layers
// reached them. Setup lays out one red glyph and makes the foreground opaque over its left half
// only, so neighbouring pixels show text covered and text bare. Each test then picks a page
// number, which decides the layers.
class AlbumRedraw : public ::testing::Test {
  protected:
    TestFont font{8, 12, 22};
    TestAlbumState state;
    TestSurface screen{640, 480, 0xFF000000u};
    TestColourImage background{320, 240};
    TestGreyImage fg_colour{640, 480, 200};
    std::vector<uint8_t> alpha_bytes = std::vector<uint8_t>(640 * 480, 0);
    // Points into alpha_bytes, so that vector must be declared first and never resized.
    Image fg_alpha{640, 480, alpha_bytes.data()};
    void SetUp() override {
        g_pictures.background = &background.image;
        g_pictures.fg_colour = &fg_colour.image;
        g_pictures.fg_alpha = &fg_alpha;
        g_text_page.even_line_colour = g_text_page.odd_line_colour = pixel_pack(255, 0, 0);
        state.set_text("a");
        // Needs the font and the text already in place, since it measures glyphs.
        text_layout(g_text_page.text, TEXT_WRAP);
        // An opaque foreground square over the left half of the text column's first glyph.
        for (int y = 0; y < 22; ++y)
            for (int x = 200; x < 204; ++x) alpha_bytes[y * 640 + x] = 255;
    }
};

TEST_F(AlbumRedraw, SongPageDrawsBackgroundTextThenForeground) {
    g_text_page.number = 3;
    frame_redraw(screen.surface());
    // The 320x240 background is doubled, so screen (10, 300) shows its pixel (5, 150).
    EXPECT_EQ(screen.at(10, 300), background.expected(5, 150));
    // Weight 255 falls just short of full: 200 * 255 / 256 gives 199.
    EXPECT_EQ(screen.at(202, 5), pixel_pack(199, 199, 199)) << "foreground over the text";
    EXPECT_EQ(screen.at(206, 5), pixel_mix(background.expected(103, 2), g_text_page.even_line_colour, 255));
}

TEST_F(AlbumRedraw, TitlePageDrawsNoText) {
    g_text_page.number = PAGE_TITLE;
    frame_redraw(screen.surface());
    // The glyph is still laid out here, so bare background shows that the page number suppresses
    // it.
    EXPECT_EQ(screen.at(206, 5), background.expected(103, 2));
    EXPECT_EQ(screen.at(202, 5), pixel_pack(199, 199, 199));
}

TEST_F(AlbumRedraw, OtherPagesDrawNothing) {
    // 10 is the first number past song pages 0 to 9.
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

// album_page_test.cpp -- show_page: each song page's text file and line colours, the title page
// leaving the text block alone, and the scroll back to the top.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "album_fixture.h"
#include "graphics/pixel.h"
#include "tests/support/test_files.h"

namespace {

TEST(AlbumPage, EachPageLoadsItsTextWithItsColours) {
    const struct {
        int32_t page;
        const char* text;
        int32_t odd, even;
    } table[] = {
        {0, "txt_velmor", 0, 0},     {1, "txt_tiskel", 220, 255}, {2, "txt_dornavi", 40, 0},
        {3, "txt_pelun", 40, 0},     {4, "txt_grimvat", 40, 0},   {5, "txt_solvin", 40, 0},
        {6, "txt_brakko", 40, 0},    {7, "txt_ellyra", 40, 0},    {8, "txt_fennok", 40, 0},
        {9, "txt_marduin", 40, 0},
    };
    TempDir dir;
    std::filesystem::create_directory("data");
    for (const auto& row : table) write_file("data/" + std::string(row.text) + ".txt", row.text);
    {
        TestFont font;
        TestAlbumState state;
        TestScreen screen(640, 480);
        for (const auto& row : table) {
            g_text_page.scroll = 459;
            show_page(row.page);
            EXPECT_EQ(g_text_page.number, row.page);
            EXPECT_STREQ(g_text_page.text, row.text) << row.page;
            EXPECT_EQ(g_text_page.odd_line_colour, pixel_pack(row.odd, row.odd, row.odd)) << row.page;
            EXPECT_EQ(g_text_page.even_line_colour, pixel_pack(row.even, row.even, row.even)) << row.page;
            EXPECT_EQ(g_text_page.scroll, 0);
            EXPECT_EQ(g_text_page.line_count, 1);
        }
        // The title page keeps the last text and uses the dark pair.
        show_page(PAGE_TITLE);
        EXPECT_EQ(g_text_page.number, PAGE_TITLE);
        EXPECT_STREQ(g_text_page.text, "txt_marduin");
        EXPECT_EQ(g_text_page.odd_line_colour, pixel_pack(40, 40, 40));
        EXPECT_EQ(g_text_page.even_line_colour, pixel_pack(0, 0, 0));
        // A page whose text cannot be read lays out the previous text again.
        std::filesystem::remove("data/txt_pelun.txt");
        show_page(3);
        EXPECT_STREQ(g_text_page.text, "txt_marduin");
        EXPECT_EQ(g_overlay.frames, 0);
    }
}

}  // namespace

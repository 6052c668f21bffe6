// album_text_test.cpp -- the song-text layout, drawing of lines and page number, and scrolling.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "album_fixture.h"
#include "graphics/pixel.h"

namespace {

using Lines = std::vector<std::pair<int32_t, int32_t>>;  // (start, length) per line

// Lays out s and copies the result out of the global g_text_page, because the next text_layout
// call overwrites that table. Only the first line_count entries belong to the current text. The
// returned pairs are byte offsets and byte counts, not pixels.
Lines layout(const std::string& s, int32_t wrap = TEXT_WRAP) {
    text_layout(s.c_str(), wrap);
    Lines out;
    for (int32_t i = 0; i < g_text_page.line_count; ++i) out.emplace_back(g_text_page.line_start[i], g_text_page.line_length[i]);
    return out;
}

// Letters 8 pixels wide (advance 10), space cell 12 (advance 8).
class TextLayout : public ::testing::Test {
  protected:
    // gtest constructs a new fixture object for each test, so each one begins with a newly built
    // font although some tests then edit the widths in g_font.
    TestFont font{8, 12, 22};
};

TEST_F(TextLayout, AdvancesFollowTheGlyphsWithSpacing) {
    g_font.glyph_width['.'] = 3;
    g_font.glyph_width['z'] = 0;
    // The spacing of 2 belongs to glyphs that have a width: 8 + 2 = 10 for 'a', but 'z', set to
    // width 0 above, advances by 0 and not by 2. Byte 0x85 counts as three full stops, 3 * (3 + 2)
    // = 15.
    EXPECT_EQ(text_advance('a'), 10);
    EXPECT_EQ(text_advance(' '), 8);
    EXPECT_EQ(text_advance(0x85), 3 * (3 + 2));
    for (uint8_t c : {uint8_t('^'), uint8_t('\r'), uint8_t('\n'), uint8_t('\t'), uint8_t('z')})
        EXPECT_EQ(text_advance(c), 0) << int(c);
}

// With advances of 10 and 8, a wrap of 400 holds 40 letters. In "cut at the last space" 30
// letters, a space and 9 letters reach 398, so the first 'c' would make 408; the line goes back to
// the space at byte 30 and the next starts at 31. A line feed right after a carriage return ends
// no second line: it becomes the first, zero-width byte of the next one, which is why "ab\r\ncd"
// gives {3, 3} and a line of 40 letters can count 41 bytes.
TEST_F(TextLayout, CasesOfTheLineTable) {
    const std::string a30(30, 'a'), b9(9, 'b');
    struct Case {
        const char* name;
        std::string text;
        Lines lines;
    } cases[] = {
        {"empty", "", {{0, 0}}},
        {"carriage return and line feed", "ab\r\ncd", {{0, 2}, {3, 3}}},
        {"ends in CR LF: last line is the line feed", "ab\r\n", {{0, 2}, {3, 1}}},
        {"lone carriage return", "ab\rcd", {{0, 2}, {3, 2}}},
        {"a line feed alone ends a line", "ab\ncd", {{0, 2}, {3, 2}}},
        {"line feeds alone, an empty line between", "ab\n\ncd\n", {{0, 2}, {3, 0}, {4, 2}, {7, 0}}},
        {"CR LF and lone line feeds mixed", "ab\r\ncd\nef", {{0, 2}, {3, 3}, {7, 2}}},
        {"exactly the wrap width fits", std::string(40, 'a'), {{0, 40}}},
        {"cut at the last space", a30 + " " + b9 + "cc", {{0, 30}, {31, 11}}},
        {"the byte that overflows is a space", a30 + " " + b9 + " dd", {{0, 40}, {41, 2}}},
        {"a word wider than the column breaks where it stops fitting", std::string(100, 'a'),
         {{0, 40}, {40, 40}, {80, 20}}},
        {"long word after a short one", "ab " + std::string(50, 'a'), {{0, 2}, {3, 40}, {43, 10}}},
        {"a wide word after a line feed breaks on the line where it starts", "ab\r\n" + std::string(50, 'a'),
         {{0, 2}, {3, 41}, {44, 10}}},
        {"and after a space that opens a line", a30 + " " + b9 + "  " + std::string(50, 'a'),
         {{0, 40}, {41, 40}, {81, 11}}},
    };
    for (const Case& c : cases) EXPECT_EQ(layout(c.text), c.lines) << c.name;
    EXPECT_EQ(g_text_page.wrap, TEXT_WRAP);
}

TEST_F(TextLayout, StopsAtTheLineTableSize) {
    // Each carriage return ends an empty line, so line n starts at byte n, and the text asks for
    // 500 lines more than the table can take. The last entry must be an ordinary empty line, not
    // one that gathers up the rest.
    std::string many(TEXT_MAX_LINES + 500, '\r');
    text_layout(many.c_str(), TEXT_WRAP);
    EXPECT_EQ(g_text_page.line_count, TEXT_MAX_LINES);
    EXPECT_EQ(g_text_page.line_start[TEXT_MAX_LINES - 1], TEXT_MAX_LINES - 1);
    EXPECT_EQ(g_text_page.line_length[TEXT_MAX_LINES - 1], 0);
}

// Any text: the layout ends, lines follow each other, each shows at most the wrap width, and a
// byte between two lines is a space, carriage return or line feed.
TEST_F(TextLayout, RandomTextsAlwaysFitTheColumn) {
    // The constant seed gives the same texts on each run, so a round number in a failure message
    // can be reproduced.
    std::mt19937 rng(5);
    const char alphabet[] = "aaaaaaabcd  \r\n^\x85\x01";
    g_font.glyph_width['b'] = 40;
    // 'd' now advances by 102, still below the narrow wrap of 120. The width check further down
    // needs this, since a single byte wider than the column could not fit on any line.
    g_font.glyph_width['d'] = 100;
    for (int round = 0; round < 300; ++round) {
        std::string s;
        const int len = rng() % 600;
        // The - 1 leaves out the literal's terminating NUL; a NUL inside s would end the layout
        // early, as it gets the text through c_str().
        for (int k = 0; k < len; ++k) s += alphabet[rng() % (sizeof alphabet - 1)];
        const int32_t wrap = round % 3 == 0 ? 120 : TEXT_WRAP;
        Lines lines = layout(s, wrap);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].first, 0);
        for (size_t n = 0; n < lines.size(); ++n) {
            auto [start, length] = lines[n];
            int32_t width = 0;
            for (int32_t k = start; k < start + length; ++k) {
                EXPECT_NE(s[k], '\r') << "round " << round << " line " << n;
                // The cast matters for 0x85, which is negative where char is signed.
                width += text_advance(static_cast<uint8_t>(s[k]));
            }
            EXPECT_LE(width, wrap) << "round " << round << " line " << n;
            const int32_t end = start + length;
            if (n + 1 < lines.size()) {
                const int32_t next = lines[n + 1].first;
                // Either the line broke inside a word and no byte is lost, or exactly one
                // separator was dropped between the two lines.
                ASSERT_TRUE(next == end || next == end + 1) << "round " << round;
                if (next == end + 1) {
                    EXPECT_TRUE(s[end] == ' ' || s[end] == '\r' || s[end] == '\n');
                }
            } else {
                EXPECT_EQ(end, static_cast<int32_t>(s.size()));
            }
        }
    }
}

class SongText : public ::testing::Test {
  protected:
    TestFont font{8, 12, 22};
    TestAlbumState state;
    // Needs a live TestScreen, as it draws to the surface of g_device, whose pixels the tests then
    // read. The drawing also settles page_step, which depends on the screen's height, so scrolling
    // is tested only after it.
    void show(const std::string& s) {
        state.set_text(s);
        text_layout(g_text_page.text, TEXT_WRAP);
        page_draw(screen_surface(g_device));
    }
    static std::string lines(int n) {
        std::string s;
        // The last line gets no line break, since a closing CR LF would add one more line and
        // change both the count and the last line's colour.
        for (int i = 0; i < n; ++i) s += i + 1 < n ? "a\r\n" : "a";
        return s;
    }
};

TEST_F(SongText, LinesAlternateFromTheEvenColour) {
    TestScreen screen(640, 480, 0xFF000000u);
    g_text_page.even_line_colour = pixel_pack(200, 0, 0);
    g_text_page.odd_line_colour = pixel_pack(0, 0, 200);
    show("a\r\na\r\na");
    // Line pitch 17: line 0 alone covers rows 0..16, line 1 alone rows 22..33, line 2 from 39.
    EXPECT_EQ(screen.at(200, 2), pixel_mix(0xFF000000u, g_text_page.even_line_colour, 255));
    EXPECT_EQ(screen.at(200, 30), pixel_mix(0xFF000000u, g_text_page.odd_line_colour, 255));
    EXPECT_EQ(screen.at(200, 50), pixel_mix(0xFF000000u, g_text_page.even_line_colour, 255));
    EXPECT_EQ(screen.at(208, 2), 0xFF000000u);  // one glyph, 8 pixels wide
}

TEST_F(SongText, PageNumberSitsInTheTopRightCorner) {
    TestScreen screen(640, 480, 0xFF000000u);
    g_text_page.even_line_colour = g_text_page.odd_line_colour = pixel_pack(255, 255, 255);
    show("");
    // Page 1, one digit 8 pixels wide: x = (30 - 8) / 2 + 640 - 30 = 621, y = 4.
    EXPECT_NE(screen.at(621, 4), 0xFF000000u);
    // Columns 621 to 628 and rows 4 to 25 are the digit's cell, 8 by 22; these probes hit two
    // opposite corners and the ones below lie one pixel outside.
    EXPECT_NE(screen.at(628, 25), 0xFF000000u);
    EXPECT_EQ(screen.at(620, 4), 0xFF000000u);
    EXPECT_EQ(screen.at(629, 4), 0xFF000000u);
    EXPECT_EQ(screen.at(621, 3), 0xFF000000u);
    EXPECT_EQ(screen.at(621, 26), 0xFF000000u);
}

// The page number is drawn in the colour of the text's last line.
TEST_F(SongText, PageNumberTakesTheLastLinesColour) {
    TestScreen screen(640, 480, 0xFF000000u);
    g_text_page.even_line_colour = pixel_pack(200, 0, 0);
    g_text_page.odd_line_colour = pixel_pack(0, 0, 200);
    const struct {
        int lines;
        Pixel colour;
    } cases[] = {{1, g_text_page.even_line_colour}, {2, g_text_page.odd_line_colour}, {3, g_text_page.even_line_colour}};
    for (const auto& c : cases) {
        // The expected colour is a mix with the black ground, so the number left by the previous
        // case has to be cleared first.
        std::fill(screen.pixels.begin(), screen.pixels.end(), 0xFF000000u);
        show(lines(c.lines));
        EXPECT_EQ(screen.at(621, 4), pixel_mix(0xFF000000u, c.colour, 255)) << c.lines << " lines";
    }
}

// A '^' line is a dotted rule as long as the width the text was laid out for, in its line's colour.
TEST_F(SongText, RuleSpansTheLayoutsWrapWidth) {
    TestScreen screen(640, 480, 0xFF000000u);
    g_text_page.even_line_colour = pixel_pack(200, 0, 0);
    g_text_page.odd_line_colour = pixel_pack(0, 0, 200);
    state.set_text("a\r\n^");
    // Laid out here and not through show(), which would use TEXT_WRAP in place of 120.
    text_layout(g_text_page.text, 120);
    page_draw(screen.surface());
    // Line 1 starts at row 17; its rule lies on rows 17 + 11 and 17 + 13, from the column's edge.
    const Pixel odd = g_text_page.odd_line_colour, ground = 0xFF000000u;
    for (int32_t y : {28, 30}) {
        EXPECT_EQ(screen.at(200, y), odd) << y;
        // Column 318 is the last even one before the edge at 200 + 120 = 320. Unlike the glyphs,
        // the dots are compared with the plain colour, without pixel_mix.
        EXPECT_EQ(screen.at(318, y), odd) << y;
        EXPECT_EQ(screen.at(201, y), ground) << y;
        EXPECT_EQ(screen.at(320, y), ground) << y;
    }
    EXPECT_EQ(screen.at(200, 29), ground);
}

TEST_F(SongText, ScrollsByTheFullestScreenAndStopsAtTheEnds) {
    TestScreen screen(640, 480);
    show(lines(40));  // 40 lines, 680 pixels
    // Lines are 17 apart but 22 high, so 27 lines need 26 * 17 + 22 = 464 rows and a 28th would
    // need 481 of the 480.
    EXPECT_EQ(g_text_page.page_step, 27 * 17);
    // The first step goes to 459; a second would reach 918, past the text's 680 pixels, so the
    // position stays.
    const int32_t downs[] = {459, 459, 459};
    for (int32_t expected : downs) {
        page_scroll_down();
        EXPECT_EQ(g_text_page.scroll, expected);
    }
    page_draw(screen.surface());
    EXPECT_EQ(g_text_page.page_step, 459) << "never reduced by a screen with fewer lines";
    page_scroll_up();
    EXPECT_EQ(g_text_page.scroll, 0);
    page_scroll_up();
    EXPECT_EQ(g_text_page.scroll, 0);

    // A page shorter than one screen after the long one: the step stays, down does nothing.
    show(lines(10));
    // Ten lines are 170 pixels, less than one step of 459.
    page_scroll_down();
    EXPECT_EQ(g_text_page.scroll, 0);
}

TEST_F(SongText, SecondPageNumberAfterScrolling) {
    TestScreen screen(640, 480, 0xFF000000u);
    g_text_page.even_line_colour = g_text_page.odd_line_colour = pixel_pack(255, 255, 255);
    g_font.glyph_width['2'] = 6;
    show(lines(40));
    page_scroll_down();
    // The "1" from show() covers columns 621 to 628 and would spoil the two probes for bare ground
    // beside the narrower "2".
    std::fill(screen.pixels.begin(), screen.pixels.end(), 0xFF000000u);
    page_draw(screen.surface());
    // "2" is 6 wide: x = 12 + 610 = 622.
    EXPECT_NE(screen.at(622, 4), 0xFF000000u);
    EXPECT_EQ(screen.at(621, 4), 0xFF000000u);
    EXPECT_EQ(screen.at(628, 4), 0xFF000000u);
}

TEST_F(SongText, ScreenShorterThanALineDrawsNothing) {
    // One row less than the glyph height of 22, so not even one line fits and the step is 0, which
    // leaves both scroll calls without effect.
    TestScreen screen(640, 21, 0xFF000000u);
    show(lines(5));
    EXPECT_EQ(g_text_page.page_step, 0);
    for (Pixel p : screen.pixels) ASSERT_EQ(p, 0xFF000000u);
    page_scroll_down();
    page_scroll_up();
    EXPECT_EQ(g_text_page.scroll, 0);
}

TEST_F(SongText, LoadCutsLongFilesAndKeepsTheTextWhenMissing) {
    const std::string path = std::string(TARVIK_BUILD_DIR) + "/album_text_test_long.txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string big(70000, 'x');
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
    page_load(path.c_str());
    // One byte of the block is kept for the terminating NUL.
    EXPECT_EQ(std::strlen(g_text_page.text), size_t(TEXT_BLOCK_SIZE - 1));
    std::remove(path.c_str());

    state.set_text("kept");
    page_load("no/such/file.txt");
    EXPECT_STREQ(g_text_page.text, "kept");
}

}  // namespace

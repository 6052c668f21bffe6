// font_test.cpp -- the bitmap font: cell arithmetic and glyph boxes measured from sheets drawn
// here (and encoded with cjpeg), advances, the special bytes, clipping and the missing sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/pixel.h"
#include "graphics_util.h"

using namespace gfx_test;

namespace {

// Inked columns [first, last] of cell k on the test sheet, or first = -1 for an empty cell.
struct Ink {
    int first, last;
};

Ink ink_of(int k) {
    if (k == 65) return {3, 8};
    if (k % 10 == 9) return {-1, -1};
    int first = (k * 7) % 5;
    return {first, first + k % 6};
}

// A grey sheet of columns x rows cells spread over w x h pixels as the font cuts it, each cell
// inked in rows 2..line - 3 over the columns of ink_of.
std::string make_sheet(int w, int h, int columns, int rows) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h, 0);
    const int cw = w * 512 / columns, ch = h * 512 / rows;
    const int cell_w = cw >> 9, line = ch >> 9;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            int k = r * columns + c;
            Ink ink = ink_of(k);
            if (k > 255 || ink.first < 0) continue;
            int cx = (c * cw) >> 9, cy = (r * ch) >> 9;
            for (int y = 2; y < line - 2; ++y)
                for (int x = ink.first; x <= ink.last && x < cell_w; ++x) px[(cy + y) * w + cx + x] = 255;
        }
    std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    pgm.append(px.begin(), px.end());
    return pgm;
}

class Font : public ::testing::Test {
protected:
    std::string dir;
    std::vector<Pixel> fb;
    Surface screen;  // the 640 x 480 pixels between the guards
    TextStyle style{0xFFFFFFFFu, 400};
    static constexpr int k_guard = 4096;
    static constexpr Pixel k_ground = 0xFF102030u;

    void SetUp() override {
        if (!have_tool("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
        dir = make_scratch("font");
        // The framebuffer sits between guard pixels that no drawing may touch.
        fb.assign(640 * 480 + 2 * k_guard, k_ground);
        screen = Surface{fb.data() + k_guard, 640, 480};
    }
    void TearDown() override {
        image_free(g_font.sheet);  // the album keeps its sheet; a test gives it back
        g_font = ::Font{};
    }

    std::string encode(const std::string& name, const std::string& pgm) {
        std::string src = dir + "/" + name + ".pgm", out = dir + "/" + name + ".jpg";
        write_file(src, pgm);
        EXPECT_EQ(run("cjpeg -quality 100 -outfile " + out + " " + src), 0);
        return out;
    }
    void load_standard_sheet() { font_load(encode("sheet", make_sheet(144, 352, 12, 22)).c_str(), 12, 22); }
    Pixel& at(int x, int y) { return screen.pixels[y * 640 + x]; }
    int changed() const {
        int n = 0;
        for (Pixel p : fb) n += p != k_ground;
        return n;
    }
    bool guards_intact() const {
        for (int i = 0; i < k_guard; ++i)
            if (fb[i] != k_ground || fb[fb.size() - 1 - i] != k_ground) return false;
        return true;
    }
};

TEST_F(Font, CellArithmeticAndGlyphBoxes) {
    load_standard_sheet();
    ASSERT_NE(g_font.sheet, nullptr);
    EXPECT_EQ(g_font.cell_width, 12);
    EXPECT_EQ(g_font.line_height, 16);
    for (int k = 0; k < 256; ++k) {
        Ink ink = ink_of(k);
        int r = k / 12, c = k % 12;
        if (ink.first < 0) {
            EXPECT_EQ(g_font.glyph_width[k], 0) << k;
            EXPECT_EQ(g_font.glyph_offset[k], 0) << k;
        } else {
            EXPECT_EQ(g_font.glyph_width[k], ink.last - ink.first + 1) << k;
            EXPECT_EQ(g_font.glyph_offset[k], r * 16 * 144 + c * 12 + ink.first) << k;
        }
    }
    // Byte 65 is the cell in row 5, column 5; byte 255 the cell in row 21, column 3.
    EXPECT_EQ(g_font.glyph_width[65], 6);
    EXPECT_EQ(g_font.glyph_offset[65], 80 * 144 + 60 + 3);
    EXPECT_EQ(g_font.glyph_offset[255], 21 * 16 * 144 + 36 + ink_of(255).first);
}

TEST_F(Font, CellsSpreadWhenTheGridDoesNotDivideTheSheet) {
    // 150 / 12 = 12.5 and 360 / 22 = 16.36: cells start at (c x 6400) >> 9 and (r x 8378) >> 9.
    font_load(encode("uneven", make_sheet(150, 360, 12, 22)).c_str(), 12, 22);
    EXPECT_EQ(g_font.cell_width, 12);
    EXPECT_EQ(g_font.line_height, 16);
    for (int k : {1, 13, 65, 100, 143, 250}) {
        int r = k / 12, c = k % 12;
        int cx = (c * 6400) >> 9, cy = (r * 8378) >> 9;
        EXPECT_EQ(g_font.glyph_offset[k], cy * 150 + cx + ink_of(k).first) << k;
    }
}

TEST_F(Font, WideCellsAreLimitedTo127) {
    std::vector<uint8_t> px(200 * 16, 200);
    std::string pgm = "P5\n200 16\n255\n";
    pgm.append(px.begin(), px.end());
    font_load(encode("wide", pgm).c_str(), 1, 1);
    EXPECT_EQ(g_font.cell_width, 200);
    EXPECT_EQ(g_font.glyph_width[0], 127);
    EXPECT_EQ(g_font.glyph_offset[0], 0);
}

TEST_F(Font, GlyphIsDrawnFromItsFirstInkedColumnWithCoverage) {
    load_standard_sheet();
    const uint8_t* sheet = g_font.sheet->pixels;
    // A faint pixel inside the box is blended, not skipped.
    g_font.sheet->pixels[g_font.glyph_offset[65] + 7 * 144 + 2] = 3;
    style.colour = 0xFFF0C080u;
    EXPECT_EQ(draw_glyph(screen, 100, 50, 65, style), 6);
    for (int j = 0; j < 16; ++j)
        for (int i = -2; i < 8; ++i) {
            Pixel want = k_ground;
            if (i >= 0 && i < 6) {
                uint8_t v = sheet[g_font.glyph_offset[65] + j * 144 + i];
                if (v) want = pixel_mix(k_ground, style.colour, v);
            }
            ASSERT_EQ(at(100 + i, 50 + j), want) << i << "," << j;
        }
    EXPECT_EQ(at(102, 57), pixel_mix(k_ground, style.colour, 3));
    EXPECT_EQ(at(102, 53), pixel_mix(k_ground, style.colour, sheet[g_font.glyph_offset[65] + 3 * 144 + 2]));
}

TEST_F(Font, Advances) {
    load_standard_sheet();
    const int wa = g_font.glyph_width['A'], wb = g_font.glyph_width['B'], wdot = g_font.glyph_width['.'];
    ASSERT_GT(wa, 0);
    ASSERT_GT(wdot, 0);
    struct Case {
        std::string text;
        int32_t count;
        int32_t advance;
    };
    const Case cases[] = {
        {"A B", 3, wa + 2 + 6 + 2 + wb + 2},
        {"A\r\n\tB", 5, wa + 2 + wb + 2},
        {"\x85", 1, 3 * wdot + 3 * 2},
        {"^", 1, 0},
        {"AB", 0, 0},
        {"AB", -1, 0},
        {std::string("A\0B", 3), 3, wa + 2},
        {"A", 5, wa + 2},  // the count reaches past the terminator
        {" ", 1, 6 + 2},
    };
    for (const Case& c : cases) EXPECT_EQ(draw_text(screen, 0, 100, c.text.c_str(), 0, c.count, style), c.advance) << c.text;
    // An empty cell draws nothing and takes no room.
    EXPECT_EQ(g_font.glyph_width[9 + 10 * 5], 0);
    const char empty[] = {static_cast<char>(59), 0};
    EXPECT_EQ(draw_text(screen, 0, 300, empty, 0, 1, style), 0);
    EXPECT_EQ(draw_glyph(screen, 0, 300, ' ', style), 6);
    EXPECT_EQ(draw_glyph(screen, 0, 300, '\n', style), 0);
}

TEST_F(Font, ControlBytesDrawNothing) {
    load_standard_sheet();
    EXPECT_EQ(draw_text(screen, 10, 10, "\r\n\t \x01", 0, 5, style), 8);
    EXPECT_EQ(changed(), 0);
}

TEST_F(Font, EllipsisIsThreeFullStops) {
    load_standard_sheet();
    const int w = g_font.glyph_width['.'];
    EXPECT_EQ(draw_glyph(screen, 20, 40, 0x85, style), 3 * w + 4);
    std::vector<Pixel> dots(fb);
    fb.assign(fb.size(), k_ground);
    for (int i = 0; i < 3; ++i) draw_glyph(screen, 20 + i * (w + 2), 40, '.', style);
    EXPECT_EQ(dots, fb);
    EXPECT_GT(changed(), 0);
}

TEST_F(Font, RuleIsTwoDottedRows) {
    load_standard_sheet();
    style.colour = 0xFF123456u;
    EXPECT_EQ(draw_glyph(screen, 200, 100, '^', style), 0);
    EXPECT_EQ(changed(), 400);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(at(200 + 2 * i, 108), style.colour);
        EXPECT_EQ(at(200 + 2 * i, 110), style.colour);
        EXPECT_EQ(at(201 + 2 * i, 108), k_ground);
    }
}

// The rule is as long as the style says, one dot every two pixels from the pen on both rows.
TEST_F(Font, RuleLengthIsTheStylesRuleWidth) {
    load_standard_sheet();
    const struct {
        int32_t rule_width, dots_per_row;
    } cases[] = {{0, 0}, {-5, 0}, {1, 1}, {2, 1}, {7, 4}, {120, 60}};
    for (const auto& c : cases) {
        fb.assign(fb.size(), k_ground);
        style.rule_width = c.rule_width;
        draw_glyph(screen, 100, 100, '^', style);
        EXPECT_EQ(changed(), 2 * c.dots_per_row) << c.rule_width;
        if (c.dots_per_row > 0) {
            EXPECT_EQ(at(100 + 2 * (c.dots_per_row - 1), 110), style.colour) << c.rule_width;
        }
    }
}

// The advance the layout counts for a byte is the room draw_text takes for it, for every byte.
TEST_F(Font, TextAdvanceIsTheDrawnAdvanceOfEveryByte) {
    load_standard_sheet();
    for (int k = 0; k < 256; ++k) {
        const char one[2] = {static_cast<char>(k), 0};
        EXPECT_EQ(text_advance(static_cast<uint8_t>(k)), draw_text(screen, 300, 200, one, 0, 1, style)) << k;
    }
}

TEST_F(Font, NothingIsWrittenOutsideTheFramebuffer) {
    load_standard_sheet();
    const int32_t places[][2] = {{636, 100}, {639, 470}, {-3, 5}, {5, -7}, {-20, -20}, {600, 478}, {0, 479}, {700, 900}};
    for (const auto& p : places) {
        draw_text(screen, p[0], p[1], "AB^\x85W", 0, 5, style);
        for (int k = 33; k < 256; ++k) draw_glyph(screen, p[0], p[1], static_cast<uint8_t>(k), style);
    }
    EXPECT_TRUE(guards_intact());
    // The visible part of a clipped glyph is still drawn.
    fb.assign(fb.size(), k_ground);
    draw_glyph(screen, 638, 470, 'A', style);
    EXPECT_GT(changed(), 0);
    EXPECT_TRUE(guards_intact());
}

TEST_F(Font, MissingSheetDrawsNothing) {
    font_load((dir + "/no_such_sheet.jpg").c_str(), 12, 22);
    EXPECT_EQ(draw_text(screen, 10, 10, "A B^\x85", 0, 5, style), 0);
    EXPECT_EQ(draw_glyph(screen, 10, 10, ' ', style), 0);
    EXPECT_EQ(changed(), 0);
}

}  // namespace

// bmp_test.cpp -- the BMP loader: the stored layout read in both forms, the mended readings
// (row fill, pixel-data offset, top-down rows), the rejected files and the memory blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/mem.h"
#include "graphics/image.h"
#include "graphics_util.h"

using namespace gfx_test;

namespace {

// One pixel in the byte order a BMP row uses, blue first, so the braces {255, 0, 0} mean blue. The
// loaded colour record holds red first.
struct Bgr {
    uint8_t b, g, r;
};

// Describes one BMP file for make_bmp to write. The defaults give a plain 24-bit uncompressed
// header, and the header fields are independent of the stored pixels, so a test can make the two
// disagree by changing a single field.
struct BmpLayout {
    int32_t width = 0;
    int32_t height = 0;            // as stored: negative for top-down
    std::vector<Bgr> stored;       // pixels in file order, row by row
    // Only the number written in the header. It does not move the pixels; gap does that, so a
    // consistent file needs offset = 54 + gap, as in 138 = 54 + 84.
    int32_t offset = 54;           // header field 10
    int32_t bits = 24;
    int32_t compression = 0;
    bool pad_rows = true;          // fill each stored row to a multiple of 4 bytes
    size_t gap = 0;                // junk bytes between the header and the pixel data
};

// Writes v low byte first over four bytes that must already exist in s. The cast to unsigned keeps
// the shifts well defined for negative values: -3 becomes FD FF FF FF.
void put32(std::string& s, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}

std::string make_bmp(const BmpLayout& layout) {
    std::string s(54, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 10, layout.offset);
    // The size of the info header that starts at byte 14, and 14 + 40 gives the 54 bytes before
    // any gap.
    put32(s, 14, 40);
    put32(s, 18, layout.width);
    put32(s, 22, layout.height);
    s[26] = 1;
    s[28] = static_cast<char>(layout.bits);
    put32(s, 30, layout.compression);
    s.append(layout.gap, '\x5A');
    size_t i = 0;
    // Only the rows that have pixels are written, whatever the height field says.
    size_t rows = layout.width > 0 ? layout.stored.size() / static_cast<size_t>(layout.width) : 0;
    // A width of 0 or less gives rows = 0, so such a file ends after its header and gap.
    for (size_t y = 0; y < rows; ++y) {
        size_t row_start = s.size();
        for (int x = 0; x < layout.width && i < layout.stored.size(); ++x, ++i) {
            s.push_back(static_cast<char>(layout.stored[i].b));
            s.push_back(static_cast<char>(layout.stored[i].g));
            s.push_back(static_cast<char>(layout.stored[i].r));
        }
        // The length is measured from the row's own start, so a gap before the pixels cannot shift
        // the fill. Three pixels take 9 bytes and get 3 more.
        if (layout.pad_rows)
            while ((s.size() - row_start) % 4) s.push_back('\x77');
    }
    // The file size field has to wait until here, when the full length is known.
    put32(s, 2, static_cast<int32_t>(s.size()));
    return s;
}

// Gives each test a scratch directory and turns layout bytes into a loaded record by way of a real
// file.
class Bmp : public ::testing::Test {
protected:
    std::string dir = make_scratch("bmp");
    int n = 0;
    // The counter gives each load in a test its own file name. The caller owns the returned record
    // and hands it to image_free.
    Image* load(const std::string& bytes, int grey) {
        std::string path = dir + "/b" + std::to_string(n++) + ".bmp";
        write_file(path, bytes);
        return image_load_bmp(path.c_str(), grey);
    }
    // Copies the pixels out, so img->pixels must not be null. The cast comes first so that the
    // product is computed in size_t.
    static std::vector<uint8_t> bytes_of(const Image* img, int channels) {
        return std::vector<uint8_t>(img->pixels, img->pixels + static_cast<size_t>(img->width) * img->height * channels);
    }
};

TEST_F(Bmp, FourByTwoInBothForms) {
    BmpLayout layout;
    layout.width = 4;
    layout.height = 2;
    for (int i = 0; i < 4; ++i) layout.stored.push_back({255, 0, 0});      // bottom row: blue
    for (int i = 0; i < 4; ++i) layout.stored.push_back({255, 255, 255});  // top row: white
    Image* colour = load(make_bmp(layout), 0);
    ASSERT_EQ(colour->width, 4);
    ASSERT_EQ(colour->height, 2);
    // The record starts with the top row, so the white row stored last comes first, as 4 x 3 = 12
    // bytes of 255; blue follows as 0, 0, 255.
    std::vector<uint8_t> want(12, 255);
    for (int i = 0; i < 4; ++i) want.insert(want.end(), {0, 0, 255});
    EXPECT_EQ(bytes_of(colour, 3), want);
    image_free(colour);
    Image* grey = load(make_bmp(layout), 1);
    EXPECT_EQ(bytes_of(grey, 1), (std::vector<uint8_t>{255, 255, 255, 255, 85, 85, 85, 85}));
    image_free(grey);
}

TEST_F(Bmp, GreyLevelsOfMaskPixels) {
    struct Case {
        Bgr in;
        uint8_t grey;
    };
    // Each grey is the sum of the three channels divided by 3 and rounded down. {10, 20, 40} gives
    // 70 / 3 = 23, whereas dividing each channel first would give 3 + 6 + 13 = 22.
    const Case cases[] = {{{130, 130, 130}, 130}, {{131, 130, 130}, 130}, {{132, 132, 130}, 131},
                          {{10, 20, 40}, 23},     {{1, 1, 0}, 0},         {{2, 2, 1}, 1},
                          {{255, 255, 255}, 255}, {{0, 0, 0}, 0}};
    BmpLayout layout;
    layout.width = static_cast<int32_t>(std::size(cases));
    layout.height = 1;
    for (const Case& c : cases) layout.stored.push_back(c.in);
    Image* grey = load(make_bmp(layout), 1);
    ASSERT_EQ(grey->width, layout.width);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(grey->pixels[i], cases[i].grey) << i;
    image_free(grey);
}

// Pixel (x, y) of a test pattern, top row y = 0.
Bgr pattern(int x, int y) { return {static_cast<uint8_t>(x * 40 + 1), static_cast<uint8_t>(y * 50 + 2), static_cast<uint8_t>(x * 7 + y * 13)}; }

// Both row orders describe the same picture; only the file order and the sign of the height
// differ. With h = 3 the stored rows are y = 2, 1, 0 bottom-up and 0, 1, 2 top-down.
BmpLayout pattern_layout(int w, int h, bool top_down) {
    BmpLayout layout;
    layout.width = w;
    layout.height = top_down ? -h : h;
    for (int i = 0; i < h; ++i) {
        int y = top_down ? i : h - 1 - i;
        for (int x = 0; x < w; ++x) layout.stored.push_back(pattern(x, y));
    }
    return layout;
}

// A failed ASSERT leaves only this helper, so the calling test still goes on to free the image.
void expect_pattern(const Image* img, int w, int h, const char* what) {
    ASSERT_NE(img->pixels, nullptr) << what;
    ASSERT_EQ(img->width, w) << what;
    ASSERT_EQ(img->height, h) << what;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows in the record follow each other with no fill, unlike those in the file, so the
            // index needs only the width.
            const uint8_t* p = img->pixels + (y * w + x) * 3;
            Bgr want = pattern(x, y);
            ASSERT_EQ(p[0], want.r) << what << " at " << x << "," << y;
            ASSERT_EQ(p[1], want.g) << what << " at " << x << "," << y;
            ASSERT_EQ(p[2], want.b) << what << " at " << x << "," << y;
        }
}

TEST_F(Bmp, MendedLayouts) {
    struct Case {
        const char* what;
        int w, h;
        bool top_down;
        int32_t offset;
        size_t gap;
    };
    const Case cases[] = {
        {"row fill of 3 bytes", 3, 4, false, 54, 0},  {"row fill of 1 byte", 5, 3, false, 54, 0},
        {"row fill of 2 bytes", 2, 2, false, 54, 0},  {"no row fill", 4, 3, false, 54, 0},
        {"pixel data after a gap", 3, 2, false, 138, 84}, {"offset below 54 reads at 54", 3, 2, false, 10, 0},
        {"top-down rows", 5, 3, true, 54, 0},         {"top-down after a gap", 1, 1, true, 70, 16},
    };
    for (const Case& c : cases) {
        BmpLayout layout = pattern_layout(c.w, c.h, c.top_down);
        layout.offset = c.offset;
        layout.gap = c.gap;
        Image* img = load(make_bmp(layout), 0);
        expect_pattern(img, c.w, c.h, c.what);
        image_free(img);
    }
}

// The cases start from a 3 x 2 picture whose complete file is 54 + 2 x 12 = 78 bytes. Each must
// give a record with zero sizes and no pixels, in colour and in grey.
TEST_F(Bmp, RejectedFilesGiveEmptyRecords) {
    auto base = [] { return pattern_layout(3, 2, false); };
    std::vector<std::pair<const char*, std::string>> cases;
    {
        BmpLayout s = base();
        // Only the header field changes; the pixels are still written as three bytes each.
        s.bits = 32;
        cases.push_back({"32 bits per pixel", make_bmp(s)});
        s.bits = 8;
        cases.push_back({"8 bits per pixel", make_bmp(s)});
    }
    {
        BmpLayout s = base();
        s.compression = 1;
        cases.push_back({"compressed", make_bmp(s)});
    }
    {
        BmpLayout s = base();
        s.width = 0;
        cases.push_back({"width 0", make_bmp(s)});
        s.width = -3;
        cases.push_back({"negative width", make_bmp(s)});
    }
    {
        BmpLayout s = base();
        s.height = 0;
        cases.push_back({"height 0", make_bmp(s)});
    }
    {
        std::string full = make_bmp(base());
        // All 18 colour bytes are present in these 77 bytes, yet the file is rejected: the last
        // row must be complete including its fill.
        cases.push_back({"last row's fill missing", full.substr(0, full.size() - 1)});
        cases.push_back({"half the pixels", full.substr(0, 54 + 12)});
        cases.push_back({"header only", full.substr(0, 54)});
        cases.push_back({"short header", full.substr(0, 30)});
        cases.push_back({"empty file", ""});
        BmpLayout s = base();
        s.offset = 5000;
        cases.push_back({"offset beyond the end", make_bmp(s)});
        // Starts afresh so that the offset of 5000 does not carry over into the height cases.
        s = base();
        // At 12 bytes a row this height asks for more than 25 thousand million bytes, which does
        // not fit in 32 bits.
        s.height = 0x7FFFFFFF;
        cases.push_back({"height far beyond the file", make_bmp(s)});
        // This value has no positive counterpart in int32_t, so it cannot simply be negated like
        // other top-down heights.
        s.height = INT32_MIN;
        cases.push_back({"most negative height", make_bmp(s)});
    }
    for (const auto& [what, bytes] : cases) {
        for (int grey : {0, 1}) {
            Image* img = load(bytes, grey);
            // Rejection still returns a record, which has to be freed like a loaded one.
            ASSERT_NE(img, nullptr) << what;
            EXPECT_EQ(img->width, 0) << what;
            EXPECT_EQ(img->height, 0) << what;
            EXPECT_EQ(img->pixels, nullptr) << what;
            image_free(img);
        }
    }
}

TEST_F(Bmp, MemoryBlocksOfARecord) {
    // The lists may already hold blocks, so later checks compare with these heads and not with
    // null.
    MemBlock* before[2] = {g_mem_newest[0], g_mem_newest[1]};
    Image* img = load(make_bmp(pattern_layout(5, 3, false)), 1);
    ASSERT_NE(img->pixels, nullptr);
    // The record on the dynamic list, the pixels on the storage list; the scratch block is gone.
    EXPECT_EQ(g_mem_newest[0], reinterpret_cast<MemBlock*>(img) - 1);
    // A block's MemBlock header lies directly before the memory handed out, hence the step back by
    // one.
    EXPECT_EQ(g_mem_newest[1], reinterpret_cast<MemBlock*>(img->pixels) - 1);
    // The grey form takes one byte per pixel, 5 x 3 = 15, without the fill byte of each 16-byte
    // file row.
    EXPECT_EQ(g_mem_newest[1]->size, 15);
    // The pixel block follows straight on the old head, so loading left no other block on this
    // list.
    EXPECT_EQ(g_mem_newest[1]->prev, before[1]);
    image_free(img);
    EXPECT_EQ(g_mem_newest[0], before[0]);
    EXPECT_EQ(g_mem_newest[1], before[1]);

    // A file that cannot be found gives the same empty record as a rejected one, with nothing
    // added to the storage list.
    Image* missing = image_load_bmp((dir + "/no_such.bmp").c_str(), 1);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->width, 0);
    EXPECT_EQ(missing->height, 0);
    EXPECT_EQ(missing->pixels, nullptr);
    EXPECT_EQ(g_mem_newest[1], before[1]);
    image_free(missing);
    EXPECT_EQ(g_mem_newest[0], before[0]);
    // Passes as long as the call returns; a null record must be accepted.
    image_free(nullptr);
}

}  // namespace

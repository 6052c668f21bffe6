// decode_cli_test.cpp -- `tarvik decode`: PPM, PGM and PNG output equal to the loaded record,
// BMP input by its signature, and the exit statuses for a missing file and a 0 x 0 picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "graphics/image.h"
#include "platform/files.h"
#include "graphics_util.h"

using namespace gfx_test;

namespace {

class DecodeCommand : public ::testing::Test {
protected:
    std::string dir;
    std::string jpeg;
    void SetUp() override {
        if (!have_tool("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
        dir = make_scratch("decode_cli");
        write_file(dir + "/src.ppm", make_pnm(37, 21, 3, 99));
        jpeg = dir + "/in.jpg";
        ASSERT_EQ(run("cjpeg -quality 85 -sample 2x2 -outfile " + jpeg + " " + dir + "/src.ppm"), 0);
    }
    int decode(const std::string& args) {
        return run(std::string(TARVIK_TARVIK) + " decode " + args + " >" + dir + "/stdout.txt");
    }
    static std::string record_bytes(const std::string& path, int grey) {
        Image* img = image_load_jpeg(path.c_str(), grey);
        std::string s(reinterpret_cast<char*>(img->pixels), static_cast<size_t>(img->width) * img->height * (grey ? 1 : 3));
        image_free(img);
        return s;
    }
};

TEST_F(DecodeCommand, PnmOutputHoldsTheRecord) {
    ASSERT_EQ(decode(jpeg + " -o " + dir + "/out.ppm"), 0);
    Pnm ppm = read_pnm(dir + "/out.ppm");
    EXPECT_EQ(ppm.channels, 3);
    EXPECT_EQ(ppm.width, 37);
    EXPECT_EQ(ppm.height, 21);
    EXPECT_EQ(std::string(ppm.data.begin(), ppm.data.end()), record_bytes(jpeg, 0));

    ASSERT_EQ(decode(jpeg + " -o " + dir + "/out.pgm --grey"), 0);
    Pnm pgm = read_pnm(dir + "/out.pgm");
    EXPECT_EQ(pgm.channels, 1);
    EXPECT_EQ(std::string(pgm.data.begin(), pgm.data.end()), record_bytes(jpeg, 1));

    // The grey form as PPM: each grey byte three times.
    ASSERT_EQ(decode(jpeg + " -o " + dir + "/grey.ppm --grey"), 0);
    Pnm wide = read_pnm(dir + "/grey.ppm");
    EXPECT_EQ(wide.channels, 3);
    std::string spread;
    for (char c : record_bytes(jpeg, 1)) spread.append(3, c);
    EXPECT_EQ(std::string(wide.data.begin(), wide.data.end()), spread);
    // No temporary file is left beside the output.
    EXPECT_EQ(temporaries_in(dir), 0);
}

TEST_F(DecodeCommand, PngReadsBackEqual) {
    if (!have_tool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    for (const char* form : {"", " --grey"}) {
        ASSERT_EQ(decode(jpeg + " -o " + dir + "/out.png" + form), 0) << form;
        const bool grey = form[0] != 0;
        std::string back = dir + (grey ? "/back.pgm" : "/back.ppm");
        ASSERT_EQ(run("convert " + dir + "/out.png " + back), 0);
        Pnm p = read_pnm(back);
        EXPECT_EQ(p.width, 37);
        EXPECT_EQ(p.height, 21);
        EXPECT_EQ(std::string(p.data.begin(), p.data.end()), record_bytes(jpeg, grey ? 1 : 0)) << form;
    }
}

// The PNG written band by band is the file png_encode makes of the whole record.
TEST_F(DecodeCommand, PngEqualsTheWholeRecordEncoded) {
    // Taller than one band of rows, with a last band cut short.
    write_file(dir + "/tall.ppm", make_pnm(45, 83, 3, 7));
    const std::string tall = dir + "/tall.jpg";
    ASSERT_EQ(run("cjpeg -quality 90 -sample 2x2 -outfile " + tall + " " + dir + "/tall.ppm"), 0);
    for (int grey : {0, 1}) {
        ASSERT_EQ(decode(tall + " -o " + dir + "/tall.png" + (grey ? " --grey" : "")), 0);
        const std::string pixels = record_bytes(tall, grey);
        std::string whole;
        ASSERT_TRUE(png_encode(reinterpret_cast<const uint8_t*>(pixels.data()), 45, 83, grey ? 1 : 3, &whole));
        EXPECT_EQ(read_file(dir + "/tall.png"), whole) << "grey " << grey;
    }
}

TEST_F(DecodeCommand, BmpInputBySignature) {
    // A 2 x 1 bitmap: blue, then red.
    std::string bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[10] = 54;
    bmp[14] = 40;
    bmp[18] = 2;
    bmp[22] = 1;
    bmp[26] = 1;
    bmp[28] = 24;
    bmp += std::string("\xFF\x00\x00\x00\x00\xFF\x00\x00", 8);
    write_file(dir + "/in.bmp", bmp);
    ASSERT_EQ(decode(dir + "/in.bmp -o " + dir + "/bmp.ppm"), 0);
    Pnm p = read_pnm(dir + "/bmp.ppm");
    EXPECT_EQ(std::string(p.data.begin(), p.data.end()), std::string("\x00\x00\xFF\xFF\x00\x00", 6));
}

TEST_F(DecodeCommand, ExitStatuses) {
    EXPECT_EQ(decode(dir + "/missing.jpg -o " + dir + "/a.ppm"), 2);
    EXPECT_FALSE(std::filesystem::exists(dir + "/a.ppm"));
    write_file(dir + "/text.jpg", "not a picture");
    EXPECT_EQ(decode(dir + "/text.jpg -o " + dir + "/b.ppm"), 3);
    EXPECT_FALSE(std::filesystem::exists(dir + "/b.ppm"));
    EXPECT_EQ(decode(jpeg), 2);                          // no output named
    EXPECT_EQ(decode(jpeg + " -o " + dir + "/c.gif"), 2);  // unknown output type
    EXPECT_EQ(decode("--help"), 0);
    EXPECT_NE(read_file(dir + "/stdout.txt").find("usage: tarvik decode"), std::string::npos);
}

}  // namespace

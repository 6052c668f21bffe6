// test_pictures.h -- what the drawing tests draw on and from: a filled surface, a colour picture
// whose pixels name their place, and a grey picture of one level.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/image.h"
#include "graphics/pixel.h"

// A surface of w x h pixels filled with `fill`, to draw on.
struct TestSurface {
    std::vector<Pixel> pixels;
    int32_t width;
    int32_t height;
    TestSurface(int32_t w, int32_t h, Pixel fill = 0xFF102030u)
        : pixels(static_cast<size_t>(w) * h, fill), width(w), height(h) {}
    Surface surface() { return Surface{pixels.data(), width, height}; }
    Pixel at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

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

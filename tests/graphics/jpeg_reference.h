// jpeg_reference.h -- a literal, slow baseline JPEG decoder for the tests: one file read per
// byte, one bit per call, a linear search per code length. The fast decoder must match it.
#pragma once

#include <cstdint>
#include <vector>

struct RefPicture {
    bool opened = false;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3, red, green, blue
};

RefPicture ref_load_jpeg(const char* path);

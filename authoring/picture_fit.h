// picture_fit.h -- the musician's pictures read and fitted to the album's screen: JPEG (baseline
// or progressive, grey, colour or CMYK) through libjpeg and PNG (any depth, with or without
// alpha) through libpng, scaled to cover the screen and cropped to its middle with a Lanczos-3
// filter widened by the reduction, so that a large photo is averaged rather than sampled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // red, green, blue per pixel, top row first
};

// The largest picture read: 100 million pixels.
constexpr int64_t PICTURE_PIXELS_MAX = 100'000'000;

// Decodes a JPEG or PNG (told by its first bytes). A JPEG much larger than fit_w x fit_h is
// decoded at a reduced scale (never below twice what the fit needs: the filter does the rest);
// 0 for either keeps the full size. Transparent pixels are laid over black. False with the
// reason when the bytes are neither, damaged or too large.
bool picture_decode(const std::vector<uint8_t>& bytes, int fit_w, int fit_h, RgbPicture* out, std::string* error);

// The picture scaled to cover w x h (the smaller side fits, the other is cropped evenly on both
// sides) with a Lanczos-3 filter.
RgbPicture picture_fit(const RgbPicture& in, int w, int h);

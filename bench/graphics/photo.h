// photo.h -- the benchmarks' test picture: photograph-like red, green, blue content (smooth
// shading, a few hard edges, mild noise), and its baseline JPEG encoded with libjpeg.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

// Computes an interleaved RGB picture from sines, brighter blocks and noise, which photo_jpeg then
// compresses in memory. The noise seed is fixed, so equal sizes give equal pixels and runs stay
// comparable.
inline std::vector<uint8_t> photo_rgb(int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    uint32_t seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0..15, shifted to -8..7.
            int noise = static_cast<int>(seed >> 28) - 8;
            double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            double base = 110 + 70 * std::sin(fx * 9 + fy * 4) * std::cos(fy * 7 - fx * 2);
            // Blocks of 97x61 pixels, every fourth one brighter along each row: x = 200, y = 130
            // gives 2 + 2 = 4, so it is lit.
            bool edge = ((x / 97) + (y / 61)) % 4 == 0;
            for (int c = 0; c < 3; ++c) {
                double v = base + c * 25 * std::sin(fx * 3 + c) + (edge ? 60 : 0) + noise;
                // The sum can leave the byte range (blue may near 297), so it is clamped before
                // the cast.
                rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    return rgb;
}

// Baseline, Huffman tables of the standard, 4:2:0 when `subsample`, else 4:4:4.
inline std::vector<uint8_t> photo_jpeg(int w, int h, int quality, bool subsample) {
    std::vector<uint8_t> rgb = photo_rgb(w, h);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Starting from null and 0 makes libjpeg allocate the buffer, which the caller must free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // Set after the defaults, which would overwrite it. Chroma stays at 1x1, so 2x2 luma halves
    // chroma both ways.
    c.comp_info[0].h_samp_factor = subsample ? 2 : 1;
    c.comp_info[0].v_samp_factor = subsample ? 2 : 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = rgb.data() + static_cast<size_t>(c.next_scanline) * w * 3;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> jpeg(out, out + size);
    std::free(out);
    return jpeg;
}

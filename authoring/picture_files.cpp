// picture_files.cpp -- the picture writers: whole files (platform/files.h), baseline JPEG
// through libjpeg, the hot-spot mask as a 24-bit BMP.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "platform/files.h"
#include "authoring/drawing.h"

bool file_write(const std::string& path, const std::vector<uint8_t>& bytes) {
    int error = 0;
    if (!file_write_whole(path, std::string(bytes.begin(), bytes.end()), &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

bool file_write(const std::string& path, const std::string& text) {
    return file_write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> jpeg_encode_rgb(int w, int h, const std::vector<uint8_t>& rgb, const JpegOptions& options) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long mem_size = 0;
    jpeg_mem_dest(&cinfo, &mem, &mem_size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);  // baseline tables
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.optimize_coding = TRUE;  // still baseline Huffman coding, smaller files
    cinfo.write_JFIF_header = TRUE;
    int hs = 1, vs = 1;
    if (options.sampling == SAMPLING_422) hs = 2;
    if (options.sampling == SAMPLING_420) hs = vs = 2;
    cinfo.comp_info[0].h_samp_factor = hs;
    cinfo.comp_info[0].v_samp_factor = vs;
    for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (options.restart_rows) cinfo.restart_in_rows = 1;  // interval = MCUs per row
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(cinfo.next_scanline) * w * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> bytes(mem, mem + mem_size);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return bytes;
}

bool jpeg_write_rgb(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb,
                    const JpegOptions& options) {
    return file_write(path, jpeg_encode_rgb(w, h, rgb, options));
}

bool jpeg_write_canvas(const std::string& path, const Canvas& c, const JpegOptions& options) {
    std::vector<uint8_t> rgb(c.px.size());
    for (size_t i = 0; i < rgb.size(); ++i) {
        float v = std::floor(c.px[i] + 0.5f);
        rgb[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return jpeg_write_rgb(path, c.w, c.h, rgb, options);
}

bool jpeg_write_grey(const std::string& path, const GreyCanvas& c, const JpegOptions& options) {
    // Three equal channels: the colour transform gives Cb = Cr = 128 exactly, so the picture
    // decodes to red = green = blue and its grey form is the luma alone.
    std::vector<uint8_t> rgb(c.px.size() * 3);
    for (size_t i = 0; i < c.px.size(); ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = c.px[i];
    return jpeg_write_rgb(path, c.w, c.h, rgb, options);
}

bool jpeg_read_grey(const std::string& path, GreyCanvas* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    *out = GreyCanvas(int(cinfo.output_width), int(cinfo.output_height));
    std::vector<uint8_t> row(size_t(cinfo.output_width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        int y = int(cinfo.output_scanline);
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (int x = 0; x < out->w; ++x)
            out->at(x, y) = uint8_t((row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2]) / 3);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return true;
}

GreyCanvas mask_of(const std::vector<HotSpot>& spots) {
    GreyCanvas mask(SCREEN_W, SCREEN_H, 0);
    for (const HotSpot& h : spots)
        for (int y = h.box.y0; y < h.box.y1; ++y)
            for (int x = h.box.x0; x < h.box.x1; ++x)
                if (hotspot_contains(h, x, y)) mask.at(x, y) = uint8_t(h.mask_value);
    return mask;
}

std::vector<uint8_t> mask_bmp_bytes(const GreyCanvas& mask) {
    const uint32_t row_bytes = uint32_t(mask.w) * 3, data = row_bytes * uint32_t(mask.h), size = 54 + data;
    std::vector<uint8_t> b(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(mask.w));
    put32(22, uint32_t(mask.h));
    b[26] = 1;   // planes
    b[28] = 24;  // bits per pixel
    put32(34, data);
    put32(38, 2835), put32(42, 2835);  // 72 dots per inch
    for (int y = 0; y < mask.h; ++y) {  // bottom row first
        uint8_t* row = &b[54 + size_t(mask.h - 1 - y) * row_bytes];
        for (int x = 0; x < mask.w; ++x)
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = mask.px[size_t(y) * size_t(mask.w) + size_t(x)];
    }
    return b;
}

// codecs.cpp -- the generator's file writers: whole files (platform/files.h), baseline JPEG
// through libjpeg.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "platform/files.h"
#include "tools/make_demo/demo.h"

// Reports a failed write on stderr itself, with the path and the system's error text, so the JPEG
// writers below just pass its result on.
bool file_write(const std::string& path, const std::vector<uint8_t>& bytes) {
    int error = 0;
    if (!file_write_whole(path, std::string(bytes.begin(), bytes.end()), &error)) {
        std::fprintf(stderr, "make-demo: cannot write %s: %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

bool file_write(const std::string& path, const std::string& text) {
    return file_write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Needs tightly packed rows of w * 3 bytes, top row first, h rows in all. The picture is
// compressed in memory and reaches the disk only once it is complete.
bool jpeg_write_rgb(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb,
                    const JpegOptions& options) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long mem_size = 0;
    // With a null buffer and size 0, libjpeg allocates the memory and enlarges it as needed. mem
    // and mem_size are final only after jpeg_finish_compress, and the caller must free the buffer.
    jpeg_mem_dest(&cinfo, &mem, &mem_size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Must follow in_color_space, which it reads, and precede the settings below, since it resets
    // quality, sampling and restart values.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);  // baseline tables
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.optimize_coding = TRUE;  // still baseline Huffman coding, smaller files
    cinfo.write_JFIF_header = TRUE;
    // Luma gets the larger factors and chroma stays at 1x1. For 4:2:0 an MCU is 16x16 pixels, so a
    // 640-pixel row has 40 MCUs; at 1x1 it has 80.
    int hs = 1, vs = 1;
    if (options.sampling == SAMPLING_422) hs = 2;
    if (options.sampling == SAMPLING_420) hs = vs = 2;
    cinfo.comp_info[0].h_samp_factor = hs;
    cinfo.comp_info[0].v_samp_factor = vs;
    for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (options.restart_rows) cinfo.restart_in_rows = 1;  // interval = MCUs per row
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The cast only satisfies libjpeg's non-const row type; compression reads the row.
        // jpeg_write_scanlines advances next_scanline, which ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(cinfo.next_scanline) * w * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> bytes(mem, mem + mem_size);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return file_write(path, bytes);
}

bool jpeg_write_canvas(const std::string& path, const Canvas& c, const JpegOptions& options) {
    std::vector<uint8_t> rgb(c.px.size());
    for (size_t i = 0; i < rgb.size(); ++i) {
        // Rounds halves up, then clamps before the narrowing cast: 99.5 becomes 100, -3.2 becomes
        // 0 and 260 becomes 255.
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
    // Asking for RGB yields three bytes per pixel even from a one-component file, which the row
    // buffer's size relies on.
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    *out = GreyCanvas(int(cinfo.output_width), int(cinfo.output_height));
    std::vector<uint8_t> row(size_t(cinfo.output_width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        int y = int(cinfo.output_scanline);
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        // The integer mean drops the fraction: 10, 11, 11 gives 10. Equal channels come through
        // unchanged.
        for (int x = 0; x < out->w; ++x)
            out->at(x, y) = uint8_t((row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2]) / 3);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return true;
}

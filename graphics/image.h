// image.h -- decoded pictures: colour form (red, green, blue per pixel) or grey form (one byte
// per pixel), loaded from baseline JPEG or 24-bit BMP files into named memory blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/jpeg.h"

struct Image {
    int32_t width;
    int32_t height;
    uint8_t* pixels;  // rows top first, no gap; null for a 0 x 0 picture
};

// True when the picture has pixels to draw: a 0 x 0 picture (a file the decoder does not accept)
// is left out wherever pictures are drawn.
inline bool image_drawable(const Image* img) {
    return img != nullptr && img->pixels != nullptr && img->width > 0 && img->height > 0;
}

// grey 0 = colour form, 1 = grey form. Null when the file cannot be opened (or memory is short);
// a picture the decoder does not accept gives a 0 x 0 record with null pixels. Only the bytes the
// picture's declared size can use are read (see image.cpp).
Image* image_load_jpeg(const char* path, int grey);
// Never null for a file that opened or not: a failed load gives a 0 x 0 record with null pixels.
Image* image_load_bmp(const char* path, int grey);
void image_free(Image* img);

// A JPEG handed out a band of rows at a time, so that a picture can be written out without
// being held whole. image_jpeg_open reads the file (as image_load_jpeg does) and its headers:
// false when it cannot be opened or memory is short; a picture the decoder does not accept has
// width and height 0. image_jpeg_rows decodes it and hands the rows to sink in the colour form,
// or with grey 1 in the grey form (one byte per pixel); false when memory is short or the sink
// stopped. image_jpeg_close releases the file and the decoder.
struct ImageJpegRows {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* file = nullptr;
    size_t size = 0;
    JpegDecoder* decoder = nullptr;  // this picture's, headers read
};
bool image_jpeg_open(ImageJpegRows* r, const char* path);
bool image_jpeg_rows(ImageJpegRows* r, int grey, JpegRowSink sink, void* context);
void image_jpeg_close(ImageJpegRows* r);

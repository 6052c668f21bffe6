// image.h -- decoded pictures: colour form (red, green, blue per pixel) or grey form (one byte
// per pixel), loaded from baseline JPEG or 24-bit BMP files into named memory blocks.
#pragma once

#include <cstdint>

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

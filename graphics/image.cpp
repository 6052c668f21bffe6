// image.cpp -- the JPEG load into an image record, and the release of records of either loader.
#include "graphics/image.h"

#include <cstdio>
#include <cstdlib>

#include "engine/mem.h"
#include "graphics/jpeg.h"

namespace {

// The whole file in one heap buffer (released by the caller), or null when it cannot be read.
uint8_t* image_read_file(const char* path, size_t* size) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    size_t cap = 1 << 16, n = 0;
    auto* data = static_cast<uint8_t*>(std::malloc(cap));
    while (data) {
        n += std::fread(data + n, 1, cap - n, f);
        if (n < cap) break;
        cap *= 2;
        auto* grown = static_cast<uint8_t*>(std::realloc(data, cap));
        if (!grown) std::free(data);
        data = grown;
    }
    std::fclose(f);
    *size = n;
    return data;
}

}  // namespace

Image* image_load_jpeg(const char* path, int grey) {
    size_t size = 0;
    uint8_t* data = image_read_file(path, &size);
    if (!data) return nullptr;
    JpegDecoder* d = &g_jpeg;
    jpeg_open_memory(d, data, size);
    const int64_t count = static_cast<int64_t>(d->width) * d->height;
    auto* pixels = static_cast<uint8_t*>(mem_new(1, static_cast<size_t>(count) * 3, "jpeg data"));
    if (!pixels) {
        std::free(data);
        return nullptr;
    }
    d->output = pixels;
    jpeg_decode_scan(d);
    std::free(data);
    d->file = JpegFile{};
    auto* img = static_cast<Image*>(mem_new(1, sizeof(Image), "image"));
    if (!img) {
        mem_free(pixels);
        return nullptr;
    }
    img->width = d->width;
    img->height = d->height;
    if (grey == 1) {
        // In place, front to back: pixel i never overwrites a triple not yet read (i <= 3i).
        for (int64_t i = 0; i < count; ++i)
            pixels[i] = static_cast<uint8_t>((pixels[3 * i] + pixels[3 * i + 1] + pixels[3 * i + 2]) / 3);
    }
    img->pixels = pixels;
    return img;
}

void image_free(Image* img) {
    if (!img) return;
    if (img->pixels) mem_free(img->pixels);
    mem_free(img);
}

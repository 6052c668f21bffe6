// bmp.cpp -- the loader of uncompressed 24-bit bitmap files into image records (colour or grey).
// Rows are padded to four bytes, the pixel data starts at the header's offset (54 at least),
// and a negative height means the top row is stored first. Other layouts give a 0 x 0 record.
#include <cstdio>
#include <cstring>

#include "engine/data_file.h"
#include "engine/mem.h"
#include "graphics/image.h"

namespace {

int32_t bmp_le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int32_t bmp_le16(const uint8_t* p) { return p[0] | p[1] << 8; }

// Reads and converts the pixels of an open file into img; leaves img at 0 x 0 on any rejection.
void bmp_read(FILE* f, Image* img, int grey) {
    uint8_t header[54];
    if (std::fread(header, 1, sizeof header, f) != sizeof header) return;
    const int32_t offset_field = bmp_le32(header + 10);
    const int32_t width = bmp_le32(header + 18);
    const int32_t stored_height = bmp_le32(header + 22);
    const int32_t bits = bmp_le16(header + 28);
    const int32_t compression = bmp_le32(header + 30);
    if (bits != 24 || compression != 0 || width <= 0 || stored_height == 0) return;
    const bool top_down = stored_height < 0;
    const int64_t height = top_down ? -static_cast<int64_t>(stored_height) : stored_height;
    const int64_t offset = offset_field >= 54 ? offset_field : 54;
    const int64_t row_bytes = (static_cast<int64_t>(width) * 3 + 3) & ~int64_t{3};

    if (std::fseek(f, 0, SEEK_END) != 0) return;
    const int64_t file_size = std::ftell(f);
    // The whole pixel data, with the fill bytes of the last row, must be in the file.
    if (file_size < offset || (file_size - offset) / row_bytes < height) return;
    if (static_cast<int64_t>(width) * height > INT32_MAX / 3) return;

    const size_t data_size = static_cast<size_t>(row_bytes * height);
    auto* data = static_cast<uint8_t*>(mem_new(1, data_size, "BMP data"));
    if (!data) return;
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fread(data, 1, data_size, f) != data_size) {
        mem_free(data);
        return;
    }
    const size_t channels = grey ? 1 : 3;
    auto* pixels = static_cast<uint8_t*>(
        mem_new(1, static_cast<size_t>(width) * static_cast<size_t>(height) * channels, "img data"));
    if (!pixels) {
        mem_free(data);
        return;
    }
    uint8_t* out = pixels;
    for (int64_t j = 0; j < height; ++j) {
        const uint8_t* row = data + (top_down ? j : height - 1 - j) * row_bytes;
        for (int32_t x = 0; x < width; ++x, row += 3) {
            if (grey) {
                *out++ = static_cast<uint8_t>((row[0] + row[1] + row[2]) / 3);
            } else {
                *out++ = row[2];
                *out++ = row[1];
                *out++ = row[0];
            }
        }
    }
    mem_free(data);
    img->width = width;
    img->height = static_cast<int32_t>(height);
    img->pixels = pixels;
}

}  // namespace

Image* image_load_bmp(const char* path, int grey) {
    auto* img = static_cast<Image*>(mem_new(0, sizeof(Image), "bmp image"));
    if (!img) return nullptr;
    img->width = 0;
    img->height = 0;
    img->pixels = nullptr;
    FILE* f = data_file_open(path);
    if (!f) return img;
    bmp_read(f, img, grey);
    std::fclose(f);
    return img;
}

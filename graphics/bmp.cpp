// bmp.cpp -- the loader of uncompressed 24-bit bitmap files into image records (colour or grey).
// Rows are padded to four bytes, the pixel data starts at the header's offset (54 at least),
// and a negative height means the top row is stored first. Other layouts give a 0 x 0 record.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

    const size_t channels = grey ? 1 : 3;
    auto* pixels = static_cast<uint8_t*>(
        mem_new(1, static_cast<size_t>(width) * static_cast<size_t>(height) * channels, "img data"));
    if (!pixels) return;
    // The rows are read in bands of about 64 KiB (at least one row) in file order, each put in
    // its place in the picture: no copy of the whole file is made.
    const int64_t band_rows = row_bytes >= 65536 ? 1 : 65536 / row_bytes;
    auto* band = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(row_bytes * std::min(band_rows, height))));
    bool ok = band != nullptr && std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0;
    for (int64_t first = 0; ok && first < height; first += band_rows) {
        const int64_t n = std::min(band_rows, height - first);
        if (std::fread(band, 1, static_cast<size_t>(row_bytes * n), f) != static_cast<size_t>(row_bytes * n)) {
            ok = false;
            break;
        }
        for (int64_t k = 0; k < n; ++k) {
            const int64_t j = first + k;  // file row
            const uint8_t* row = band + k * row_bytes;
            uint8_t* out = pixels + (top_down ? j : height - 1 - j) * width * static_cast<int64_t>(channels);
            if (grey) {
                for (int32_t x = 0; x < width; ++x)
                    out[x] = static_cast<uint8_t>((row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3);
            } else {
                for (int32_t x = 0; x < width; ++x) {
                    out[3 * x] = row[3 * x + 2];
                    out[3 * x + 1] = row[3 * x + 1];
                    out[3 * x + 2] = row[3 * x];
                }
            }
        }
    }
    std::free(band);
    if (!ok) {
        mem_free(pixels);
        return;
    }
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

// png.cpp -- the PNG encoder (8-bit grey or truecolour, one IDAT chunk); kept apart from the other
// output helpers because it alone needs zlib, which the browser build does not have.
#include "platform/files.h"

#include <zlib.h>

#include <vector>

namespace {

void put_be32(std::string* out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out->push_back(static_cast<char>(v >> (8 * i)));
}

void put_chunk(std::string* out, const char* type, const std::string& data) {
    put_be32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out->append(body);
    put_be32(out, static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

bool png_encode(const uint8_t* pixels, int width, int height, int channels, std::string* png) {
    if (pixels == nullptr || width <= 0 || height <= 0 || (channels != 1 && channels != 3)) return false;
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
    std::vector<uint8_t> raw;
    raw.reserve((row + 1) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        const uint8_t* in = pixels + row * static_cast<size_t>(y);
        raw.insert(raw.end(), in, in + row);
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
                  6) != Z_OK)
        return false;
    packed.resize(packed_size);

    *png = std::string("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_be32(&header, static_cast<uint32_t>(width));
    put_be32(&header, static_cast<uint32_t>(height));
    header.push_back(8);                          // bits per channel
    header.push_back(channels == 3 ? 2 : 0);      // colour type: truecolour or grey
    header.append(std::string("\0\0\0", 3));      // deflate, adaptive filters, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", std::string());
    return true;
}

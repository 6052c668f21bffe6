// png.cpp -- the PNG encoder (8-bit grey or truecolour, one IDAT chunk); kept apart from the other
// output helpers because it alone needs zlib, which the browser build does not have.
#include "platform/files.h"

#include <zlib.h>

#include <algorithm>

namespace {

// Most significant byte first, as PNG wants its integers, whatever the machine's own order: 13
// goes out as 00 00 00 0D.
void put_be32(std::string* out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out->push_back(static_cast<char>(v >> (8 * i)));
}

// The length counts the data alone, while the CRC covers type and data; joining the two in `body`
// lets one crc32 call cover both.
void put_chunk(std::string* out, const char* type, const std::string& data) {
    put_be32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out->append(body);
    put_be32(out, static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

bool png_rows_begin(PngRows* p, int width, int height, int channels) {
    *p = PngRows{};
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3 && channels != 4)) return false;
    // The braces zero the allocator fields, which deflateInit reads: null there selects zlib's own
    // allocator.
    auto* zs = new z_stream{};
    if (deflateInit(zs, 6) != Z_OK) {
        delete zs;
        return false;
    }
    p->stream = zs;
    p->width = width;
    p->height = height;
    p->channels = channels;
    return true;
}

namespace {

// Feeds n bytes (or, with `finish`, the end of the stream) to the compressor, gathering its
// output in p->packed.
bool png_deflate(PngRows* p, const uint8_t* data, size_t n, bool finish) {
    auto* zs = static_cast<z_stream*>(p->stream);
    zs->next_in = const_cast<Bytef*>(data);
    zs->avail_in = static_cast<uInt>(n);
    for (;;) {
        // `packed` is working space and only its first packed_size bytes are output. It starts at
        // 65536 bytes and doubles once fewer than 4096 are free, so deflate always has room to
        // progress.
        if (p->packed.size() - p->packed_size < 4096) p->packed.resize(std::max<size_t>(2 * p->packed.size(), 1 << 16));
        zs->next_out = reinterpret_cast<Bytef*>(p->packed.data() + p->packed_size);
        zs->avail_out = static_cast<uInt>(p->packed.size() - p->packed_size);
        const int rc = deflate(zs, finish ? Z_FINISH : Z_NO_FLUSH);
        p->packed_size = p->packed.size() - zs->avail_out;
        if (rc == Z_STREAM_END) return true;
        if (rc != Z_OK) return false;
        // zlib may still hold compressed bytes at this point; they come out in later calls, at the
        // latest with Z_FINISH, which loops on until Z_STREAM_END.
        if (!finish && zs->avail_in == 0) return true;
    }
}

}  // namespace

bool png_rows_add(PngRows* p, const uint8_t* rows, int count) {
    // Too many rows are refused without setting `failed`: with 8 of 10 rows done, a count of 3
    // returns false but 2 can still follow.
    if (p->stream == nullptr || p->failed || count < 0 || count > p->height - p->rows_done) return false;
    const size_t row = static_cast<size_t>(p->width) * static_cast<size_t>(p->channels);
    // Each row is preceded by its filter type, 0 for unfiltered, so a row of two RGB pixels enters
    // the stream as 7 bytes.
    static const uint8_t k_filter_none = 0;
    for (int y = 0; y < count && !p->failed; ++y)
        p->failed = !png_deflate(p, &k_filter_none, 1, false) || !png_deflate(p, rows + row * y, row, false);
    p->rows_done += count;
    return !p->failed;
}

// Must follow every successful png_rows_begin, even after a failed add, because the stream is
// freed only here. On failure `png` is left untouched.
bool png_rows_finish(PngRows* p, std::string* png) {
    if (p->stream == nullptr) return false;
    // The header states the full height, so missing rows make this fail.
    bool ok = !p->failed && p->rows_done == p->height && png_deflate(p, nullptr, 0, true);
    auto* zs = static_cast<z_stream*>(p->stream);
    deflateEnd(zs);
    delete zs;
    p->stream = nullptr;
    if (ok) {
        p->packed.resize(p->packed_size);
        *png = std::string("\x89PNG\r\n\x1a\n", 8);
        std::string header;
        put_be32(&header, static_cast<uint32_t>(p->width));
        put_be32(&header, static_cast<uint32_t>(p->height));
        header.push_back(8);                              // bits per channel
        header.push_back(p->channels == 4 ? 6 : p->channels == 3 ? 2 : 0);  // colour type: with alpha, truecolour, grey
        header.append(std::string("\0\0\0", 3));         // deflate, adaptive filters, no interlace
        put_chunk(png, "IHDR", header);
        put_chunk(png, "IDAT", p->packed);
        put_chunk(png, "IEND", std::string());
    }
    p->packed = std::string();
    return ok;
}

bool png_encode(const uint8_t* pixels, int width, int height, int channels, std::string* png) {
    if (pixels == nullptr) return false;
    PngRows p;
    if (!png_rows_begin(&p, width, height, channels)) return false;
    // The result can be ignored: a failure stays in p.failed, and png_rows_finish returns false
    // for it after freeing the stream.
    png_rows_add(&p, pixels, height);
    return png_rows_finish(&p, png);
}

// image.cpp -- the JPEG load into an image record or a band of rows at a time, and the release of
// records of either loader. Each load has a decoder record of its own.
#include "graphics/image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/data_file.h"
#include "engine/mem.h"
#include "graphics/jpeg.h"

namespace {

constexpr size_t k_read_step = size_t{1} << 16;
// Marker segments before the scan header (tables, comments, colour profiles) are read up to this.
constexpr size_t k_header_max = size_t{16} << 20;
// The entropy-coded scan of a baseline picture: per 8 x 8 block at most 64 codes of 16 bits with
// 11 extra bits (216 bytes), doubled by byte stuffing, plus a restart marker; three components,
// each padded by up to four blocks' sampling in either direction.
constexpr uint64_t k_scan_bytes_per_block = 434;
constexpr uint64_t k_scan_slack = uint64_t{1} << 16;

// How many bytes of the file the decoder can use, judged from the first n bytes: 0 while more
// are needed to tell, else a bound (n itself when the header already ends the decode). Once it
// answers with a bound, d holds the headers as read from those bytes.
uint64_t image_jpeg_bound(JpegDecoder* d, const uint8_t* data, size_t n, bool at_end) {
    *d = JpegDecoder{};
    d->file.data = data;
    d->file.size = static_cast<int64_t>(n);
    const int read = jpeg_read_headers(d);
    const bool short_of_data = read == 0 && !d->rejected && d->file.pos >= d->file.size;
    if (short_of_data && !at_end && n < k_header_max) return 0;
    if (read == 0 || d->width <= 0 || d->height <= 0) return n;
    const uint64_t blocks = (uint64_t(d->width) / 8 + 5) * (uint64_t(d->height) / 8 + 5) * 3;
    return uint64_t(d->file.pos) + blocks * k_scan_bytes_per_block + k_scan_slack;
}

// The file in one heap buffer (released by the caller), read in steps: the headers first, then
// no more than the picture's declared size can use, so that a huge or endless file costs no more
// than its picture. The headers are read into d on the way, once, and d is left opened on the
// buffer with its size settled, as jpeg_open_memory leaves it (the bytes the headers were read
// from are the buffer's first bytes, so a second read could only find the same). Null when the
// file cannot be opened or memory is short.
uint8_t* image_read_file(const char* path, size_t* size, JpegDecoder* d) {
    FILE* f = data_file_open(path);
    if (!f) return nullptr;
    size_t cap = k_read_step, n = 0;
    uint64_t bound = 0;  // 0 until the headers have told it
    auto* data = static_cast<uint8_t*>(std::malloc(cap));
    while (data) {
        const size_t want = bound ? static_cast<size_t>(std::min<uint64_t>(bound, cap)) : cap;
        const size_t got = want > n ? std::fread(data + n, 1, want - n, f) : 0;
        n += got;
        const bool at_end = n < want;
        if (bound == 0) bound = image_jpeg_bound(d, data, n, at_end);
        if (at_end || (bound != 0 && n >= bound)) break;
        if (n < cap) continue;
        cap *= 2;
        auto* grown = static_cast<uint8_t*>(std::realloc(data, cap));
        if (!grown) std::free(data);
        data = grown;
    }
    std::fclose(f);
    *size = n;
    if (data) {
        d->file.data = data;
        d->file.size = static_cast<int64_t>(n);
        jpeg_frame_settle(d);
    }
    return data;
}

}  // namespace

Image* image_load_jpeg(const char* path, int grey) {
    auto decoder = std::make_unique<JpegDecoder>();
    JpegDecoder* d = decoder.get();
    size_t size = 0;
    uint8_t* data = image_read_file(path, &size, d);
    if (!data) return nullptr;
    const int64_t count = static_cast<int64_t>(d->width) * d->height;
    // A picture the decoder does not accept is 0 x 0 and has no pixel block at all.
    uint8_t* pixels = nullptr;
    if (count > 0) {
        // The grey form fills the first third of a block of the colour form's size, as it always
        // has: the leak report names the sizes, and pages never written cost nothing.
        pixels = static_cast<uint8_t*>(mem_new(1, static_cast<size_t>(count) * 3, "jpeg data"));
        if (!pixels) {
            std::free(data);
            return nullptr;
        }
        d->output = pixels;
        d->grey_output = grey == 1;
        jpeg_decode_scan(d);
    }
    std::free(data);
    auto* img = static_cast<Image*>(mem_new(1, sizeof(Image), "image"));
    if (!img) {
        if (pixels) mem_free(pixels);
        return nullptr;
    }
    img->width = pixels ? d->width : 0;
    img->height = pixels ? d->height : 0;
    img->pixels = pixels;
    return img;
}

bool image_jpeg_open(ImageJpegRows* r, const char* path) {
    *r = ImageJpegRows{};
    r->decoder = new JpegDecoder{};
    r->file = image_read_file(path, &r->size, r->decoder);
    if (!r->file) {
        image_jpeg_close(r);
        return false;
    }
    r->width = r->decoder->width;
    r->height = r->decoder->height;
    return true;
}

bool image_jpeg_rows(ImageJpegRows* r, int grey, JpegRowSink sink, void* context) {
    if (!r->file || r->width <= 0 || r->height <= 0) return false;
    JpegDecoder* d = r->decoder;
    d->grey_output = grey == 1;
    return jpeg_decode_bands(d, sink, context);
}

void image_jpeg_close(ImageJpegRows* r) {
    std::free(r->file);
    delete r->decoder;
    *r = ImageJpegRows{};
}

void image_free(Image* img) {
    if (!img) return;
    if (img->pixels) mem_free(img->pixels);
    mem_free(img);
}

// vorbis_encode_private.cpp -- the one entry into the privately linked Vorbis encoder. It is
// joined with libvorbisenc and libvorbis into one object whose other symbols are made local
// (see CMakeLists.txt), so it keeps to plain C types at its entries.
#include <vorbis/vorbisenc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Buffer {
    uint8_t* bytes;
    size_t size;
    size_t capacity;
};

bool buffer_append(Buffer* b, const unsigned char* p, long n) {
    if (b->size + size_t(n) > b->capacity) {
        size_t capacity = (b->size + size_t(n)) * 2 + 4096;
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(b->bytes, capacity));
        if (grown == nullptr) return false;
        b->bytes = grown;
        b->capacity = capacity;
    }
    std::memcpy(b->bytes + b->size, p, size_t(n));
    b->size += size_t(n);
    return true;
}

bool page_append(Buffer* b, const ogg_page& page) {
    return buffer_append(b, page.header, page.header_len) && buffer_append(b, page.body, page.body_len);
}

}  // namespace

namespace {

// Returns 0 with *out (malloc'd, the caller frees it) and *out_size, or -1. Sample k is
// sample_of(samples, k) in -1..1.
template <typename T>
int vorbis_encode_mono(const T* samples, float scale, size_t count, int serial, float quality, uint8_t** out,
                       size_t* out_size) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    // The declared rate only guides the encoder's model; the album takes the decoded values
    // one for one, whatever rate the stream names.
    if (vorbis_encode_init_vbr(&vi, 1, 44100, quality) != 0) {
        vorbis_info_clear(&vi);
        return -1;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    Buffer b = {nullptr, 0, 0};
    bool ok = true;
    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&vd, &vc, &header, &header_comment, &header_code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &header_comment);
    ogg_stream_packetin(&os, &header_code);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) ok = page_append(&b, page) && ok;

    const size_t chunk = 1024;
    for (size_t done = 0; done <= count;) {
        size_t n = count - done < chunk ? count - done : chunk;
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);  // end of stream
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i) buffer[0][i] = float(samples[done + i]) * scale;
            vorbis_analysis_wrote(&vd, int(n));
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) ok = page_append(&b, page) && ok;
            }
        }
        if (n == 0) break;
        done += n;
    }
    while (ogg_stream_flush(&os, &page) != 0) ok = page_append(&b, page) && ok;
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    if (!ok) {
        std::free(b.bytes);
        return -1;
    }
    *out = b.bytes;
    *out_size = b.size;
    return 0;
}

}  // namespace

extern "C" int tarvik_vorbis_encode_mono8(const int8_t* samples, size_t count, int serial, float quality,
                                          uint8_t** out, size_t* out_size) {
    return vorbis_encode_mono(samples, 1.0f / 128.0f, count, serial, quality, out, out_size);
}

extern "C" int tarvik_vorbis_encode_mono16(const int16_t* samples, size_t count, int serial, float quality,
                                           uint8_t** out, size_t* out_size) {
    return vorbis_encode_mono(samples, 1.0f / 32768.0f, count, serial, quality, out, out_size);
}

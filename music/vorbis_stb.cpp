// vorbis_stb.cpp -- the file-style Vorbis interface of vorbis_file.h over the stb decoder, whose
// whole implementation is in its header. Built instead of Tremor with TARVIK_STB_VORBIS.
#include "music/vorbis_file.h"

#include <cstdlib>
#include <cstring>

// The decoder's own code, compiled here once: no stdio (streams come from memory), no push API.
#define STB_VORBIS_NO_STDIO 1
#define STB_VORBIS_NO_PUSHDATA_API 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-value"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include <stb_vorbis.h>
#pragma GCC diagnostic pop

namespace {

constexpr size_t k_read_chunk = 4096;

// The decoder's open errors as the codes Tremor gives for the same kind of fault.
int vorbis_open_code(int error) {
    switch (error) {
    case VORBIS_outofmem: return OV_EFAULT;
    case VORBIS_feature_not_supported:
    case VORBIS_too_many_channels: return OV_EIMPL;
    case VORBIS_invalid_setup:
    case VORBIS_invalid_stream:
    case VORBIS_continued_packet_flag_invalid: return OV_EBADHEADER;
    case VORBIS_invalid_stream_structure_version: return OV_EVERSION;
    default: return OV_ENOTVORBIS;  // no Ogg page, or no Vorbis stream in it
    }
}

}  // namespace

int ov_open_callbacks(void* datasource, OggVorbis_File* vf, const char* initial, long ibytes,
                      ov_callbacks callbacks) {
    *vf = OggVorbis_File{};
    size_t capacity = k_read_chunk + (ibytes > 0 ? size_t(ibytes) : 0);
    uint8_t* data = static_cast<uint8_t*>(std::malloc(capacity));
    if (!data) return OV_EFAULT;
    size_t bytes = 0;
    if (initial && ibytes > 0) {
        std::memcpy(data, initial, size_t(ibytes));
        bytes = size_t(ibytes);
    }
    for (;;) {
        if (capacity - bytes < k_read_chunk) {
            uint8_t* grown = static_cast<uint8_t*>(std::realloc(data, capacity * 2));
            if (!grown) {
                std::free(data);
                return OV_EFAULT;
            }
            data = grown;
            capacity *= 2;
        }
        size_t got = callbacks.read_func(data + bytes, 1, k_read_chunk, datasource);
        if (got == 0) break;
        bytes += got;
    }
    int error = 0;
    stb_vorbis* decoder = bytes <= size_t(INT32_MAX) ? stb_vorbis_open_memory(data, int(bytes), &error, nullptr) : nullptr;
    if (!decoder) {
        std::free(data);
        return vorbis_open_code(error);
    }
    stb_vorbis_info info = stb_vorbis_get_info(decoder);
    vf->datasource = datasource;
    vf->callbacks = callbacks;
    vf->data = data;
    vf->bytes = bytes;
    vf->decoder = decoder;
    vf->info.channels = info.channels;
    vf->info.rate = long(info.sample_rate);
    return 0;
}

vorbis_info* ov_info(OggVorbis_File* vf, int) { return vf->decoder ? &vf->info : nullptr; }

long ov_read(OggVorbis_File* vf, char* buffer, int length, int* bitstream) {
    if (!vf->decoder) return OV_EINVAL;
    if (bitstream) *bitstream = 0;
    const int channels = vf->info.channels;
    const int values = length / 2 / channels * channels;
    if (values <= 0) return 0;
    // The decoder writes native shorts, which are little-endian on every target we build for.
    short* out = reinterpret_cast<short*>(buffer);
    int frames = stb_vorbis_get_samples_short_interleaved(vf->decoder, channels, out, values);
    return long(frames) * channels * 2;
}

int ov_clear(OggVorbis_File* vf) {
    if (vf->decoder) stb_vorbis_close(vf->decoder);
    if (vf->data && vf->callbacks.close_func) vf->callbacks.close_func(vf->datasource);
    std::free(vf->data);
    *vf = OggVorbis_File{};
    return 0;
}

// vorbis.cpp -- Vorbis-compressed sample blocks: an in-memory source for the Vorbis decoder (Tremor,
// or the stb decoder behind the same interface) and the decode of one block into signed 8-bit
// sample bytes.
#include "music/vorbis.h"

#include <cstring>

#include "music/module.h"
#include "music/vorbis_file.h"

namespace {

const uint8_t* g_vorbis_block;
int32_t g_vorbis_length;
int32_t g_vorbis_position;

// Large enough for the longest sample, 65535 values; main thread only.
int16_t g_vorbis_decoded[65536];

}  // namespace

void vorbis_mem_open(const uint8_t* block, uint32_t length) {
    g_vorbis_block = block;
    g_vorbis_length = int32_t(length);
    g_vorbis_position = 0;
}

size_t vorbis_mem_read(void* dest, size_t size, size_t count, void* source) {
    size_t total = size * count;
    if (total == 0) return count;
    uint8_t* out = static_cast<uint8_t*>(dest);
    const uint8_t* block = static_cast<const uint8_t*>(source);
    for (size_t k = 0; k < total; ++k) {
        // A position before the block (a seek back past its start) reads nothing either.
        if (g_vorbis_position >= g_vorbis_length || g_vorbis_position < 0) return k;
        out[k] = block[g_vorbis_position];
        ++g_vorbis_position;
    }
    return count;
}

int vorbis_mem_seek(void* source, int64_t offset, int origin) {
    uint32_t low = uint32_t(uint64_t(offset));
    switch (origin) {
    case 0: g_vorbis_position = int32_t(low); break;
    case 1: g_vorbis_position = int32_t(uint32_t(g_vorbis_position) + low); break;
    case 2: g_vorbis_position = int32_t(uint32_t(g_vorbis_length) - low); break;
    default: break;
    }
    return 0;
}

int vorbis_mem_close(void* source) { return 0; }

long vorbis_mem_tell(void* source) { return g_vorbis_position; }

int sample_decode_vorbis(const uint8_t* block, uint32_t block_length, int8_t* dest,
                         uint32_t length) {
    vorbis_mem_open(block, block_length);
    ov_callbacks callbacks = {vorbis_mem_read, vorbis_mem_seek, vorbis_mem_close, vorbis_mem_tell};
    OggVorbis_File stream;
    int code = ov_open_callbacks(const_cast<uint8_t*>(block), &stream, nullptr, 0, callbacks);
    if (code < 0) return code;
    ov_info(&stream, -1);

    if (length > 65535) length = 65535;
    std::memset(g_vorbis_decoded, 0, sizeof g_vorbis_decoded);
    char* buffer = reinterpret_cast<char*>(g_vorbis_decoded);
    int bitstream = 0;
    int wanted = int(2 * length);
    int offset = 0;
    long r = ov_read(&stream, buffer + offset, wanted, &bitstream);
    while (r > 0 && r < wanted) {
        wanted -= int(r);
        offset += int(r);
        r = ov_read(&stream, buffer + offset, wanted, &bitstream);
    }
    // The high byte of each little-endian 16-bit value.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(g_vorbis_decoded);
    for (uint32_t i = 0; i < length; ++i) dest[i] = int8_t(bytes[2 * i + 1]);
    ov_clear(&stream);
    return 0;
}

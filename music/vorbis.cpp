// vorbis.cpp -- Vorbis-compressed sample blocks: an in-memory source for the Vorbis decoder (Tremor,
// or the stb decoder behind the same interface) and the decode of one block into signed 8-bit
// sample bytes.
#include "music/vorbis.h"

#include <cstring>
#include <vector>

#include "music/module.h"
#include "music/vorbis_file.h"

VorbisSource vorbis_mem_open(const uint8_t* block, uint32_t length) {
    VorbisSource source;
    source.block = block;
    source.length = int32_t(length);
    return source;
}

size_t vorbis_mem_read(void* dest, size_t size, size_t count, void* source) {
    VorbisSource& s = *static_cast<VorbisSource*>(source);
    size_t total = size * count;
    if (total == 0) return count;
    uint8_t* out = static_cast<uint8_t*>(dest);
    for (size_t k = 0; k < total; ++k) {
        // A position before the block (a seek back past its start) reads nothing either.
        if (s.position >= s.length || s.position < 0) return k;
        out[k] = s.block[s.position];
        ++s.position;
    }
    return count;
}

int vorbis_mem_seek(void* source, int64_t offset, int origin) {
    VorbisSource& s = *static_cast<VorbisSource*>(source);
    uint32_t low = uint32_t(uint64_t(offset));
    switch (origin) {
    case 0: s.position = int32_t(low); break;
    case 1: s.position = int32_t(uint32_t(s.position) + low); break;
    case 2: s.position = int32_t(uint32_t(s.length) - low); break;
    default: break;
    }
    return 0;
}

int vorbis_mem_close(void*) { return 0; }

long vorbis_mem_tell(void* source) { return static_cast<VorbisSource*>(source)->position; }

int sample_decode_vorbis(const uint8_t* block, uint32_t block_length, int8_t* dest,
                         uint32_t length) {
    VorbisSource source = vorbis_mem_open(block, block_length);
    ov_callbacks callbacks = {vorbis_mem_read, vorbis_mem_seek, vorbis_mem_close, vorbis_mem_tell};
    OggVorbis_File stream;
    int code = ov_open_callbacks(&source, &stream, nullptr, 0, callbacks);
    if (code < 0) return code;
    ov_info(&stream, -1);

    if (length > 65535) length = 65535;
    // Large enough for the longest sample, 65535 values, zero where the stream ends early.
    std::vector<int16_t> decoded(65536, 0);
    char* buffer = reinterpret_cast<char*>(decoded.data());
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
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(decoded.data());
    for (uint32_t i = 0; i < length; ++i) dest[i] = int8_t(bytes[2 * i + 1]);
    ov_clear(&stream);
    return 0;
}

// vorbis.h -- the in-memory source that the Vorbis decoder reads a compressed sample block from:
// a record of the caller's per block, passed to the decoder's callbacks as their `source`.
#pragma once

#include <cstddef>
#include <cstdint>

struct VorbisSource {
    const uint8_t* block = nullptr;
    int32_t length = 0;
    int32_t position = 0;
};

VorbisSource vorbis_mem_open(const uint8_t* block, uint32_t length);  // position 0
// The callbacks; `source` is a VorbisSource.
size_t vorbis_mem_read(void* dest, size_t size, size_t count, void* source);
int vorbis_mem_seek(void* source, int64_t offset, int origin);  // low 32 bits used
int vorbis_mem_close(void* source);
long vorbis_mem_tell(void* source);

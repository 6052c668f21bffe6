// vorbis.h -- the in-memory source that the Vorbis decoder reads a compressed sample block from.
// One block at a time: its length and read position are static.
#pragma once

#include <cstddef>
#include <cstdint>

void vorbis_mem_open(const uint8_t* block, uint32_t length);  // position 0
size_t vorbis_mem_read(void* dest, size_t size, size_t count, void* source);
int vorbis_mem_seek(void* source, int64_t offset, int origin);  // low 32 bits used
int vorbis_mem_close(void* source);
long vorbis_mem_tell(void* source);

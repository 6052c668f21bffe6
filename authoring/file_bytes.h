// file_bytes.h -- a tracker file's bytes read little-endian, as zero past their end, so that a
// reader never reads beyond what the file holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct FileBytes {
    const uint8_t* p;
    size_t n;
    uint8_t u8(uint64_t at) const { return at < n ? p[at] : 0; }
    uint32_t u16(uint64_t at) const { return uint32_t(u8(at)) | uint32_t(u8(at + 1)) << 8; }
    uint32_t u32(uint64_t at) const { return u16(at) | u16(at + 2) << 16; }
    // Bytes of [at, at + len) that the file holds.
    uint64_t held(uint64_t at, uint64_t len) const { return at >= n ? 0 : std::min<uint64_t>(len, n - at); }
    bool is(uint64_t at, const char* four) const { return held(at, 4) == 4 && std::memcmp(p + at, four, 4) == 0; }
};

// vorbis_encode.cpp -- the C++ face of the privately linked encoder.
#include "authoring/vorbis_encode.h"

#include <cstdlib>

// Hands samples to the C entries of the encoder and gives back vectors: each wrapper copies the
// buffer it receives, frees it, and turns a nonzero result into an empty vector.
extern "C" int tarvik_vorbis_encode_mono8(const int8_t* samples, size_t count, int serial, float quality,
                                          uint8_t** out, size_t* out_size);

extern "C" int tarvik_vorbis_encode_mono16(const int16_t* samples, size_t count, int serial, float quality,
                                           uint8_t** out, size_t* out_size);

std::vector<uint8_t> vorbis_encode16(const std::vector<int16_t>& samples, int serial, float quality) {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    // A failing entry leaves `bytes` null, so this early return has nothing to free.
    if (tarvik_vorbis_encode_mono16(samples.data(), samples.size(), serial, quality, &bytes, &size) != 0) return {};
    std::vector<uint8_t> out(bytes, bytes + size);
    // The buffer grew by realloc, so it is released with free, not delete.
    std::free(bytes);
    return out;
}

// The 8-bit entry scales by 1/128.
std::vector<uint8_t> vorbis_encode(const std::vector<int8_t>& samples, int serial, float quality) {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (tarvik_vorbis_encode_mono8(samples.data(), samples.size(), serial, quality, &bytes, &size) != 0) return {};
    std::vector<uint8_t> out(bytes, bytes + size);
    std::free(bytes);
    return out;
}

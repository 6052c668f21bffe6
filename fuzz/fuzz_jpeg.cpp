// fuzz_jpeg.cpp -- the JPEG decoder on any bytes: no crash, no undefined behaviour, no hang, and
// the vector paths (AVX2, SSSE3) give the same pixels as the SSE2 ones.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/jpeg.h"

namespace {

// Larger frames decode correctly but too slowly for a fuzzer under the sanitizers.
constexpr int64_t k_fuzz_max_pixels = 1 << 18;

bool decode(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    static JpegDecoder d;
    if (!jpeg_open_memory(&d, data, size)) return false;
    if (static_cast<int64_t>(d.width) * d.height > k_fuzz_max_pixels) return false;
    out->assign(static_cast<size_t>(d.width) * d.height * 3, 0x5A);
    d.output = out->data();
    jpeg_decode_scan(&d);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> dispatched, baseline;
    g_jpeg_sse2_only = false;
    if (!decode(data, size, &dispatched)) return 0;
    g_jpeg_sse2_only = true;
    decode(data, size, &baseline);
    g_jpeg_sse2_only = false;
    if (dispatched != baseline) std::abort();
    return 0;
}

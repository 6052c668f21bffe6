// fuzz_jpeg_diff.cpp -- the fast JPEG decoder against the literal one of the tests on any bytes,
// in both forms: the same size, the same colour bytes, and grey bytes that are the mean of each
// colour triple. Any difference aborts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "graphics/image.h"
#include "graphics/jpeg.h"
#include "tests/graphics/jpeg_reference.h"

namespace {

// The literal decoder takes a bit per call: larger frames are correct but too slow to fuzz.
constexpr int64_t k_diff_max_pixels = 1 << 16;

// Both decoders read a file: the input goes to one per process.
const std::string& input_path() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("tarvik_jpeg_diff_" + std::to_string(getpid()) + ".jpg")).string();
    return path;
}

bool write_input(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(input_path().c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

[[noreturn]] void differ(const char* what, int64_t at) {
    std::fprintf(stderr, "fast and literal decoders differ: %s at %lld\n", what, static_cast<long long>(at));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static JpegDecoder probe;
    if (jpeg_open_memory(&probe, data, size) &&
        static_cast<int64_t>(probe.width) * probe.height > k_diff_max_pixels)
        return 0;
    if (!write_input(data, size)) return 0;
    const char* path = input_path().c_str();
    RefPicture ref = ref_load_jpeg(path);
    Image* colour = image_load_jpeg(path, 0);
    Image* grey = image_load_jpeg(path, 1);
    if (!ref.opened || !colour || !grey) differ("opening", 0);
    if (colour->width != ref.width || colour->height != ref.height) differ("size", 0);
    if (grey->width != ref.width || grey->height != ref.height) differ("grey size", 0);
    const int64_t pixels = static_cast<int64_t>(ref.width) * ref.height;
    for (int64_t i = 0; i < pixels * 3; ++i)
        if (colour->pixels[i] != ref.rgb[i]) differ("colour byte", i);
    for (int64_t i = 0; i < pixels; ++i)
        if (grey->pixels[i] != (ref.rgb[3 * i] + ref.rgb[3 * i + 1] + ref.rgb[3 * i + 2]) / 3) differ("grey byte", i);
    image_free(colour);
    image_free(grey);
    return 0;
}

// fuzz_bmp.cpp -- the BMP loader on any file: no crash or overrun, and a record that is either
// 0 x 0 without pixels or has pixels for its whole size, in both forms.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = "fuzz_bmp_" + std::to_string(getpid()) + ".bmp";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (int grey : {0, 1}) {
        Image* img = image_load_bmp(path.c_str(), grey);
        if (!img) std::abort();
        const bool empty = img->width == 0 && img->height == 0 && img->pixels == nullptr;
        const bool full = img->width > 0 && img->height > 0 && img->pixels != nullptr;
        if (!empty && !full) std::abort();
        if (full) {
            // Touch the last byte so that a short block shows up under the address sanitizer.
            const size_t bytes = static_cast<size_t>(img->width) * img->height * (grey ? 1 : 3);
            volatile uint8_t last = img->pixels[bytes - 1];
            (void)last;
        }
        image_free(img);
    }
    std::remove(path.c_str());
    return 0;
}

// jpeg_bench.cpp -- megapixels per second decoding baseline JPEGs from memory: our decoder,
// stb_image, and libjpeg-turbo with its default settings and in its fast mode (fast integer
// transform, no fancy upsampling). The pictures are encoded here with libjpeg (photo.h).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

#include "bench/graphics/photo.h"
#include "graphics/jpeg.h"

namespace {

// Pictures are encoded once, outside the timed loops, and kept in a cache; every benchmark then
// decodes the same bytes from memory again and again. The list at the end gives all five
// benchmarks the same size, quality and sampling arguments, which arg_picture turns back into a
// cached Picture. Four of them report megapixels per second through set_rate, while the paired one
// times both decoders itself and reports ratios.
struct Picture {
    int width, height;
    std::vector<uint8_t> jpeg;
};

// The key spells out all four arguments, such as 640x480q75s, so 4:2:0 and 4:4:4 versions stay
// apart. The returned reference remains valid when later pictures are added, because a std::map
// does not move its elements.
const Picture& picture(int w, int h, int quality, bool subsample) {
    static std::map<std::string, Picture> cache;
    std::string key = std::to_string(w) + "x" + std::to_string(h) + "q" + std::to_string(quality) + (subsample ? "s" : "");
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, Picture{w, h, photo_jpeg(w, h, quality, subsample)}).first;
    return it->second;
}

// Call it after the loop, when the iteration count is final. The counter holds the total
// megapixels, and kIsRate divides it by the measured time: 100 passes over 640x480 are 30.72 MP,
// which in 0.1 s gives 307.2 MP/s.
void set_rate(benchmark::State& state, const Picture& p) {
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(p.width) * p.height / 1e6 * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

const Picture& arg_picture(const benchmark::State& state) {
    return picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)),
                   state.range(3) != 0);
}

void BM_tarvik(benchmark::State& state) {
    const Picture& p = arg_picture(state);
    std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height * 3);
    // Static, so one decoder object is reused by every pass and its construction stays out of the
    // timing.
    static JpegDecoder d;
    for (auto _ : state) {
        if (!jpeg_open_memory(&d, p.jpeg.data(), p.jpeg.size())) state.SkipWithError("rejected");
        d.output = out.data();
        jpeg_decode_scan(&d);
        benchmark::DoNotOptimize(out.data());
    }
    set_rate(state, p);
}

void BM_stb_image(benchmark::State& state) {
    const Picture& p = arg_picture(state);
    for (auto _ : state) {
        int w, h, n;
        // The final 3 asks for RGB whatever the file holds, to match the other decoders' output.
        // The library allocates the pixels itself, so each pass also pays for that allocation and
        // its release.
        stbi_uc* px = stbi_load_from_memory(p.jpeg.data(), static_cast<int>(p.jpeg.size()), &w, &h, &n, 3);
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
    }
    set_rate(state, p);
}

// Builds and destroys a whole libjpeg decompressor per call, so setup counts in the time. `out`
// must already hold width * height * 3 bytes. The standard error handler ends the process on a
// fatal error, hence no result to check.
void libjpeg_decode(const Picture& p, std::vector<uint8_t>& out, bool fast) {
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, p.jpeg.data(), static_cast<unsigned long>(p.jpeg.size()));
    jpeg_read_header(&c, TRUE);
    // Reading the header fills in default decoding parameters, so these choices must come after it
    // and before the decompressor starts.
    c.out_color_space = JCS_RGB;
    if (fast) {
        c.dct_method = JDCT_IFAST;
        c.do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(&c);
    while (c.output_scanline < c.output_height) {
        // output_scanline advances as rows are read, so it also gives the write position: at width
        // 640, row 2 starts at byte 3840.
        JSAMPROW row = out.data() + static_cast<size_t>(c.output_scanline) * p.width * 3;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
}

void BM_libjpeg_default(benchmark::State& state) {
    const Picture& p = arg_picture(state);
    std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height * 3);
    for (auto _ : state) {
        libjpeg_decode(p, out, false);
        benchmark::DoNotOptimize(out.data());
    }
    set_rate(state, p);
}

void BM_libjpeg_fast(benchmark::State& state) {
    const Picture& p = arg_picture(state);
    std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height * 3);
    for (auto _ : state) {
        libjpeg_decode(p, out, true);
        benchmark::DoNotOptimize(out.data());
    }
    set_rate(state, p);
}

// Ours and the fast mode in turns, one decode each per iteration, timed by the thread's CPU
// clock: on a loaded machine both meet the same conditions. Counters: the fast mode's time over
// ours (above 1: ours is faster), over the whole run and between the quickest decodes of each.
void BM_ours_vs_fast(benchmark::State& state) {
    const Picture& p = arg_picture(state);
    std::vector<uint8_t> out(static_cast<size_t>(p.width) * p.height * 3);
    static JpegDecoder d;
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    // The least times start at 1e9 seconds so that the first decode replaces them.
    double ours = 0, fast = 0, ours_least = 1e9, fast_least = 1e9;
    for (auto _ : state) {
        const double t0 = now();
        jpeg_open_memory(&d, p.jpeg.data(), p.jpeg.size());
        d.output = out.data();
        jpeg_decode_scan(&d);
        benchmark::DoNotOptimize(out.data());
        // One reading ends our decode and starts the other, so both spans include their own setup.
        const double t1 = now();
        libjpeg_decode(p, out, true);
        benchmark::DoNotOptimize(out.data());
        const double t2 = now();
        ours += t1 - t0;
        fast += t2 - t1;
        ours_least = std::min(ours_least, t1 - t0);
        fast_least = std::min(fast_least, t2 - t1);
    }
    state.counters["fast/ours"] = fast / ours;
    state.counters["least"] = fast_least / ours_least;
}

// width, height, quality, 4:2:0 (1) or 4:4:4 (0)
void pictures(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "q", "420"});
    // Two sizes, two samplings and two qualities make eight runs per benchmark. The order of the
    // values must match the range indexes in arg_picture.
    for (int size = 0; size < 2; ++size)
        for (int sub : {1, 0})
            for (int q : {75, 95}) b->Args({size ? 1920 : 640, size ? 1080 : 480, q, sub});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_tarvik)->Apply(pictures);
BENCHMARK(BM_stb_image)->Apply(pictures);
BENCHMARK(BM_libjpeg_default)->Apply(pictures);
BENCHMARK(BM_libjpeg_fast)->Apply(pictures);
BENCHMARK(BM_ours_vs_fast)->Apply(pictures);

}  // namespace

BENCHMARK_MAIN();

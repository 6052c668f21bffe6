// jpeg_test.cpp -- the JPEG decoder: the transform and colour conversion on known values, the
// fast decoder against the literal reference on pictures made here with cjpeg (and damaged
// copies of them), closeness to djpeg, and the files that must come out as 0 x 0 pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/mem.h"
#include "graphics/image.h"
#include "graphics/jpeg.h"
#include "graphics_util.h"
#include "jpeg_reference.h"

using namespace gfx_test;

namespace {

// Tests the JPEG decoder from single blocks up to whole files. The first tests feed the transform
// and colour routines known or pseudo-random values and compare the vector forms with the scalar
// ones, switching the global g_jpeg_sse2_only and setting it back at the end. The corpus tests
// share pictures that corpus() makes once with cjpeg, and are skipped when there are none.
// expect_same_as_reference is the common check: it decodes a file with both decoders and compares
// every byte. The last tests take the picture in bands through a sink and compare the collected
// rows with the whole load.
TEST(JpegBlock, DcOnlyBlockIsFlat) {
    struct Case {
        int32_t q, d;
        uint8_t sample;
    };
    // q x d / 8 rounded down, plus 128, clamped.
    const Case cases[] = {{16, 10, 148}, {1, 0, 128}, {8, -16, 112}, {2, -1, 127},
                          {255, 100, 255}, {255, -100, 0}, {3, 5, 129}};
    for (const Case& c : cases) {
        int32_t coef[64] = {}, quant[64], w[64];
        std::fill(quant, quant + 64, 1);
        // Only the DC entry is set, so w[0] becomes q x d x 512 and every sample is the same. For
        // q = 2, d = -1 the quotient -2 / 8 rounds down to -1, giving 127; for 3 x 5 it is 15 / 8
        // = 1, giving 129.
        coef[0] = c.d;
        quant[0] = c.q;
        jpeg_dequantise(coef, quant, w);
        jpeg_idct(w);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(jpeg_sample(w[i]), c.sample) << "q=" << c.q << " d=" << c.d << " i=" << i;
    }
}

TEST(JpegBlock, DequantisationUsesPrescaleAndZigZag) {
    // Coefficient at zig-zag position 2 is natural (1, 0): scale 710 x 512 >> 9 = 710 per unit.
    int32_t coef[64] = {}, quant[64], w[64];
    std::fill(quant, quant + 64, 1);
    coef[2] = 3;
    quant[2] = 5;
    jpeg_dequantise(coef, quant, w);
    // Only natural index 8, row 1 column 0, may be non-zero, and it is 15 x 710 = 10650. A mix-up
    // of rows and columns would put it at index 1.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(w[i], i == 8 ? 5 * 3 * 710 : 0) << i;
    // A damaged block whose product leaves 32 bits keeps to 64-bit arithmetic, taken mod 2^32.
    coef[2] = 0;
    coef[0] = 2000000000;
    quant[0] = 65535;
    jpeg_dequantise(coef, quant, w);
    // The product is about 3.4e19, beyond even 2^64, so it is formed in unsigned arithmetic where
    // wrapping is defined. Bits 9 to 40 of it make up the expected value.
    uint64_t p = static_cast<uint64_t>(65535) * 2000000000ull * 512 * 512;
    EXPECT_EQ(w[0], static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(p) >> 9)));
}

TEST(JpegColour, YccToRgbTable) {
    struct Case {
        uint8_t y, cb, cr, r, g, b;
    };
    // The second row traces the rounding: cb - 128 is -28 and cr - 128 is 22, so red is 200 + 30,
    // green is 200 - 15 + 10 and blue is 200 - 50. In the fourth row green is 92 and not 91,
    // because -46720 >> 9 rounds down. The third row needs the upper clamp, since red reaches 277.
    const Case cases[] = {{128, 128, 128, 128, 128, 128}, {200, 100, 150, 230, 195, 150},
                          {100, 128, 255, 255, 10, 100},  {0, 128, 0, 0, 92, 0},
                          {255, 255, 255, 255, 122, 255}, {0, 0, 0, 0, 136, 0}};
    std::vector<uint8_t> buf;
    for (const Case& c : cases) buf.insert(buf.end(), {c.y, c.cb, c.cr});
    // The six triples are converted in place as a picture six pixels wide and one high.
    jpeg_ycc_to_rgb(buf.data(), static_cast<int32_t>(std::size(cases)), 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(buf[3 * i], cases[i].r) << i;
        EXPECT_EQ(buf[3 * i + 1], cases[i].g) << i;
        EXPECT_EQ(buf[3 * i + 2], cases[i].b) << i;
    }
}

// The vector transform against the scalar one, on typical blocks and on blocks whose
// arithmetic wraps (damaged data reaches them), in every form; the clearing form also leaves
// its block all zero.
TEST(JpegBlock, VectorTransformEqualsScalar) {
    Lcg rng(99);
    for (int t = 0; t < 8000; ++t) {
        // The kind changes with every block, the instruction set every 4 and the clearing form
        // every 8. Sixteen blocks in a row therefore cover all combinations, and 8000 blocks give
        // each of them 500 times.
        g_jpeg_sse2_only = (t / 4) % 2 == 1;
        const bool clearing = (t / 8) % 2 == 1;
        int32_t w[64];
        const int kind = t % 4;
        for (int i = 0; i < 64; ++i) {
            uint32_t r = rng.next();
            // Kind 0 is sparse, kind 1 is dense with large values, kind 2 covers the full 32-bit
            // range so that sums wrap, and kind 3 has a strong first entry with small sparse ones
            // after it. next() gives only 24 bits, which is why kind 2 multiplies to spread them
            // over 32.
            if (kind == 0) w[i] = (r % 8 == 0) ? static_cast<int32_t>(r % 40000) - 20000 : 0;
            else if (kind == 1) w[i] = static_cast<int32_t>(r % 2000000) - 1000000;
            else if (kind == 2) w[i] = static_cast<int32_t>(r * 2654435761u);
            else w[i] = i == 0 ? static_cast<int32_t>(r % 600000) - 300000 : (r % 3 == 0 ? static_cast<int32_t>(r % 5000) - 2500 : 0);
        }
        // Rows are 11 bytes apart for 8 samples, so three marked bytes after a row show a store
        // that is too wide.
        uint8_t fast[8 * 11];
        std::memset(fast, 0xAB, sizeof fast);
        if (clearing) {
            // The clearing form gets a copy, because w is still needed for the scalar run.
            alignas(32) int32_t cleared[64];
            std::memcpy(cleared, w, sizeof w);
            jpeg_idct_samples_clear(cleared, fast, 11);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(cleared[i], 0) << "block " << t;
        } else {
            jpeg_idct_samples(w, fast, 11);
        }
        // Overwrites w, so it has to come after the vector call that reads it.
        jpeg_idct(w);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) ASSERT_EQ(fast[r * 11 + c], jpeg_sample(w[r * 8 + c])) << "block " << t;
            // Looks at the gaps between rows, which follow rows 0 to 6.
            for (int c = 8; c < 11 && r < 7; ++c) ASSERT_EQ(fast[r * 11 + c], 0xAB) << "wrote outside the block";
        }
    }
    // The flag is global to the process, so tests that run later must find it off again.
    g_jpeg_sse2_only = false;
}

TEST(JpegColour, VectorRowsEqualScalar) {
    Lcg rng(7);
    // Running through every width from 0 to 79 covers rows shorter than a vector and many
    // different remainders after the last full one.
    for (int width = 0; width < 80; ++width) {
        for (int form = 0; form < 4; ++form) {
            // Bit 0 of form selects half-width chroma and bit 1 the SSE2 path, so the four values
            // cover each pairing.
            const bool half = form & 1;
            g_jpeg_sse2_only = form & 2;
            std::vector<uint8_t> y(width + 1), cb(width + 1), cr(width + 1);
            for (auto* v : {&y, &cb, &cr})
                for (uint8_t& b : *v) b = static_cast<uint8_t>(rng.next());
            // Eight marked bytes follow the row; at width 0 they are all there is, and none may
            // change.
            std::vector<uint8_t> fast(3 * width + 8, 0xAB), slow(3 * width);
            jpeg_ycc_row(y.data(), cb.data(), cr.data(), half, fast.data(), width);
            for (int x = 0; x < width; ++x) {
                // With half-width chroma two neighbours share a sample: pixels 6 and 7 both use
                // entry 3.
                int c = half ? x / 2 : x;
                slow[3 * x] = y[x];
                slow[3 * x + 1] = cb[c];
                slow[3 * x + 2] = cr[c];
            }
            // slow holds Y, Cb, Cr triples up to here and is turned into RGB in place by the
            // scalar routine.
            jpeg_ycc_to_rgb(slow.data(), width, 1);
            ASSERT_EQ(std::vector<uint8_t>(fast.begin(), fast.begin() + 3 * width), slow) << width << " " << half;
            for (size_t i = 3 * width; i < fast.size(); ++i) ASSERT_EQ(fast[i], 0xAB) << "wrote past the row";
        }
    }
    g_jpeg_sse2_only = false;
}

// Row pairs sharing half-width chroma: the two rows jpeg_ycc_row makes, without a byte beyond.
TEST(JpegColour, VectorRowPairsEqualRows) {
    Lcg rng(11);
    for (int width = 0; width < 140; ++width) {
        for (bool sse2 : {false, true}) {
            g_jpeg_sse2_only = sse2;
            // y holds two rows of width + 1 bytes, the second starting at offset width + 1. The
            // chroma length covers odd widths: width 5 needs entries 0 to 2, and 5 / 2 + 1 is 3.
            std::vector<uint8_t> y(2 * width + 2), cb(width / 2 + 1), cr(width / 2 + 1);
            for (auto* v : {&y, &cb, &cr})
                for (uint8_t& b : *v) b = static_cast<uint8_t>(rng.next());
            std::vector<uint8_t> pair(6 * width + 8, 0xAB), rows(6 * width);
            const uint8_t* y1 = y.data() + width + 1;
            // Both output rows lie back to back in one buffer, so a first row written too long
            // spoils the second unless that is written later; the bytes after the second row are
            // checked separately.
            jpeg_ycc_row_pair(y.data(), y1, cb.data(), cr.data(), pair.data(), pair.data() + 3 * width, width);
            // The expected rows come from the SSE2 form of jpeg_ycc_row in both rounds; the loop
            // sets the flag anew before the next pair call.
            g_jpeg_sse2_only = true;
            jpeg_ycc_row(y.data(), cb.data(), cr.data(), true, rows.data(), width);
            jpeg_ycc_row(y1, cb.data(), cr.data(), true, rows.data() + 3 * width, width);
            ASSERT_EQ(std::vector<uint8_t>(pair.begin(), pair.begin() + 6 * width), rows) << width << " " << sse2;
            for (size_t i = 6 * width; i < pair.size(); ++i) ASSERT_EQ(pair[i], 0xAB) << "wrote past the rows";
        }
    }
    g_jpeg_sse2_only = false;
}

// ---- Pictures made with cjpeg ----------------------------------------------------------------

struct Corpus {
    // Stays empty, like the lists, when cjpeg is missing.
    std::string dir;
    std::vector<std::string> files;         // as cjpeg wrote them
    // Entry i belongs to entry i of colour_options, so both lists must grow together.
    std::vector<std::string> colour_files;  // the subset with three components
    std::vector<std::string> restart_files; // the subset with restart markers
    std::vector<std::string> colour_options;  // cjpeg options of each colour file
};

// The pictures are made once per build tree (by one shell running every cjpeg) and shared by
// the test processes; a new generator gets a new folder name.
const Corpus& corpus() {
    // Runs on the first call in a process; later calls return the same object.
    static Corpus c = [] {
        Corpus k;
        // Empty lists make the JpegCorpus fixture skip its tests.
        if (!have_tool("cjpeg")) return k;
        k.dir = std::string(TARVIK_BUILD_DIR) + "/graphics_corpus_v1";
        // The script creates the file done as its last step, so its presence tells that the whole
        // job list was worked through.
        const bool ready = std::filesystem::exists(k.dir + "/done");
        const std::string work = ready ? k.dir : make_scratch("jpeg_corpus");
        struct Size {
            int w, h;
        };
        // 1 x 1 is the smallest picture, 17 x 9 goes one pixel past a 16 x 8 unit, 64 x 40 is made
        // of whole 8 x 8 blocks, and 97 x 61 has partial blocks on both edges.
        const Size sizes[] = {{1, 1}, {17, 9}, {64, 40}, {97, 61}};
        struct Job {
            std::string src, opts, name;
            bool colour;
        };
        std::vector<Job> jobs;
        auto add = [&](const std::string& src, const std::string& opts, bool colour) {
            // File names come from the position in the list, and the list is rebuilt the same way
            // when the folder already exists. Inserting or reordering jobs without a new folder
            // name would pair old files with the wrong options.
            jobs.push_back({src, opts, "c" + std::to_string(jobs.size()) + ".jpg", colour});
        };
        for (const Size& s : sizes) {
            const std::string name = "src_" + std::to_string(s.w) + "x" + std::to_string(s.h);
            if (!ready) {
                // The seeds depend on the size alone, so every build tree gets the same source
                // pictures.
                write_file(work + "/" + name + ".ppm", make_pnm(s.w, s.h, 3, static_cast<uint32_t>(s.w * 31 + s.h)));
                write_file(work + "/" + name + ".pgm", make_pnm(s.w, s.h, 1, static_cast<uint32_t>(s.w * 17 + s.h)));
            }
            // Five samplings by five qualities make 25 colour files per size; the grey jobs below
            // add five more.
            for (const char* sample : {"1x1", "2x1", "2x2", "4x1", "1x2"})
                for (int q : {5, 40, 75, 95, 100})
                    add(name + ".ppm", "-baseline -quality " + std::to_string(q) + " -sample " + sample, true);
            for (int q : {5, 50, 90, 100}) add(name + ".pgm", "-baseline -quality " + std::to_string(q), false);
            add(name + ".pgm", "-baseline -quality 75 -sample 2x2", false);  // grey with factors above 1
        }
        // In cjpeg a plain number counts MCU rows between restart markers, and a number with B
        // counts MCUs.
        for (const char* restart : {"1", "2", "1B", "3B", "7B"}) {
            add("src_97x61.ppm", std::string("-quality 80 -sample 2x2 -restart ") + restart, true);
            add("src_97x61.ppm", std::string("-quality 80 -sample 1x1 -restart ") + restart, true);
            add("src_97x61.pgm", std::string("-quality 80 -restart ") + restart, false);
        }
        add("src_97x61.ppm", "-quality 85 -optimize -sample 2x1", true);
        add("src_97x61.ppm", "-quality 3", true);  // 16-bit tables make an extended frame: rejected
        add("src_17x9.ppm", "-quality 85 -optimize -sample 4x1", true);
        if (!ready) {
            std::string script = "cd '" + work + "' || exit 1\n";
            for (const Job& j : jobs) script += "cjpeg " + j.opts + " -outfile " + j.name + " " + j.src + "\n";
            script += ": > done\n";
            write_file(work + "/make.sh", script);
            // The exit code is not needed here: a picture that was not written is passed over when
            // the lists are filled.
            run("sh '" + work + "/make.sh'");
            // Another process may have finished first; then its folder is used.
            std::error_code ec;
            // Moving the finished folder in one step keeps other processes from seeing a half-made
            // corpus. If it succeeds, the scratch path is gone and the removal at exit finds
            // nothing; if the target is already there with files in it, the move fails and the
            // scratch copy is removed at exit.
            std::filesystem::rename(work, k.dir, ec);
        }
        for (const Job& j : jobs) {
            const std::string out = k.dir + "/" + j.name;
            // Leaves out a job whose picture cjpeg did not produce, so the lists name existing
            // files only.
            if (!std::filesystem::exists(out)) continue;
            k.files.push_back(out);
            if (j.colour) k.colour_files.push_back(out);
            if (j.colour) k.colour_options.push_back(j.opts);
            // Grey and colour files both go in here, unlike colour_files.
            if (j.opts.find("-restart") != std::string::npos) k.restart_files.push_back(out);
        }
        return k;
    }();
    return c;
}

// Fast and literal decoders on one file: same size and the same bytes, in both forms.
void expect_same_as_reference(const std::string& path) {
    Image* img = image_load_jpeg(path.c_str(), 0);
    ASSERT_NE(img, nullptr) << path;
    const int64_t pixels = static_cast<int64_t>(img->width) * img->height;
    // The largest corpus picture has 97 x 61 = 5917 pixels, so undamaged ones stay far below this
    // limit. Without it the byte-by-byte reference could be asked for up to 64 million pixels.
    if (pixels > 40000) {  // damage made the frame large; the fast decoder survived it
        image_free(img);
        return;
    }
    RefPicture ref = ref_load_jpeg(path.c_str());
    // An unreadable file also gives 0 x 0, so this tells a rejected picture from a missing one.
    ASSERT_TRUE(ref.opened);
    ASSERT_EQ(img->width, ref.width) << path;
    ASSERT_EQ(img->height, ref.height) << path;
    size_t bytes = static_cast<size_t>(pixels) * 3;
    ASSERT_EQ(ref.rgb.size(), bytes);
    // An empty picture has no bytes to compare, and its pointers are not handed to memcmp.
    if (bytes && std::memcmp(img->pixels, ref.rgb.data(), bytes) != 0) {
        // Needs no bound, because memcmp has already found a difference.
        size_t i = 0;
        while (img->pixels[i] == ref.rgb[i]) ++i;
        FAIL() << path << ": first difference at byte " << i << " (pixel " << i / 3 << "): "
               << int(img->pixels[i]) << " vs " << int(ref.rgb[i]);
    }
    image_free(img);
    // The reference has no grey form, so the expected value is the mean of its three colours
    // rounded down: 230, 195 and 150 give 575 / 3 = 191.
    Image* grey = image_load_jpeg(path.c_str(), 1);
    ASSERT_NE(grey, nullptr);
    for (int64_t i = 0; i < pixels; ++i) {
        int want = (ref.rgb[3 * i] + ref.rgb[3 * i + 1] + ref.rgb[3 * i + 2]) / 3;
        ASSERT_EQ(grey->pixels[i], want) << path << " grey pixel " << i;
    }
    image_free(grey);
}

class JpegCorpus : public ::testing::Test {
protected:
    // The first test to get here also pays for building the corpus.
    void SetUp() override {
        if (corpus().files.empty()) GTEST_SKIP() << "cjpeg is not installed";
    }
};

TEST_F(JpegCorpus, ValidFilesMatchReference) {
    int decoded = 0;
    for (const std::string& f : corpus().files) {
        expect_same_as_reference(f);
        // A failed ASSERT inside the helper returns from the helper alone, so the loop has to stop
        // itself.
        if (HasFatalFailure()) return;
        ++decoded;
    }
    // The job list has 138 entries; a low count means that cjpeg failed on many of them and the
    // comparison covered too little.
    EXPECT_GT(decoded, 100);
}

// Small edits of every file: cut short (inside the headers and inside the data), bytes
// flipped, markers and fill bytes dropped into the data.
TEST_F(JpegCorpus, DamagedFilesMatchReference) {
    const std::string dir = make_scratch("jpeg_damaged");
    Lcg rng(12345);
    int n = 0;
    for (const std::string& f : corpus().files) {
        const std::string base = read_file(f);
        const size_t size = base.size();
        std::vector<std::string> variants;
        // Three bytes end inside the first segment, a third and two thirds fall at different
        // depths of the file, and size - 2 removes the end marker.
        for (size_t cut : {size_t{3}, size / 3, size * 2 / 3, size - 2})
            if (cut < size) variants.push_back(base.substr(0, cut));
        for (int v = 0; v < 3; ++v) {
            std::string s = base;
            int flips = 1 + static_cast<int>(rng.next() % 4);
            for (int i = 0; i < flips; ++i) {
                // Flips stay in the last two thirds of the file, which makes hits in the scan data
                // more likely; the single overwritten byte below may fall anywhere.
                size_t at = size / 3 + rng.next() % (size - size / 3);
                s[at] = static_cast<char>(s[at] ^ (1 << (rng.next() % 8)));
            }
            variants.push_back(s);
        }
        {
            // Anywhere in the file, headers included.
            std::string s = base;
            size_t at = rng.next() % size;
            s[at] = static_cast<char>(rng.next());
            variants.push_back(s);
        }
        // The lengths are passed explicitly because one insert contains a zero byte, which would
        // end a plain string literal early. They cover an end marker, restart markers, fill bytes
        // before a stuffed zero, another marker code and bare fill bytes.
        const std::string inserts[] = {std::string("\xFF\xD9", 2), std::string("\xFF\xD0", 2),
                                       std::string("\xFF\xD5", 2), std::string("\xFF\xFF\xFF\x00", 4),
                                       std::string("\xFF\x01", 2), std::string("\xFF\xFF", 2)};
        for (const std::string& ins : inserts) {
            std::string s = base;
            size_t at = size / 2 + rng.next() % (size - size / 2);
            s.insert(at, ins);
            variants.push_back(s);
        }
        for (const std::string& v : variants) {
            // n runs on across all files, so each variant keeps a file of its own and a failure
            // message names the exact input.
            std::string path = dir + "/d" + std::to_string(n++) + ".jpg";
            write_file(path, v);
            expect_same_as_reference(path);
            if (HasFatalFailure()) return;
        }
    }
}

// Our transform against libjpeg's: its accurate integer transform must agree closely; its fast
// one (the nearest to ours) is reported, and compared where its own error stays small.
// Restart intervals other than one MCU row are decoded differently on purpose and left out.
TEST_F(JpegCorpus, CloseToDjpeg) {
    if (!have_tool("djpeg")) GTEST_SKIP() << "djpeg is not installed";
    const std::string dir = make_scratch("jpeg_djpeg");
    int largest_fast = 0, largest_fast_q90 = 0, largest_int = 0, compared = 0;
    for (size_t n = 0; n < corpus().colour_files.size(); ++n) {
        const std::string& f = corpus().colour_files[n];
        const std::string& opts = corpus().colour_options[n];
        if (opts.find("-restart") != std::string::npos && opts.find("-restart 1 ") == std::string::npos &&
            opts.substr(opts.size() - 11) != "-restart 1")
            continue;
        Image* img = image_load_jpeg(f.c_str(), 0);
        ASSERT_NE(img, nullptr);
        // A rejected picture has nothing to compare.
        if (img->width == 0) {
            image_free(img);
            continue;
        }
        int quality = 0;
        size_t at = opts.find("-quality ");
        // The nine characters of the option name and its space are skipped, and atoi stops at the
        // next space.
        if (at != std::string::npos) quality = std::atoi(opts.c_str() + at + 9);
        for (const char* mode : {"fast", "int"}) {
            std::string out = dir + "/out.ppm";
            // -nosmooth makes djpeg repeat chroma samples as this decoder does; with smoothing,
            // the upsampling would hide the difference between the transforms.
            ASSERT_EQ(run(std::string("djpeg -dct ") + mode + " -nosmooth -ppm -outfile " + out + " " + f), 0) << f;
            Pnm p = read_pnm(out);
            ASSERT_EQ(p.width, img->width);
            ASSERT_EQ(p.height, img->height);
            // Guards the loop below, which indexes both pictures by the size of djpeg's output.
            ASSERT_EQ(p.data.size(), static_cast<size_t>(img->width) * img->height * 3);
            int here = 0;
            for (size_t i = 0; i < p.data.size(); ++i)
                here = std::max(here, std::abs(int(p.data[i]) - int(img->pixels[i])));
            if (mode[0] == 'f') {
                largest_fast = std::max(largest_fast, here);
                // Kept apart because only this value is held to a limit for the fast transform;
                // the one over all qualities is printed and recorded.
                if (quality <= 90) largest_fast_q90 = std::max(largest_fast_q90, here);
            } else {
                largest_int = std::max(largest_int, here);
            }
        }
        image_free(img);
        ++compared;
    }
    RecordProperty("largest_difference_fast", largest_fast);
    RecordProperty("largest_difference_int", largest_int);
    std::printf("largest difference over %d files: djpeg -dct fast -nosmooth %d (%d up to quality 90), "
                "-dct int -nosmooth %d\n", compared, largest_fast, largest_fast_q90, largest_int);
    // The two limits below would pass trivially if hardly any file had been compared.
    EXPECT_GT(compared, 80);
    EXPECT_LE(largest_int, 6);
    EXPECT_LE(largest_fast_q90, 12);
}

// ---- Rejected files --------------------------------------------------------------------------

// Offset of the first marker segment with code m, at its 0xFF.
size_t find_segment(const std::string& s, uint8_t m) {
    // Starts after the two bytes of the start marker.
    size_t i = 2;
    // Walks header segments only: it stops at the first position that does not hold 0xFF, or when
    // fewer than four bytes are left.
    while (i + 4 <= s.size() && static_cast<uint8_t>(s[i]) == 0xFF) {
        uint8_t code = static_cast<uint8_t>(s[i + 1]);
        if (code == m) return i;
        size_t len = static_cast<uint8_t>(s[i + 2]) << 8 | static_cast<uint8_t>(s[i + 3]);
        // The length counts itself but not the two marker bytes, so a frame segment of length 17
        // takes 19 bytes.
        i += 2 + len;
    }
    return std::string::npos;
}

TEST_F(JpegCorpus, RejectedFilesGiveEmptyPictures) {
    const std::string dir = make_scratch("jpeg_rejected");
    // A 4:2:0 picture of 17 x 9 with its frame, tables and scan header where the edits expect them.
    std::string base;
    for (const std::string& f : corpus().colour_files) {
        Image* img = image_load_jpeg(f.c_str(), 0);
        bool pick = img && img->width == 17 && img->height == 9 && base.empty();
        image_free(img);
        // The search gives its length because the pattern contains zero bytes. It spells a
        // baseline frame of length 17, 8 bits, height 9, width 17, three components, the first
        // with id 1 and factors 2 x 2.
        if (pick && read_file(f).find("\xFF\xC0\x00\x11\x08\x00\x09\x00\x11\x03\x01\x22", 0, 12) != std::string::npos)
            base = read_file(f);
    }
    ASSERT_FALSE(base.empty());
    // From the frame's 0xFF, height is at +5, width at +7, the component count at +9, and the
    // first component's id, factors and table at +10 to +12, the next one's factors at +14. In the
    // scan header the entry count is at +4 and the first entry's id and tables at +5 and +6.
    const size_t sof = find_segment(base, 0xC0), dht = find_segment(base, 0xC4),
                 dqt = find_segment(base, 0xDB), sos = find_segment(base, 0xDA);
    ASSERT_NE(sof, std::string::npos);
    ASSERT_NE(dht, std::string::npos);
    ASSERT_NE(dqt, std::string::npos);
    ASSERT_NE(sos, std::string::npos);
    // Takes the string by value, so base stays intact and calls can be nested to edit two places.
    auto set = [](std::string s, size_t at, std::initializer_list<int> bytes) {
        for (int b : bytes) s[at++] = static_cast<char>(b);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // A second frame segment that repeats the size of base but carries the progressive marker.
    const std::string extra_sof2 = std::string("\xFF\xC2\x00\x11\x08\x00\x09\x00\x11\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
    // Each case spoils one property of base. For the size limit, 0x1F40 is 8000 and 0x1F41 is
    // 8001, so the product is 64,008,000. Turning the frame marker into 0xE5 makes it a skipped
    // segment, which leaves the scan without a frame.
    std::vector<Case> cases = {
        {"no components", set(base, sof + 9, {0})},
        {"two components", set(base, sof + 9, {2})},
        {"four components", set(base, sof + 9, {4})},
        {"frame length off by one", set(base, sof + 3, {0x12})},
        {"sampling factor 0", set(base, sof + 11, {0x02})},
        {"sampling factor 5", set(base, sof + 11, {0x52})},
        {"chroma factors above luma", set(set(base, sof + 11, {0x11}), sof + 14, {0x21})},
        {"chroma factors not dividing", set(set(base, sof + 11, {0x33}), sof + 14, {0x22})},
        {"quantisation table 4 in the frame", set(base, sof + 12, {4})},
        {"quantisation table 4", set(base, dqt + 4, {0x04})},
        {"Huffman table 4", set(base, dht + 4, {0x14})},
        {"Huffman counts above 256", set(base, dht + 5 + 15, {255})},
        {"scan DC table 4", set(base, sos + 6, {0x40})},
        {"scan AC table 4", set(base, sos + 6, {0x04})},
        {"width 0", set(base, sof + 7, {0, 0})},
        {"height 0", set(base, sof + 5, {0, 0})},
        {"above 64 megapixels", set(set(base, sof + 5, {0x1F, 0x40}), sof + 7, {0x1F, 0x41})},
        {"progressive frame", set(base, sof + 1, {0xC2})},
        {"lossless frame", set(base, sof + 1, {0xC3})},
        {"arithmetic frame", set(base, sof + 1, {0xC9})},
        {"progressive frame after the baseline one", base.substr(0, sos) + extra_sof2 + base.substr(sos)},
        {"scan without a frame", set(base, sof + 1, {0xE5})},
        {"not a JPEG", "hello, this is text and not a picture at all"},
        {"empty file", ""},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string path = dir + "/r" + std::to_string(i++) + ".jpg";
        write_file(path, c.bytes);
        Image* img = image_load_jpeg(path.c_str(), 0);
        // A rejected file still gives an Image, only with no size; a null result is for a file
        // that cannot be opened.
        ASSERT_NE(img, nullptr) << c.what;
        EXPECT_EQ(img->width, 0) << c.what;
        EXPECT_EQ(img->height, 0) << c.what;
        image_free(img);
        // The reference has to refuse the same files, or comparisons on damaged input would
        // disagree.
        RefPicture ref = ref_load_jpeg(path.c_str());
        EXPECT_EQ(ref.width, 0) << c.what;
        EXPECT_EQ(ref.height, 0) << c.what;
    }
    // The limit itself is accepted: 8000 x 8000 pixels.
    std::string limit = set(set(base, sof + 5, {0x1F, 0x40}), sof + 7, {0x1F, 0x40});
    JpegDecoder d;
    // Opening is enough to test the limit; the 64 million pixels are not decoded.
    EXPECT_EQ(jpeg_open_memory(&d, reinterpret_cast<const uint8_t*>(limit.data()), limit.size()), 1);
    EXPECT_EQ(d.width, 8000);
}

// Header readings for odd but possible files, each decoded as the reference decodes it.
TEST_F(JpegCorpus, HeaderReadingsMatchReference) {
    const std::string dir = make_scratch("jpeg_headers");
    std::string base;
    for (const std::string& f : corpus().colour_files)
        if (read_file(f).find(std::string("\xFF\xC0\x00\x11\x08\x00\x28\x00\x40\x03\x01\x22", 12)) != std::string::npos)
            base = read_file(f);  // 64 x 40, 4:2:0
    ASSERT_FALSE(base.empty());
    const size_t sof = find_segment(base, 0xC0), dqt = find_segment(base, 0xDB), sos = find_segment(base, 0xDA);
    ASSERT_NE(dqt, std::string::npos);
    // Inserts before pos and leaves base as it is.
    auto at = [&](size_t pos, const std::string& bytes) { return base.substr(0, pos) + bytes + base.substr(pos); };
    // The edits keep the rest of the file in place, so what matters is where the parser continues.
    // A length of 0 or 1 steps back into the length field, finds no 0xFF there and ends the parse
    // before the frame. The comment of length 300 is 2 length bytes plus 298 characters. An end
    // marker after the frame stops the parse but not the decode, which takes its bits from there
    // on.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"fill byte between segments", at(sof, std::string("\xFF", 1))},
        {"segment length 0", at(sof, std::string("\xFF\xE3\x00\x00", 4))},
        {"segment length 1", at(sof, std::string("\xFF\xE3\x00\x01", 4))},
        {"DHT of length 2", at(sof, std::string("\xFF\xC4\x00\x02", 4))},
        {"DQT of length 1", at(sof, std::string("\xFF\xDB\x00\x01", 4))},
        {"restart interval without markers", at(sos, std::string("\xFF\xDD\x00\x04\x00\x03", 6))},
        {"comment of length 300", at(sof, std::string("\xFF\xFE\x01\x2C", 4) + std::string(298, 'c'))},
        {"no start marker", base.substr(2)},
        {"end marker before the frame", at(2, std::string("\xFF\xD9", 2))},
        {"end marker after the frame", at(sos, std::string("\xFF\xD9", 2))},
        {"marker then end of file", base.substr(0, sos + 2)},
        {"scan header cut short", base.substr(0, sos + 7)},
        {"scan with one entry", [&] {
             std::string s = base;
             // With one entry announced, the next three bytes are taken as the end of the scan
             // header, so the bits start inside what used to be the other entries.
             s[sos + 4] = 1;
             return s;
         }()},
        {"scan naming no component", [&] {
             std::string s = base;
             // No component has this id, so the entry's table choice is dropped and the first
             // component stays on tables 0.
             s[sos + 5] = 9;
             return s;
         }()},
    };
    int n = 0;
    for (const auto& [what, bytes] : cases) {
        std::string path = dir + "/h" + std::to_string(n++) + ".jpg";
        write_file(path, bytes);
        // The helper reports paths only, so the name of the case is added to its messages.
        SCOPED_TRACE(what);
        expect_same_as_reference(path);
    }
}

// A table of 16-bit entries holds the same values as the 8-bit one it replaces.
TEST_F(JpegCorpus, WideQuantisationTableReadsTheSame) {
    // When every job succeeded, entry 12 is the 1 x 1 picture with 2x2 sampling at quality 75.
    const std::string& f = corpus().colour_files[12];
    std::string base = read_file(f);
    const size_t dqt = find_segment(base, 0xDB);
    ASSERT_NE(dqt, std::string::npos);
    const size_t length = static_cast<uint8_t>(base[dqt + 2]) << 8 | static_cast<uint8_t>(base[dqt + 3]);
    std::string wide;
    // Steps over every table in the segment: one byte of precision and slot, then 64 entries. The
    // segment ends at dqt + 2 + length.
    for (size_t i = dqt + 4; i < dqt + 2 + length; i += 65) {
        // Sets the precision half to 1 and keeps the slot number.
        wide.push_back(static_cast<char>(0x10 | (base[i] & 15)));
        for (int k = 0; k < 64; ++k) {
            // Entries are big-endian, so the zero high byte goes first.
            wide.push_back('\0');
            wide.push_back(base[i + 1 + k]);
        }
    }
    // One table makes 129 bytes and a length of 131, two make 258 and 260; the second may not fit
    // in one byte, hence the split below.
    const size_t wide_length = wide.size() + 2;
    std::string file = base.substr(0, dqt) + "\xFF\xDB" + static_cast<char>(wide_length >> 8) +
                       static_cast<char>(wide_length & 255) + wide + base.substr(dqt + 2 + length);
    const std::string dir = make_scratch("jpeg_wide_dqt");
    write_file(dir + "/wide.jpg", file);
    Image* a = image_load_jpeg(f.c_str(), 0);
    Image* b = image_load_jpeg((dir + "/wide.jpg").c_str(), 0);
    ASSERT_TRUE(a && b);
    ASSERT_GT(a->width, 0);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    EXPECT_EQ(std::memcmp(a->pixels, b->pixels, static_cast<size_t>(a->width) * a->height * 3), 0);
    image_free(a);
    image_free(b);
    // Equal pictures could still both be wrong, so the wide file is also held against the
    // reference.
    expect_same_as_reference(dir + "/wide.jpg");
}

// The fuzzers' seeds and the inputs they once found, decoded as the reference decodes them.
TEST(JpegFuzzInputs, MatchReference) {
    int compared = 0;
    // The font folders are included because both decoders must agree on any bytes, also on those
    // that are no picture.
    for (const char* area : {"corpus/jpeg", "corpus/font", "fixtures/jpeg", "fixtures/font"}) {
        const std::string dir = std::string(TARVIK_SOURCE_DIR) + "/fuzz/" + area;
        // A folder that does not exist is passed over; the count at the end makes sure that enough
        // inputs were found.
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            SCOPED_TRACE(e.path().string());
            expect_same_as_reference(e.path().string());
            if (HasFatalFailure()) return;
            ++compared;
        }
    }
    EXPECT_GT(compared, 20);
}

// A fill byte 0xFF right before the scan header: the second 0xFF is taken as a marker code and
// the two bytes after it (0xDA 0x00) as its length, which seeks past the end. The parse ends
// without a scan header, and the scan's bits come from the last byte read singly, the marker
// code 0xFF (a 16-bit length does not pass through the bit reader): the same picture as the
// file cut right after the fill byte.
TEST(JpegFillByte, BeforeTheScanHeader) {
    const std::string dir = make_scratch("jpeg_fill");
    const std::string fill = std::string(TARVIK_SOURCE_DIR) + "/fuzz/fixtures/jpeg/fill_before_sos.jpg";
    const std::string bytes = read_file(fill);
    const size_t sos = bytes.find("\xFF\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    // Keeps the first 0xFF and drops everything from the second one on.
    write_file(dir + "/cut.jpg", bytes.substr(0, sos + 1));
    Image* a = image_load_jpeg(fill.c_str(), 0);
    Image* b = image_load_jpeg((dir + "/cut.jpg").c_str(), 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Without fixed sizes, two empty pictures would compare as equal.
    ASSERT_EQ(a->width, 17);
    ASSERT_EQ(a->height, 9);
    ASSERT_EQ(b->width, a->width);
    ASSERT_EQ(b->height, a->height);
    EXPECT_EQ(std::memcmp(a->pixels, b->pixels, 17 * 9 * 3), 0);
    image_free(a);
    image_free(b);
    // The two loads above agree with each other; this ties them to the reference as well.
    expect_same_as_reference(fill);
}

TEST(JpegLoad, MissingFileGivesNullAndTakesNoBlock) {
    // Remembers the newest block of both lists. If either differs afterwards, the failed load has
    // left a block behind.
    MemBlock* before[2] = {g_mem_newest[0], g_mem_newest[1]};
    EXPECT_EQ(image_load_jpeg("no/such/picture.jpg", 0), nullptr);
    EXPECT_EQ(g_mem_newest[0], before[0]);
    EXPECT_EQ(g_mem_newest[1], before[1]);
}

TEST_F(JpegCorpus, TwoLoadsAreIndependentAndEqual) {
    // A restart file first, then a plain one: nothing of the first load may carry over.
    ASSERT_FALSE(corpus().restart_files.empty());
    const std::string& with_restarts = corpus().restart_files.back();
    // When every job succeeded, entry 10 is the 1 x 1 picture with 2x2 sampling at quality 5.
    const std::string& plain = corpus().colour_files[10];
    Image* a = image_load_jpeg(plain.c_str(), 0);
    Image* r = image_load_jpeg(with_restarts.c_str(), 0);
    Image* b = image_load_jpeg(plain.c_str(), 0);
    ASSERT_TRUE(a && b && r);
    // Both pictures are still held at this point, so equal pointers would mean a shared buffer.
    ASSERT_NE(a->pixels, b->pixels);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    EXPECT_EQ(std::memcmp(a->pixels, b->pixels, static_cast<size_t>(a->width) * a->height * 3), 0);
    image_free(a);
    image_free(b);
    image_free(r);
}

// The decode a band of rows at a time: in both forms, every band follows the last without a gap,
// is one MCU row high (the last one cut to the picture), and the bands together are the bytes of
// the whole-picture load. A sink that stops ends the decode with false.
struct BandLog {
    std::string bytes;
    // The row at which the next band has to start; after the last band it equals the height.
    int32_t next_row = 0;
    // The most rows a band may have; the last one may have fewer.
    int32_t band_height = 0;
    int32_t bytes_per_row = 0;
    int bands = 0;
    // The band count starts at 1 when it is compared, so -1 lets the decode run to its end.
    int stop_after = -1;
    bool in_order = true;
};

bool band_collect(void* context, uint8_t* rows, int32_t y0, int32_t count) {
    auto* log = static_cast<BandLog*>(context);
    // Only notes the fault and goes on, so that the test can report it after the decode is over.
    if (y0 != log->next_row || count <= 0 || count > log->band_height) log->in_order = false;
    // The rows are copied out during the call, so the log does not depend on what happens to the
    // buffer afterwards.
    log->bytes.append(reinterpret_cast<const char*>(rows), static_cast<size_t>(count) * log->bytes_per_row);
    log->next_row = y0 + count;
    // Returns false on the call whose number equals stop_after, after that band has been logged.
    return ++log->bands != log->stop_after;
}

void expect_bands_equal_load(const std::string& path) {
    SCOPED_TRACE(path);
    for (int grey : {0, 1}) {
        Image* img = image_load_jpeg(path.c_str(), grey);
        ASSERT_NE(img, nullptr);
        ImageJpegRows r;
        ASSERT_TRUE(image_jpeg_open(&r, path.c_str()));
        ASSERT_EQ(r.width, img->width);
        ASSERT_EQ(r.height, img->height);
        BandLog log;
        log.bytes_per_row = r.width * (grey ? 1 : 3);
        // With three components an MCU row is 8 rows times the vertical factor of the first one; a
        // grey picture is coded in single blocks, so its bands are 8 rows whatever factor it
        // states.
        log.band_height = r.decoder->component_count == 3 ? 8 * r.decoder->components[0].v : 8;
        const bool done = image_jpeg_rows(&r, grey, band_collect, &log);
        // Closed before the checks below, so the early continue needs no close of its own.
        image_jpeg_close(&r);
        // A rejected picture opens with size 0, but its decode reports false and must not call the
        // sink.
        if (!image_drawable(img)) {
            EXPECT_FALSE(done);
            EXPECT_EQ(log.bands, 0);
            image_free(img);
            continue;
        }
        EXPECT_TRUE(done);
        EXPECT_TRUE(log.in_order);
        EXPECT_EQ(log.next_row, img->height);
        // Rounds up for the cut last band: 61 rows in bands of 16 are (61 + 15) / 16 = 4.
        EXPECT_EQ(log.bands, (img->height + log.band_height - 1) / log.band_height);
        const size_t bytes = static_cast<size_t>(img->width) * img->height * (grey ? 1 : 3);
        ASSERT_EQ(log.bytes.size(), bytes);
        EXPECT_EQ(std::memcmp(log.bytes.data(), img->pixels, bytes), 0) << "grey " << grey;
        image_free(img);
    }
}

TEST_F(JpegCorpus, BandsEqualTheWholeLoad) {
    for (const std::string& f : corpus().files) {
        expect_bands_equal_load(f);
        if (HasFatalFailure()) return;
    }
    for (const char* area : {"corpus/jpeg", "fixtures/jpeg"})
        for (const auto& e : std::filesystem::directory_iterator(std::string(TARVIK_SOURCE_DIR) + "/fuzz/" + area)) {
            expect_bands_equal_load(e.path().string());
            if (HasFatalFailure()) return;
        }
}

// Each decode has its own state: a picture of another size and form loaded whole inside the sink
// of a band decode changes neither decode's result.
struct NestedLoad {
    BandLog log;
    std::string inner_path;
    // Points to a picture owned by the test, which must outlive the outer decode.
    const Image* inner_alone = nullptr;
    bool inner_same = true;
};

bool band_with_nested_load(void* context, uint8_t* rows, int32_t y0, int32_t count) {
    auto* n = static_cast<NestedLoad*>(context);
    // Runs at every band, so the outer decode is interrupted after each of its MCU rows.
    Image* inner = image_load_jpeg(n->inner_path.c_str(), 1);
    const size_t bytes = static_cast<size_t>(n->inner_alone->width) * n->inner_alone->height;
    // Once false it stays false. The sizes are compared before memcmp, because the byte count
    // comes from the expected picture.
    n->inner_same = n->inner_same && inner != nullptr && inner->width == n->inner_alone->width &&
                    inner->height == n->inner_alone->height &&
                    std::memcmp(inner->pixels, n->inner_alone->pixels, bytes) == 0;
    image_free(inner);
    // Logged after the inner load, so damage that load did to the outer rows would show in the
    // bytes.
    return band_collect(&n->log, rows, y0, count);
}

TEST_F(JpegCorpus, ADecodeInsideAnotherLeavesBothWhole) {
    const Corpus& c = corpus();
    std::string outer, inner;
    // The outer picture: 97 x 61 at 2 x 2 (four bands); the inner one: a grey 17 x 9.
    for (size_t k = 0; k < c.colour_files.size() && outer.empty(); ++k) {
        // Loaded only to learn the size; a file that was rejected reports 0 and is passed over.
        Image* img = image_load_jpeg(c.colour_files[k].c_str(), 0);
        if (img && img->width == 97 && img->height == 61 && c.colour_options[k].find("2x2") != std::string::npos)
            outer = c.colour_files[k];
        image_free(img);
    }
    for (const std::string& f : c.files) {
        Image* img = image_load_jpeg(f.c_str(), 1);
        const bool small = img && img->width == 17 && img->height == 9;
        image_free(img);
        // Not being in the colour list is what marks a file as grey, as this load asks for grey
        // output and cannot tell.
        if (small && std::find(c.colour_files.begin(), c.colour_files.end(), f) == c.colour_files.end()) {
            inner = f;
            break;
        }
    }
    ASSERT_FALSE(outer.empty());
    ASSERT_FALSE(inner.empty());

    // Both pictures are decoded alone first, to have results that no nested decode has touched.
    Image* outer_alone = image_load_jpeg(outer.c_str(), 0);
    Image* inner_alone = image_load_jpeg(inner.c_str(), 1);
    ASSERT_TRUE(image_drawable(outer_alone) && image_drawable(inner_alone));
    NestedLoad n;
    n.inner_path = inner;
    n.inner_alone = inner_alone;
    n.log.bytes_per_row = 97 * 3;
    // 2 x 2 sampling makes an MCU row 16 pixels high.
    n.log.band_height = 16;
    ImageJpegRows r;
    ASSERT_TRUE(image_jpeg_open(&r, outer.c_str()));
    EXPECT_TRUE(image_jpeg_rows(&r, 0, band_with_nested_load, &n));
    image_jpeg_close(&r);
    // 61 rows make three full bands and one of 13.
    EXPECT_EQ(n.log.bands, 4);
    EXPECT_TRUE(n.inner_same);
    ASSERT_EQ(n.log.bytes.size(), size_t{97} * 61 * 3);
    EXPECT_EQ(std::memcmp(n.log.bytes.data(), outer_alone->pixels, n.log.bytes.size()), 0);
    image_free(outer_alone);
    image_free(inner_alone);
}

TEST_F(JpegCorpus, SinkThatStopsEndsTheDecode) {
    // Declared outside the loop, because the break leaves the chosen picture open for the decode
    // below.
    ImageJpegRows r;
    for (const std::string& f : corpus().colour_files) {
        ASSERT_TRUE(image_jpeg_open(&r, f.c_str()));
        // More than 32 rows guarantee a second band, since an MCU row is at most 8 x 4 rows high,
        // so a stop after the first one cuts the decode short.
        if (r.height > 32) break;
        image_jpeg_close(&r);
    }
    ASSERT_GT(r.height, 32);
    BandLog log;
    log.bytes_per_row = r.width * 3;
    // An upper bound for any accepted sampling, not the exact height of this picture's bands.
    log.band_height = 32;
    log.stop_after = 1;
    EXPECT_FALSE(image_jpeg_rows(&r, 0, band_collect, &log));
    // A second call after the sink returned false would make this 2.
    EXPECT_EQ(log.bands, 1);
    image_jpeg_close(&r);
    // Closing also clears the file pointer, after a decode that was stopped midway too.
    EXPECT_EQ(r.file, nullptr);
}

}  // namespace

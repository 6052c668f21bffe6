// tarvik_decode.cpp -- `tarvik decode`: a picture loaded as the album loads it (BMP when the
// file starts with "BM", else JPEG) and written as binary PPM, PGM or PNG.

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/tarvik_commands.h"
#include "graphics/image.h"
#include "platform/files.h"

namespace {

// Checks the arguments, the output and the input before touching the output, then sends the pixels
// through one RowWriter. writer_begin starts the PNG compressor or writes a PNM header,
// writer_rows takes the bands in order, and writer_finish completes the file; when one of these
// steps fails, writer_abandon clears up instead. A JPEG reaches writer_rows as a callback of the
// decoder, while a BMP is loaded whole and passed in a single call. The writer's error and
// compress_failed fields let the end of the command tell a failed write from a failed decode,
// which decides the exit status.
constexpr int k_exit_write = 1;
constexpr int k_exit_empty = 3;
constexpr int k_exit_memory = 4;

const char k_decode_usage[] =
    "usage: tarvik decode IN -o OUT [--grey]\n"
    "\n"
    "Decodes a baseline JPEG or a 24-bit BMP picture (BMP when the file starts with \"BM\") and\n"
    "writes its pixels; the type of OUT follows its name:\n"
    "  .ppm  binary PPM, red, green, blue\n"
    "  .pgm  binary PGM of the grey form, (red + green + blue) / 3\n"
    "  .png  PNG, colour or, with --grey, grey\n"
    "\n"
    "  -o FILE  output file (written under a temporary name, renamed when complete; a device\n"
    "           or FIFO is written directly)\n"
    "  --grey   load the picture in its grey form\n"
    "  --help   show this text\n"
    "\n"
    "Exit status: 0 written, 1 the output could not be written, 2 usage error or unreadable\n"
    "input (a directory, or an output that is the input), 3 the picture came out 0 x 0 (a file\n"
    "the decoder does not accept), 4 not enough memory for the picture.\n";

enum class OutType { Ppm, Pgm, Png, Unknown };

// Compares the end of the name without regard to case, so "A.PNG" gives Png. Only the name is
// lowered, so the suffixes passed to the lambda must be lower case.
OutType out_type(const std::string& name) {
    auto ends = [&](const char* s) {
        size_t n = std::strlen(s);
        // Keeps name.size() - n below from wrapping around when the name is shorter than the
        // suffix.
        if (name.size() < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != s[i]) return false;
        return true;
    };
    if (ends(".ppm")) return OutType::Ppm;
    if (ends(".pgm")) return OutType::Pgm;
    if (ends(".png")) return OutType::Png;
    return OutType::Unknown;
}

// The output being written a band of rows at a time, as the picture is decoded: PNM rows go to
// the file as they come, PNG rows to the compressor.
struct RowWriter {
    FileOut out;
    OutType type = OutType::Ppm;
    bool grey_form = false;  // rows of one byte per pixel
    int32_t width = 0;
    std::vector<uint8_t> spread;  // grey rows widened to red = green = blue for a PPM
    PngRows png;
    int error = 0;  // errno of the first failed write
    // Kept apart from error because a compressor failure sets no errno; with error still 0, this
    // flag is what marks the output side as the cause.
    bool compress_failed = false;
};

// Clears errno first so that a stale value is not taken for the cause. A short write that sets no
// errno is recorded as EIO, so error is nonzero after every failure here.
bool writer_put(RowWriter* w, const uint8_t* bytes, size_t n) {
    errno = 0;
    if (std::fwrite(bytes, 1, n, w->out.file) == n) return true;
    w->error = errno ? errno : EIO;
    return false;
}

bool writer_begin(RowWriter* w, const std::string& path, OutType type, bool grey_form, int32_t width, int32_t height) {
    w->type = type;
    w->grey_form = grey_form;
    w->width = width;
    // The compressor starts before the file is opened, so a failure here returns with no output
    // opened. One channel is used for grey rows, three for colour.
    if (type == OutType::Png && !png_rows_begin(&w->png, width, height, grey_form ? 1 : 3)) {
        w->compress_failed = true;
        return false;
    }
    if (!file_out_open(&w->out, path)) {
        w->error = w->out.error;
        return false;
    }
    // A PNG writes nothing yet: its bytes are collected by the compressor and reach the file in
    // writer_finish.
    if (type == OutType::Png) return true;
    // A colour picture of 640 x 480 gets "P6\n640 480\n255\n", with the pixel bytes directly after
    // the last newline.
    const std::string header = (type == OutType::Pgm ? "P5\n" : "P6\n") + std::to_string(width) + " " +
                               std::to_string(height) + "\n255\n";
    return writer_put(w, reinterpret_cast<const uint8_t*>(header.data()), header.size());
}

// Row callback for image_jpeg_rows, also called directly for a BMP. The index of the first row is
// ignored, so bands must arrive in order and without gaps. Returning false reports that the band
// could not be taken.
bool writer_rows(void* context, uint8_t* rows, int32_t, int32_t count) {
    auto* w = static_cast<RowWriter*>(context);
    // Widened before multiplying, since a BMP passes its full height as count and the product
    // could exceed 32 bits.
    const size_t pixels = static_cast<size_t>(w->width) * static_cast<size_t>(count);
    if (w->type == OutType::Png) {
        w->compress_failed = !png_rows_add(&w->png, rows, count);
        return !w->compress_failed;
    }
    // P6 needs three bytes per pixel, so a grey value 90 becomes 90 90 90. PGM and PNG take grey
    // rows as they are.
    if (w->type == OutType::Ppm && w->grey_form) {
        w->spread.resize(pixels * 3);
        for (size_t i = 0; i < pixels; ++i) w->spread[3 * i] = w->spread[3 * i + 1] = w->spread[3 * i + 2] = rows[i];
        return writer_put(w, w->spread.data(), w->spread.size());
    }
    return writer_put(w, rows, pixels * (w->grey_form ? 1 : 3));
}

// Writes the PNG's bytes and moves the file into place. False when anything failed.
bool writer_finish(RowWriter* w) {
    if (w->type == OutType::Png) {
        std::string bytes;
        if (!png_rows_finish(&w->png, &bytes)) {
            w->compress_failed = true;
            return false;
        }
        if (!writer_put(w, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return false;
    }
    if (file_out_finish(&w->out)) return true;
    w->error = w->out.error;
    return false;
}

void writer_abandon(RowWriter* w) {
    // A compressor still open after a failure is finished into a string that is then dropped, so
    // its stream does not outlive the command.
    if (w->png.stream) {
        std::string unused;
        png_rows_finish(&w->png, &unused);
    }
    file_out_abandon(&w->out);
}

}  // namespace

int tarvik_decode(int argc, char** argv) {
    const char* in = nullptr;
    const char* out = nullptr;
    bool grey = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(k_decode_usage, stdout);
            return 0;
        } else if (a == "--grey") {
            grey = true;
        } else if (a == "-o" && i + 1 < argc) {
            // A trailing "-o" without a value misses this branch and is reported below as an
            // unknown option.
            out = argv[++i];
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "tarvik decode: unknown option '%s'\n\n%s", a.c_str(), k_decode_usage);
            return TARVIK_EXIT_USAGE;
        } else if (!in) {
            in = argv[i];
        } else {
            std::fprintf(stderr, "tarvik decode: more than one input\n\n%s", k_decode_usage);
            return TARVIK_EXIT_USAGE;
        }
    }
    if (!in || !out) {
        std::fputs(k_decode_usage, stderr);
        return TARVIK_EXIT_USAGE;
    }
    const OutType type = out_type(out);
    if (type == OutType::Unknown) {
        std::fprintf(stderr, "tarvik decode: '%s': the output name must end in .ppm, .pgm or .png\n", out);
        return TARVIK_EXIT_USAGE;
    }
    // PGM holds one byte per pixel, so the picture must be loaded grey even without --grey;
    // writer_rows relies on this for its row size.
    if (type == OutType::Pgm) grey = true;

    if (file_kind(out) == FileKind::Directory) {
        std::fprintf(stderr, "tarvik decode: '%s': is a directory\n", out);
        return TARVIK_EXIT_USAGE;
    }
    FileKind kind = FileKind::Missing;
    FILE* probe = file_open_regular(in, &kind);
    if (!probe) {
        std::fprintf(stderr, "tarvik decode: cannot open '%s': %s\n", in, file_open_error(kind));
        return TARVIK_EXIT_USAGE;
    }
    char magic[2] = {0, 0};
    // A file shorter than two bytes fails the count test and goes to the JPEG path.
    const bool bmp = std::fread(magic, 1, 2, probe) == 2 && magic[0] == 'B' && magic[1] == 'M';
    std::fclose(probe);
    if (file_same(in, out)) {
        std::fprintf(stderr, "tarvik decode: the output '%s' is the input\n", out);
        return TARVIK_EXIT_USAGE;
    }

    ImageJpegRows jpeg;
    Image* img = nullptr;
    int32_t width = 0, height = 0;
    if (bmp) {
        img = image_load_bmp(in, grey ? 1 : 0);
        if (img && img->pixels) {
            width = img->width;
            height = img->height;
        }
    } else if (image_jpeg_open(&jpeg, in)) {
        width = jpeg.width;
        height = jpeg.height;
    }
    // A null record or a null jpeg.file is reported as lack of memory. A BMP record without pixels
    // passes this test with width and height still 0 and is reported below as no picture.
    if (bmp ? !img : !jpeg.file) {
        std::fprintf(stderr, "tarvik decode: '%s': not enough memory to decode the picture\n", in);
        return k_exit_memory;
    }
    int status = 0;
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "tarvik decode: '%s': no picture (0 x 0): not a %s the decoder accepts\n", in,
                     bmp ? "24-bit uncompressed BMP" : "baseline JPEG");
        status = k_exit_empty;
    } else {
        // The rows go out as they are decoded; a BMP, loaded whole, goes out from its record.
        RowWriter w;
        bool written = writer_begin(&w, out, type, grey, width, height);
        bool decoded = true;
        if (written) {
            // The BMP goes out as one band of height rows; the JPEG decoder calls writer_rows
            // itself with each band.
            decoded = bmp ? writer_rows(&w, img->pixels, 0, height) : image_jpeg_rows(&jpeg, grey ? 1 : 0, writer_rows, &w);
            written = decoded;
        }
        if (written) written = writer_finish(&w);
        if (!written) {
            writer_abandon(&w);
            // decoded also turns false when writer_rows could not write, so lack of memory is
            // reported only if the writer recorded neither a write error nor a compressor failure.
            if (!decoded && w.error == 0 && !w.compress_failed) {
                std::fprintf(stderr, "tarvik decode: '%s': not enough memory to decode the picture\n", in);
                status = k_exit_memory;
            } else {
                std::fprintf(stderr, "tarvik decode: cannot write '%s': %s\n", out,
                             w.error ? std::strerror(w.error) : "compression failed");
                status = k_exit_write;
            }
        }
    }
    if (bmp)
        image_free(img);
    else
        image_jpeg_close(&jpeg);
    return status;
}

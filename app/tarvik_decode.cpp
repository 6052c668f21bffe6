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

OutType out_type(const std::string& name) {
    auto ends = [&](const char* s) {
        size_t n = std::strlen(s);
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

std::string pnm_encode(const Image* img, bool grey_form, OutType type) {
    const size_t count = static_cast<size_t>(img->width) * img->height;
    std::string out = (type == OutType::Pgm ? "P5\n" : "P6\n") + std::to_string(img->width) + " " +
                      std::to_string(img->height) + "\n255\n";
    if (type == OutType::Ppm && grey_form) {
        out.reserve(out.size() + count * 3);
        for (size_t i = 0; i < count; ++i) out.append(3, static_cast<char>(img->pixels[i]));
    } else {
        out.append(reinterpret_cast<const char*>(img->pixels), count * (grey_form ? 1 : 3));
    }
    return out;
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
    const bool bmp = std::fread(magic, 1, 2, probe) == 2 && magic[0] == 'B' && magic[1] == 'M';
    std::fclose(probe);
    if (file_same(in, out)) {
        std::fprintf(stderr, "tarvik decode: the output '%s' is the input\n", out);
        return TARVIK_EXIT_USAGE;
    }

    Image* img = bmp ? image_load_bmp(in, grey ? 1 : 0) : image_load_jpeg(in, grey ? 1 : 0);
    if (!img) {
        std::fprintf(stderr, "tarvik decode: '%s': not enough memory to decode the picture\n", in);
        return k_exit_memory;
    }
    if (img->width <= 0 || img->height <= 0 || !img->pixels) {
        std::fprintf(stderr, "tarvik decode: '%s': no picture (0 x 0): not a %s the decoder accepts\n", in,
                     bmp ? "24-bit uncompressed BMP" : "baseline JPEG");
        image_free(img);
        return k_exit_empty;
    }
    std::string bytes;
    bool encoded = true;
    if (type == OutType::Png)
        encoded = png_encode(img->pixels, img->width, img->height, grey ? 1 : 3, &bytes);
    else
        bytes = pnm_encode(img, grey, type);
    image_free(img);
    int error = 0;
    if (!encoded || !file_write_whole(out, bytes, &error)) {
        std::fprintf(stderr, "tarvik decode: cannot write '%s': %s\n", out, encoded ? std::strerror(error) : "compression failed");
        return k_exit_write;
    }
    return 0;
}

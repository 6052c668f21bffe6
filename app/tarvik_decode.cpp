// tarvik_decode.cpp -- `tarvik decode`: a picture loaded as the album loads it (BMP when the
// file starts with "BM", else JPEG) and written as binary PPM, PGM or PNG.
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/tarvik_commands.h"
#include "graphics/image.h"

namespace {

constexpr int k_exit_write = 1;
constexpr int k_exit_usage = 2;
constexpr int k_exit_empty = 3;

const char k_decode_usage[] =
    "usage: tarvik decode IN -o OUT [--grey]\n"
    "\n"
    "Decodes a baseline JPEG or a 24-bit BMP picture (BMP when the file starts with \"BM\") and\n"
    "writes its pixels; the type of OUT follows its name:\n"
    "  .ppm  binary PPM, red, green, blue\n"
    "  .pgm  binary PGM of the grey form, (red + green + blue) / 3\n"
    "  .png  PNG, colour or, with --grey, grey\n"
    "\n"
    "  -o FILE  output file (written under a temporary name, renamed when complete)\n"
    "  --grey   load the picture in its grey form\n"
    "  --help   show this text\n"
    "\n"
    "Exit status: 0 written, 1 the output could not be written, 2 usage error or unreadable\n"
    "input, 3 the picture came out 0 x 0 (a file the decoder does not accept).\n";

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

void put_be32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

void png_chunk(std::string& png, const char* type, const std::string& data) {
    put_be32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put_be32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                              static_cast<uInt>(body.size()))));
}

// The picture as one PNG file in memory, 8 bits per channel; false when zlib fails.
bool png_encode(const Image* img, int channels, std::string* png) {
    const size_t row = static_cast<size_t>(img->width) * channels;
    std::vector<uint8_t> raw;
    raw.reserve((row + 1) * img->height);
    for (int32_t y = 0; y < img->height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), img->pixels + y * row, img->pixels + (y + 1) * row);
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return false;
    *png = std::string("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_be32(header, static_cast<uint32_t>(img->width));
    put_be32(header, static_cast<uint32_t>(img->height));
    header += std::string("\x08", 1);                   // bits per channel
    header.push_back(channels == 3 ? 2 : 0);            // colour type: truecolour or grey
    header += std::string("\0\0\0", 3);                 // deflate, adaptive filters, no interlace
    png_chunk(*png, "IHDR", header);
    png_chunk(*png, "IDAT", std::string(reinterpret_cast<char*>(packed.data()), packed_size));
    png_chunk(*png, "IEND", "");
    return true;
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

// Writes bytes to a temporary name beside path and renames it into place.
bool write_atomically(const std::string& path, const std::string& bytes) {
    std::string temp = path + ".tmp" + std::to_string(getpid());
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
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
            return k_exit_usage;
        } else if (!in) {
            in = argv[i];
        } else {
            std::fprintf(stderr, "tarvik decode: more than one input\n\n%s", k_decode_usage);
            return k_exit_usage;
        }
    }
    if (!in || !out) {
        std::fputs(k_decode_usage, stderr);
        return k_exit_usage;
    }
    const OutType type = out_type(out);
    if (type == OutType::Unknown) {
        std::fprintf(stderr, "tarvik decode: '%s': the output name must end in .ppm, .pgm or .png\n", out);
        return k_exit_usage;
    }
    if (type == OutType::Pgm) grey = true;

    FILE* probe = std::fopen(in, "rb");
    if (!probe) {
        std::fprintf(stderr, "tarvik decode: cannot open '%s': %s\n", in, std::strerror(errno));
        return k_exit_usage;
    }
    char magic[2] = {0, 0};
    const bool bmp = std::fread(magic, 1, 2, probe) == 2 && magic[0] == 'B' && magic[1] == 'M';
    std::fclose(probe);

    Image* img = bmp ? image_load_bmp(in, grey ? 1 : 0) : image_load_jpeg(in, grey ? 1 : 0);
    if (!img) {
        std::fprintf(stderr, "tarvik decode: '%s': not enough memory for the picture\n", in);
        return k_exit_write;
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
        encoded = png_encode(img, grey ? 1 : 3, &bytes);
    else
        bytes = pnm_encode(img, grey, type);
    image_free(img);
    if (!encoded || !write_atomically(out, bytes)) {
        std::fprintf(stderr, "tarvik decode: cannot write '%s': %s\n", out, encoded ? std::strerror(errno) : "compression failed");
        return k_exit_write;
    }
    return 0;
}

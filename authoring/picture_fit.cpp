// picture_fit.cpp -- decoding the musician's pictures (libjpeg, libpng) and fitting them to the
// screen with a separable Lanczos-3 filter.
#include "authoring/picture_fit.h"

#include <algorithm>
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr cinfo) {
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}  // corrupt-data warnings: the picture decodes as it can

bool decode_jpeg(const std::vector<uint8_t>& bytes, int fit_w, int fit_h, RgbPicture* out, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = jpeg_error_exit;
    err.manager.emit_message = jpeg_quiet;
    std::vector<uint8_t> row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        *error = std::string("not a readable JPEG: ") + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (int64_t(cinfo.image_width) * cinfo.image_height > PICTURE_PIXELS_MAX) {
        jpeg_destroy_decompress(&cinfo);
        *error = "a picture of " + std::to_string(cinfo.image_width) + " x " + std::to_string(cinfo.image_height) +
                 " pixels: larger than 100 million pixels";
        return false;
    }
    // The reduction the decoder does on the way (n / 8): the smallest that keeps twice the size
    // the fit needs across the part of the picture that stays.
    if (fit_w > 0 && fit_h > 0 && cinfo.image_width > 0 && cinfo.image_height > 0) {
        const double s = std::fmax(double(fit_w) / cinfo.image_width, double(fit_h) / cinfo.image_height);
        const double need = 2.0 * s;  // the fraction of the full size that keeps twice the fit
        unsigned n = 1;
        while (n < 8 && n / 8.0 < need) ++n;
        cinfo.scale_num = n;
        cinfo.scale_denom = 8;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    out->width = int(cinfo.output_width);
    out->height = int(cinfo.output_height);
    out->rgb.assign(size_t(out->width) * size_t(out->height) * 3, 0);
    row.resize(size_t(cinfo.output_width) * size_t(cinfo.output_components));
    while (cinfo.output_scanline < cinfo.output_height) {
        const size_t y = cinfo.output_scanline;
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        uint8_t* o = &out->rgb[y * size_t(out->width) * 3];
        if (!cmyk) {
            std::memcpy(o, row.data(), size_t(out->width) * 3);
            continue;
        }
        // Adobe's CMYK JPEGs store the inks inverted: each channel times the key.
        for (int x = 0; x < out->width; ++x) {
            const uint8_t* p = &row[size_t(x) * 4];
            for (int c = 0; c < 3; ++c) o[x * 3 + c] = uint8_t((p[c] * p[3] + 127) / 255);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool decode_png(const std::vector<uint8_t>& bytes, RgbPicture* out, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        *error = std::string("not a readable PNG: ") + image.message;
        return false;
    }
    if (int64_t(image.width) * image.height > PICTURE_PIXELS_MAX) {
        png_image_free(&image);
        *error = "a picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                 " pixels: larger than 100 million pixels";
        return false;
    }
    image.format = PNG_FORMAT_RGB;  // alpha composed over the background below
    png_color black = {0, 0, 0};
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, &black, rgb.data(), 0, nullptr)) {
        *error = std::string("not a readable PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    out->width = int(image.width);
    out->height = int(image.height);
    out->rgb = std::move(rgb);
    return true;
}

// Lanczos-3 weights of one output sample: the first source index and the normalised weights.
struct Taps {
    int first = 0;
    std::vector<float> weights;
    std::vector<int> index;  // the source index of each weight, clamped to the source
};

double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Output samples 0..out-1 taken from source positions offset + (i + 0.5) / scale - 0.5, the
// filter widened by 1 / scale when it reduces; indices clamped to the source.
std::vector<Taps> taps_for(int out, int source, double offset, double scale) {
    const double widen = scale < 1.0 ? 1.0 / scale : 1.0;
    const double radius = 3.0 * widen;
    std::vector<Taps> taps(static_cast<size_t>(out));
    for (int i = 0; i < out; ++i) {
        const double centre = offset + (i + 0.5) / scale - 0.5;
        const int lo = int(std::ceil(centre - radius)), hi = int(std::floor(centre + radius));
        Taps& t = taps[size_t(i)];
        t.first = lo;
        double sum = 0;
        for (int k = lo; k <= hi; ++k) {
            const double w = lanczos3((k - centre) / widen);
            t.weights.push_back(float(w));
            sum += w;
        }
        for (float& w : t.weights) w = float(w / sum);
        // At the edges the taps outside repeat the edge pixel.
        for (int k = lo; k <= hi; ++k) t.index.push_back(k < 0 ? 0 : k >= source ? source - 1 : k);
    }
    return taps;
}

uint8_t to_byte(float v) { return uint8_t(v <= 0.0f ? 0 : v >= 255.0f ? 255 : int(v + 0.5f)); }

}  // namespace

bool picture_decode(const std::vector<uint8_t>& bytes, int fit_w, int fit_h, RgbPicture* out, std::string* error) {
    *out = RgbPicture();
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return decode_jpeg(bytes, fit_w, fit_h, out, error);
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return decode_png(bytes, out, error);
    *error = "neither a JPEG nor a PNG picture";
    return false;
}

RgbPicture picture_fit(const RgbPicture& in, int w, int h) {
    RgbPicture out;
    out.width = w;
    out.height = h;
    out.rgb.assign(size_t(w) * size_t(h) * 3, 0);
    if (in.width <= 0 || in.height <= 0) return out;
    const double scale = std::fmax(double(w) / in.width, double(h) / in.height);
    const double crop_x = (in.width - w / scale) / 2.0, crop_y = (in.height - h / scale) / 2.0;
    const std::vector<Taps> across = taps_for(w, in.width, crop_x, scale), down = taps_for(h, in.height, crop_y, scale);
    auto clamp = [](int v, int n) { return v < 0 ? 0 : v >= n ? n - 1 : v; };
    // The source rows the vertical pass reads, each filtered across first.
    const int row_lo = clamp(down.front().first, in.height);
    const int row_hi = clamp(down.back().first + int(down.back().weights.size()) - 1, in.height);
    const size_t rows = size_t(row_hi - row_lo + 1);
    std::vector<float> mid(rows * size_t(w) * 3);
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* src = &in.rgb[(size_t(row_lo) + r) * size_t(in.width) * 3];
        float* dst = &mid[r * size_t(w) * 3];
        for (int x = 0; x < w; ++x) {
            const Taps& t = across[size_t(x)];
            float sr = 0, sg = 0, sb = 0;
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const uint8_t* p = src + size_t(t.index[k]) * 3;
                const float wk = t.weights[k];
                sr += wk * p[0], sg += wk * p[1], sb += wk * p[2];
            }
            dst[x * 3] = sr, dst[x * 3 + 1] = sg, dst[x * 3 + 2] = sb;
        }
    }
    std::vector<float> acc(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        const Taps& t = down[size_t(y)];
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const float* src = &mid[size_t(t.index[k] - row_lo) * size_t(w) * 3];
            const float wk = t.weights[k];
            for (size_t i = 0; i < acc.size(); ++i) acc[i] += wk * src[i];
        }
        uint8_t* o = &out.rgb[size_t(y) * size_t(w) * 3];
        for (size_t i = 0; i < acc.size(); ++i) o[i] = to_byte(acc[i]);
    }
    return out;
}

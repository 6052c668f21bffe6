// jpeg.h -- the baseline JPEG decoder: its state (one record per decode, the caller's), the
// marker and table parse over a file held in memory, the entropy-coded scan, the inverse
// transform and the colour conversion.
#pragma once

#include <cstddef>
#include <cstdint>

struct JpegComponent {
    int32_t id;
    int32_t h;   // horizontal sampling factor (high four bits of the sampling byte)
    int32_t v;   // vertical sampling factor (low four bits)
    int32_t tq;  // quantisation table identifier, the whole byte
    int32_t td;  // DC table selector from the scan header
    int32_t ta;  // AC table selector from the scan header
};

struct HuffTable {
    uint8_t counts[16];   // codes of each length 1..16
    uint8_t symbols[256]; // symbol values in code order
    uint8_t lengths[256]; // code length of each symbol, 0 where there is none
    uint16_t codes[256];  // code of each symbol
};

// The picture file, read into memory once. A read at or past the end delivers nothing.
struct JpegFile {
    const uint8_t* data;
    int64_t size;
    int64_t pos;  // may lie past the end after a forward seek
};

struct JpegDecoder {
    JpegFile file;
    int32_t width;
    int32_t height;
    uint8_t* output;  // width x height x 3 bytes: red, green, blue after the scan
    int32_t grey_output;  // set: output is width x height bytes, (red + green + blue) / 3
    int32_t precision;
    int32_t component_count;
    int32_t restart_interval;
    JpegComponent components[3];
    HuffTable ac_tables[4];
    HuffTable dc_tables[4];
    int32_t quant_tables[4][64];  // zig-zag order, as stored in the file
    int32_t scan_start, scan_end, approx_high, approx_low;
    int32_t dc_pred[3];
    int32_t bit_pos;
    uint8_t cur_byte;
    int32_t frame_seen;  // an SOF0 segment has started
    int32_t rejected;    // the file lies outside what the decoder accepts: a 0 x 0 picture
};

// Largest accepted picture, in pixels.
constexpr int64_t JPEG_MAX_PIXELS = 64000000;

// Byte reads of the header parse: the byte (0..255) and cur_byte set, or -1 at the end of the
// file. The 16-bit read leaves cur_byte and bit_pos alone.
int jpeg_read_byte(JpegDecoder* d);
int jpeg_read_u16(JpegDecoder* d);
// Reads marker segments up to the scan header: 1 when it was read, 0 otherwise.
int jpeg_read_headers(JpegDecoder* d);
// Decodes the scan into d->output as red, green, blue (grey pictures: red = green = blue), or
// with grey_output set as the mean of the three, row by row, so that no colour form is made.
void jpeg_decode_scan(JpegDecoder* d);
// Receives `count` rows from row y0 on, in the form decoded (red, green, blue, or with
// grey_output one byte per pixel), rows top first without gaps; it may change them in place.
// False stops the decode.
using JpegRowSink = bool (*)(void* context, uint8_t* rows, int32_t y0, int32_t count);
// The same decode a band of rows at a time (one MCU row, at most 32 rows) in a buffer of its
// own, handed to sink as it is done, so that the whole picture is never held; d->output is not
// used. False when memory is short or the sink stopped.
bool jpeg_decode_bands(JpegDecoder* d, JpegRowSink sink, void* context);

// Resets d, reads the headers of the file in memory and settles the picture size: width and
// height are 0 for a file the decoder rejects. Returns 1 when there are pixels to decode.
int jpeg_open_memory(JpegDecoder* d, const uint8_t* data, size_t size);
// The last step of that after a jpeg_read_headers of the caller's: width and height set to 0
// when the file was rejected or its frame cannot be decoded. Returns 1 when there are pixels.
int jpeg_frame_settle(JpegDecoder* d);

// Dequantisation with the transform's prescaling: coef and quant in zig-zag order, w row-major.
void jpeg_dequantise(const int32_t* coef, const int32_t* quant, int32_t* w);
// The scaled 8 x 8 inverse transform in place; outputs are 8 x 4096 x the sample.
void jpeg_idct(int32_t* w);
// Level shift and clamp of one transformed value.
inline uint8_t jpeg_sample(int32_t w) {
    int32_t s = (w >> 12) + 128;
    return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
}
// Y, Cb, Cr triples to red, green, blue, in place.
void jpeg_ycc_to_rgb(uint8_t* buffer, int32_t width, int32_t height);
// One pixel of the same conversion.
void jpeg_ycc_pixel(int y, int cb, int cr, uint8_t* out);

// Vector forms, bit for bit equal to the above: the transform of w with level shift and clamp
// into 8 rows of 8 samples at out; one row of width pixels from full-width chroma rows, or from
// chroma rows of half the width when `half` (each sample covering two pixels).
void jpeg_idct_samples(const int32_t* w, uint8_t* out, int stride);
// The same, leaving w all zero (the scan's block, reused).
void jpeg_idct_samples_clear(int32_t* w, uint8_t* out, int stride);
// Set: the SSE2 forms even where AVX2 and SSSE3 are there (for the tests of both).
extern bool g_jpeg_sse2_only;
void jpeg_ycc_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, bool half, uint8_t* out, int width);
// Two rows that share chroma rows of half the width (4:2:0): the same as jpeg_ycc_row with
// `half` on each, the chroma terms formed once for both.
void jpeg_ycc_row_pair(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, uint8_t* out0,
                       uint8_t* out1, int width);

// drawing.h -- what the tools that draw an album's pictures share (the demo generator and
// tarvik new): the screen's geometry, colour and grey canvases, text with FreeType from the
// DejaVu fonts, the buttons of the foreground and their hot spots, the glyph sheet, and the
// writers of baseline JPEG and of the 24-bit BMP mask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- Screen geometry ---------------------------------------------------------------------------
constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 480;
constexpr int TEXT_X0 = 200;  // text column: x from 200 to 600
constexpr int TEXT_X1 = 600;

struct Rect {
    int x0, y0, x1, y1;  // half-open: x0 <= x < x1, y0 <= y < y1
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};

struct HotSpot {
    int mask_value;
    Rect box;
    int corner;         // radius of the rounded corners, the same in picture and mask
    std::string label;  // what the listener reads on the button (UTF-8)
};

bool hotspot_contains(const HotSpot& h, int x, int y);
// Song button i (0..9, mask value 128 + i) in the left panel, and the two scroll buttons (254
// up, 255 down) in the right panel.
HotSpot song_button(int i, const std::string& label);
HotSpot scroll_button(bool up);

// ---- Canvases ------------------------------------------------------------------------------
struct Canvas {  // colour, floats 0..255 per channel
    int w = 0, h = 0;
    std::vector<float> px;  // r, g, b per pixel
    Canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_ * 3, 0.0f) {}
    float* at(int x, int y) { return &px[(size_t(y) * w + x) * 3]; }
    void blend(int x, int y, float r, float g, float b, float a);
};

struct GreyCanvas {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    GreyCanvas(int w_, int h_, uint8_t v = 0) : w(w_), h(h_), px(size_t(w_) * h_, v) {}
    uint8_t& at(int x, int y) { return px[size_t(y) * w + x]; }
};

// ---- Text rendering with FreeType ------------------------------------------------------------
// Coverage 0..255 of one glyph bitmap, placed relative to the pen.
struct GlyphBitmap {
    int width = 0, rows = 0, left = 0, top = 0, advance = 0;  // advance in pixels
    std::vector<uint8_t> coverage;
};

// Opens the three DejaVu faces of font_dir; false with a message naming the missing font.
bool fonts_open(const std::string& font_dir, std::string* error);
void fonts_close();
enum FontFace { FACE_SANS, FACE_SANS_BOLD, FACE_SERIF_BOLD };
GlyphBitmap font_render(FontFace face, int pixel_size, uint32_t code_point);
int font_text_width(FontFace face, int pixel_size, const std::string& text);
// Draws UTF-8 text with its baseline at y, blending the colour by coverage (times opacity).
void canvas_text(Canvas& c, FontFace face, int pixel_size, int x, int y, const std::string& text,
                 float r, float g, float b, float opacity = 1.0f);
void grey_text(GreyCanvas& c, FontFace face, int pixel_size, int x, int y, const std::string& text,
               uint8_t ink);

// ---- The foreground's buttons ----------------------------------------------------------------
// Draws a song or scroll button into the foreground pair: a rounded grey face lit from above,
// nearly opaque; a song button has a dot and its label (the largest size from 14 down to 10
// pixels that fits, else cut with an ellipsis), a scroll button its arrow.
void foreground_button(GreyCanvas& colour, GreyCanvas& alpha, const HotSpot& h);

// ---- Writers -------------------------------------------------------------------------------
enum Sampling { SAMPLING_444, SAMPLING_422, SAMPLING_420 };
struct JpegOptions {
    int quality = 90;
    Sampling sampling = SAMPLING_420;
    bool restart_rows = false;  // a restart marker after every MCU row
};
// A baseline JPEG of w x h RGB pixels (or grey: three equal channels, so that it decodes to
// red = green = blue).
std::vector<uint8_t> jpeg_encode_rgb(int w, int h, const std::vector<uint8_t>& rgb, const JpegOptions& options);
// Writes the bytes to path through a temporary name; false with a message on stderr.
bool file_write(const std::string& path, const std::vector<uint8_t>& bytes);
bool file_write(const std::string& path, const std::string& text);
// Writes a baseline JPEG; returns false with a message on stderr when it fails.
bool jpeg_write_rgb(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb,
                    const JpegOptions& options);
bool jpeg_write_canvas(const std::string& path, const Canvas& c, const JpegOptions& options);
bool jpeg_write_grey(const std::string& path, const GreyCanvas& c, const JpegOptions& options);
// Decodes a JPEG with the encoder's library (grey as the mean of the three channels).
bool jpeg_read_grey(const std::string& path, GreyCanvas* out);
// The hot-spot mask as an uncompressed 24-bit BMP, bottom row first.
std::vector<uint8_t> mask_bmp_bytes(const GreyCanvas& mask);
// The mask of the buttons: each button's mask value inside its rounded box, 0 elsewhere.
GreyCanvas mask_of(const std::vector<HotSpot>& spots);

// ---- The glyph sheet -----------------------------------------------------------------------
// data/font_211.jpg: 12 x 22 cells of 16 x 22 pixels, byte k in cell k, the Latin-1 characters
// drawn from DejaVu Sans, checked by reading it back. After it, text_line_width gives the width
// the album's layout gives a line of those bytes.
bool make_glyph_sheet(const std::string& data_dir);
int text_line_width(const std::string& line);
// The width the album's layout counts for byte c (its advance plus the letter spacing; a space
// 10; 0 for control bytes and '^'), after make_glyph_sheet.
int glyph_advance(uint8_t c);
// True when the glyph sheet has a glyph for byte c (33..126 and 161..255).
bool glyph_sheet_has(uint8_t c);

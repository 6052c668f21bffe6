// demo.h -- the demo album generator: shared geometry of the screen, picture canvases and the
// writers for every kind of file the album reads. Everything is made from fixed seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- Screen geometry shared by the foreground, the mask and hotspots.txt --------------------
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
    std::string label;  // what the listener reads on the button
};

// The ten song buttons (mask values 128..137), the two arrows (254 up, 255 down) and the
// decorative emblem, in that order.
const std::vector<HotSpot>& demo_hotspots();
bool hotspot_contains(const HotSpot& h, int x, int y);
constexpr int DECOR_MASK_VALUE = 64;
constexpr Rect SCOPE_WINDOW{0, 18, 154, 90};  // the oscilloscope draws rows 22..85, columns 0..149

// Song page titles, page 0..9, as on the buttons; file stems of the song texts.
extern const char* const k_song_titles[10];
extern const char* const k_song_files[10];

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

// ---- Deterministic random numbers ----------------------------------------------------------
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 11);
    }
    float unit() { return float(next() & 0xFFFFFF) / float(0x1000000); }  // 0 <= u < 1
    float signed_unit() { return unit() * 2.0f - 1.0f; }
};

// ---- Text rendering with FreeType ------------------------------------------------------------
// Coverage 0..255 of one glyph bitmap, placed relative to the pen.
struct GlyphBitmap {
    int width = 0, rows = 0, left = 0, top = 0, advance = 0;  // advance in pixels
    std::vector<uint8_t> coverage;
};

bool fonts_open(const std::string& font_dir);
void fonts_close();
enum FontFace { FACE_SANS, FACE_SANS_BOLD, FACE_SERIF_BOLD };
GlyphBitmap font_render(FontFace face, int pixel_size, uint32_t code_point);
int font_text_width(FontFace face, int pixel_size, const std::string& text);
// Draws UTF-8 text with its baseline at y, blending the colour by coverage (times opacity).
void canvas_text(Canvas& c, FontFace face, int pixel_size, int x, int y, const std::string& text,
                 float r, float g, float b, float opacity = 1.0f);
void grey_text(GreyCanvas& c, FontFace face, int pixel_size, int x, int y, const std::string& text,
               uint8_t ink);

// ---- Writers -------------------------------------------------------------------------------
enum Sampling { SAMPLING_444, SAMPLING_422, SAMPLING_420 };
struct JpegOptions {
    int quality = 90;
    Sampling sampling = SAMPLING_420;
    bool restart_rows = false;  // a restart marker after every MCU row
};
// Writes a baseline JPEG; returns false with a message on stderr when it fails.
bool jpeg_write_rgb(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb,
                    const JpegOptions& options);
bool jpeg_write_canvas(const std::string& path, const Canvas& c, const JpegOptions& options);
bool jpeg_write_grey(const std::string& path, const GreyCanvas& c, const JpegOptions& options);
// Decodes a JPEG with the encoder's library (grey as the mean of the three channels).
bool jpeg_read_grey(const std::string& path, GreyCanvas* out);
// Writes the bytes to path through a temporary name.
bool file_write(const std::string& path, const std::vector<uint8_t>& bytes);
bool file_write(const std::string& path, const std::string& text);


// ---- The parts of the album ----------------------------------------------------------------
// Backgrounds, foreground pair, mask. web: the title page for the web page, whose hint names the
// page's controls rather than the number keys.
bool make_pictures(const std::string& data_dir, bool web = false);
bool make_glyph_sheet(const std::string& data_dir);
// After make_glyph_sheet: the width the album's layout gives a line of Latin-1 bytes.
int text_line_width(const std::string& line);
bool make_texts(const std::string& data_dir);

struct SongReport {
    std::string file;
    std::string title;
    int channels = 0;
    double seconds = 0;
    std::string effects;  // effect numbers used, e.g. "0 1 3 A C E1 F"
    std::string flags;    // sample-name flags used, e.g. "A C W"
    int vorbis_samples = 0;
    int raw_samples = 0;
    bool echo = false;
};
bool make_music(const std::string& data_dir, std::vector<SongReport>* reports);

// fonts.cpp -- glyph rendering with FreeType from the system's DejaVu fonts, for the glyph
// sheet, the demo's title picture and the button labels.
#include <ft2build.h>
#include FT_FREETYPE_H


#include "authoring/drawing.h"

namespace {

// Turns UTF-8 text into glyph coverage through FreeType and mixes it into colour or grey canvases.
// The library handle and the three faces are shared by the whole program, so fonts_open must
// succeed before anything is measured or drawn, and nothing may be after fonts_close. Text is
// decoded one code point at a time and rendered afresh by font_render; text_pixels places the
// pixels, and canvas_text and grey_text each supply their own blending.
FT_Library g_ft_library = nullptr;
FT_Face g_ft_faces[3] = {nullptr, nullptr, nullptr};
// Indexed by FontFace, so the order must stay that of the enum.
const char* const k_face_files[3] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif-Bold.ttf"};

// Decodes one UTF-8 sequence at text[*i] and advances *i.
uint32_t utf8_next(const std::string& text, size_t* i) {
    uint8_t c = uint8_t(text[*i]);
    // The lead byte tells how many bytes follow, each adding six bits: E2 80 A6 starts as 2,
    // becomes 0x80, then 0x2026.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    ++*i;
    // Stops at the end of the text, so a sequence cut short yields the bits read so far.
    for (int k = 0; k < extra && *i < text.size(); ++k, ++*i) cp = (cp << 6) | (uint8_t(text[*i]) & 0x3F);
    return cp;
}

}  // namespace

bool fonts_open(const std::string& font_dir, std::string* error) {
    if (FT_Init_FreeType(&g_ft_library) != 0) {
        *error = "cannot start FreeType";
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        std::string path = font_dir + "/" + k_face_files[i];
        if (FT_New_Face(g_ft_library, path.c_str(), 0, &g_ft_faces[i]) != 0) {
            *error = "cannot open the font " + path;
            // Releases the faces already opened, so a failed open leaves nothing behind.
            fonts_close();
            return false;
        }
    }
    return true;
}

void fonts_close() {
    for (FT_Face& f : g_ft_faces) {
        // Faces go before the library, because FT_Done_FreeType destroys those still open. The
        // nulls make a second call harmless.
        if (f) FT_Done_Face(f);
        f = nullptr;
    }
    if (g_ft_library) FT_Done_FreeType(g_ft_library);
    g_ft_library = nullptr;
}

GlyphBitmap font_render(FontFace face, int pixel_size, uint32_t code_point) {
    GlyphBitmap g;
    FT_Face f = g_ft_faces[face];
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixel_size));
    // On failure the glyph is empty with advance 0, so the text goes on without it.
    if (FT_Load_Char(f, code_point, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return g;
    FT_GlyphSlot slot = f->glyph;
    g.width = int(slot->bitmap.width);
    g.rows = int(slot->bitmap.rows);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // FreeType counts the advance in 64ths of a pixel; adding 32 rounds to the nearest: 600 gives
    // 9, 608 gives 10.
    g.advance = int((slot->advance.x + 32) >> 6);
    // Copied out because the next load overwrites the slot. Rows there lie `pitch` bytes apart,
    // here exactly `width`.
    g.coverage.resize(size_t(g.width) * g.rows);
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x)
            g.coverage[size_t(y) * g.width + x] = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
    return g;
}

int font_text_width(FontFace face, int pixel_size, const std::string& text) {
    int w = 0;
    for (size_t i = 0; i < text.size();) w += font_render(face, pixel_size, utf8_next(text, &i)).advance;
    return w;
}

namespace {

// Calls put(px, py, coverage) for every glyph pixel of text inside a w × h canvas, the pen
// starting at x on the baseline y.
template <typename Put>
void text_pixels(FontFace face, int pixel_size, int x, int y, const std::string& text, int w, int h, Put put) {
    int pen = x;
    for (size_t i = 0; i < text.size();) {
        GlyphBitmap gl = font_render(face, pixel_size, utf8_next(text, &i));
        for (int gy = 0; gy < gl.rows; ++gy)
            for (int gx = 0; gx < gl.width; ++gx) {
                // `top` is measured upwards from the baseline: with y 100 and top 10 the first row
                // is 90.
                int px = pen + gl.left + gx, py = y - gl.top + gy;
                if (px < 0 || py < 0 || px >= w || py >= h) continue;
                put(px, py, int(gl.coverage[size_t(gy) * gl.width + gx]));
            }
        pen += gl.advance;
    }
}

}  // namespace

void canvas_text(Canvas& c, FontFace face, int pixel_size, int x, int y, const std::string& text,
                 float r, float g, float b, float opacity) {
    text_pixels(face, pixel_size, x, y, text, c.w, c.h, [&](int px, int py, int coverage) {
        float a = coverage / 255.0f * opacity;
        if (a > 0) c.blend(px, py, r, g, b, a);
    });
}

void grey_text(GreyCanvas& c, FontFace face, int pixel_size, int x, int y, const std::string& text,
               uint8_t ink) {
    text_pixels(face, pixel_size, x, y, text, c.w, c.h, [&](int px, int py, int a) {
        uint8_t& d = c.at(px, py);
        // The 127 rounds the division; coverage 0 keeps the old value and 255 gives exactly the
        // ink.
        d = uint8_t((d * (255 - a) + ink * a + 127) / 255);
    });
}

// Moves each channel by the fraction a towards the colour: 100 towards 200 at 0.25 gives 125. The
// position is not checked here, so it must lie inside the canvas.
void Canvas::blend(int x, int y, float r, float g, float b, float a) {
    float* p = at(x, y);
    p[0] += (r - p[0]) * a;
    p[1] += (g - p[1]) * a;
    p[2] += (b - p[2]) * a;
}

// pictures.cpp -- the album's pictures: the title background, ten song backgrounds (a scene at
// the edges, a calm column for the text), the foreground pair (frame, buttons, arrows) and the
// hot-spot mask as a 24-bit BMP.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/make_demo/demo.h"

namespace {

struct Colour {
    float r, g, b;
};

Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void fill_gradient(Canvas& c, Colour top, Colour bottom) {
    for (int y = 0; y < c.h; ++y) {
        Colour k = mix(top, bottom, float(y) / float(c.h - 1));
        for (int x = 0; x < c.w; ++x) {
            float* p = c.at(x, y);
            p[0] = k.r, p[1] = k.g, p[2] = k.b;
        }
    }
}

// A disc with a soft edge of `soft` pixels.
void disc(Canvas& c, float cx, float cy, float radius, Colour k, float opacity, float soft = 1.5f) {
    int x0 = int(cx - radius - soft) - 1, x1 = int(cx + radius + soft) + 1;
    int y0 = int(cy - radius - soft) - 1, y1 = int(cy + radius + soft) + 1;
    for (int y = std::max(0, y0); y <= std::min(c.h - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(c.w - 1, x1); ++x) {
            float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
            float a = std::clamp((radius + soft - d) / (2 * soft), 0.0f, 1.0f) * opacity;
            if (a > 0) c.blend(x, y, k.r, k.g, k.b, a);
        }
}

// A ridge of hills: everything below base + the sum of three sines takes the colour.
void hills(Canvas& c, float base, float amp, float freq, float phase, Colour k) {
    for (int x = 0; x < c.w; ++x) {
        float top = base + amp * (std::sin(x * freq + phase) * 0.6f + std::sin(x * freq * 2.3f + phase * 1.7f) * 0.3f +
                                  std::sin(x * freq * 5.1f + phase * 0.3f) * 0.1f);
        for (int y = std::max(0, int(top)); y < c.h; ++y) {
            float a = std::clamp(y - top + 1.0f, 0.0f, 1.0f);
            c.blend(x, y, k.r, k.g, k.b, a);
        }
    }
}

void speckle(Canvas& c, Rng& rng, float amount) {
    for (float& v : c.px) v += rng.signed_unit() * amount;
}

// Calms the text column: the scene fades into an even tone with a slow vertical drift and one
// faint wash, so that the song text reads well over it.
void calm_column(Canvas& c, Colour tone, Colour drift, Colour wash, float wash_y) {
    for (int y = 0; y < c.h; ++y) {
        Colour k = mix(tone, drift, float(y) / float(c.h - 1));
        for (int x = TEXT_X0 - 8; x < TEXT_X1 + 8; ++x) {
            float edge = std::min(x - (TEXT_X0 - 8), (TEXT_X1 + 8) - 1 - x) / 14.0f;
            float a = std::clamp(edge, 0.0f, 1.0f) * 0.9f;
            c.blend(x, y, k.r, k.g, k.b, a);
            float dy = (y - wash_y) / 140.0f, dx = (x - 400) / 260.0f;
            float w = std::exp(-(dx * dx + dy * dy)) * 0.10f;
            c.blend(x, y, wash.r, wash.g, wash.b, w);
        }
    }
}

Canvas scene(int page) {
    Canvas c(SCREEN_W, SCREEN_H);
    Rng rng(1000 + page);
    switch (page) {
    case 0:  // dawn over green hills
        fill_gradient(c, {250, 196, 150}, {170, 210, 240});
        disc(c, 560, 120, 40, {255, 236, 180}, 0.9f, 6);
        hills(c, 360, 30, 0.012f, 0.5f, {120, 160, 110});
        hills(c, 410, 25, 0.02f, 2.0f, {80, 130, 80});
        calm_column(c, {246, 238, 222}, {232, 236, 226}, {255, 210, 170}, 120);
        break;
    case 1:  // night sky with stars and a moon: the column stays dark for white text
        fill_gradient(c, {10, 14, 40}, {34, 30, 70});
        for (int i = 0; i < 260; ++i) {
            float x = rng.unit() * SCREEN_W, y = rng.unit() * SCREEN_H * 0.8f;
            disc(c, x, y, 0.6f + rng.unit() * 1.2f, {240, 240, 255}, 0.5f + rng.unit() * 0.5f, 0.8f);
        }
        disc(c, 90, 70, 26, {236, 232, 200}, 1.0f, 2);
        disc(c, 100, 62, 22, {16, 20, 48}, 1.0f, 2);
        hills(c, 420, 20, 0.015f, 1.0f, {8, 10, 22});
        calm_column(c, {22, 24, 46}, {30, 26, 54}, {90, 90, 160}, 200);
        break;
    case 2:  // sea: bands of waves
        fill_gradient(c, {200, 230, 245}, {40, 110, 160});
        for (int band = 0; band < 14; ++band) {
            float base = 200 + band * 22.0f;
            Colour k = mix({150, 200, 230}, {20, 80, 130}, band / 13.0f);
            hills(c, base, 6, 0.04f + band * 0.003f, band * 1.3f, k);
        }
        calm_column(c, {228, 240, 244}, {210, 230, 238}, {120, 190, 220}, 300);
        break;
    case 3:  // forest: trunks and crowns
        fill_gradient(c, {210, 230, 200}, {120, 150, 100});
        for (int i = 0; i < 26; ++i) {
            float x = rng.unit() * SCREEN_W, w = 4 + rng.unit() * 6, top = 120 + rng.unit() * 160;
            for (int y = int(top); y < SCREEN_H; ++y)
                for (int dx = 0; dx < int(w); ++dx)
                    if (int(x) + dx < SCREEN_W) c.blend(int(x) + dx, y, 80, 60, 40, 0.9f);
            disc(c, x + w / 2, top, 22 + rng.unit() * 18, {50 + rng.unit() * 40, 110 + rng.unit() * 40, 50}, 0.85f, 3);
        }
        calm_column(c, {236, 242, 228}, {222, 232, 214}, {150, 200, 120}, 100);
        break;
    case 4:  // stone wall
        fill_gradient(c, {170, 160, 150}, {120, 110, 100});
        for (int row = 0; row < 16; ++row)
            for (int i = 0; i < 12; ++i) {
                int x0 = i * 60 - (row % 2) * 30, y0 = row * 30;
                float shade = 130 + rng.unit() * 60;
                for (int y = y0 + 2; y < y0 + 28 && y < SCREEN_H; ++y)
                    for (int x = std::max(0, x0 + 2); x < x0 + 58 && x < SCREEN_W; ++x)
                        c.blend(x, y, shade, shade * 0.95f, shade * 0.88f, 0.8f);
            }
        calm_column(c, {236, 232, 226}, {226, 220, 212}, {180, 160, 140}, 380);
        break;
    case 5:  // sunset rays
        fill_gradient(c, {250, 160, 80}, {160, 60, 70});
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x) {
                float ang = std::atan2(float(y - 420), float(x - 320));
                float ray = 0.5f + 0.5f * std::sin(ang * 18);
                c.blend(x, y, 255, 220, 140, ray * 0.25f);
            }
        disc(c, 320, 420, 70, {255, 210, 120}, 0.9f, 8);
        calm_column(c, {250, 234, 214}, {244, 222, 206}, {250, 170, 110}, 420);
        break;
    case 6:  // ploughed field under a pale sky
        fill_gradient(c, {220, 225, 235}, {200, 190, 150});
        for (int y = 240; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x) {
                float furrow = 0.5f + 0.5f * std::sin((x - 320) * 0.25f * 240.0f / float(y) + y * 0.02f);
                c.blend(x, y, 120 + furrow * 60, 100 + furrow * 50, 60, 0.7f);
            }
        calm_column(c, {240, 238, 228}, {232, 226, 210}, {200, 180, 120}, 360);
        break;
    case 7:  // lavender bubbles
        fill_gradient(c, {200, 180, 230}, {120, 100, 170});
        for (int i = 0; i < 70; ++i)
            disc(c, rng.unit() * SCREEN_W, rng.unit() * SCREEN_H, 6 + rng.unit() * 30,
                 {230 + rng.unit() * 25, 210, 250}, 0.25f + rng.unit() * 0.3f, 2);
        calm_column(c, {242, 236, 248}, {232, 226, 244}, {190, 160, 230}, 240);
        break;
    case 8:  // snow falling on a blue evening
        fill_gradient(c, {160, 180, 210}, {220, 230, 240});
        hills(c, 400, 15, 0.01f, 0.2f, {246, 248, 252});
        for (int i = 0; i < 400; ++i)
            disc(c, rng.unit() * SCREEN_W, rng.unit() * SCREEN_H, 0.8f + rng.unit() * 1.8f, {255, 255, 255}, 0.8f, 0.8f);
        calm_column(c, {238, 242, 248}, {244, 246, 250}, {150, 170, 210}, 160);
        break;
    default:  // dunes
        fill_gradient(c, {240, 220, 170}, {200, 150, 90});
        for (int i = 0; i < 5; ++i)
            hills(c, 220 + i * 55.0f, 24, 0.008f + i * 0.002f, i * 2.1f,
                  mix({230, 190, 120}, {170, 110, 60}, i / 4.0f));
        calm_column(c, {246, 236, 214}, {240, 226, 200}, {220, 170, 100}, 300);
        break;
    }
    speckle(c, rng, 1.5f);  // a little grain, as in a photograph
    return c;
}

// web: the hint names the page's own controls instead of the number keys, which a phone lacks.
Canvas title_picture(bool web) {
    Canvas c(SCREEN_W, SCREEN_H);
    Rng rng(77);
    fill_gradient(c, {12, 16, 44}, {70, 50, 90});
    for (int i = 0; i < 300; ++i)
        disc(c, rng.unit() * SCREEN_W, rng.unit() * 300, 0.6f + rng.unit(), {240, 240, 255}, 0.4f + rng.unit() * 0.6f, 0.8f);
    disc(c, 400, 300, 150, {120, 90, 140}, 0.25f, 60);
    hills(c, 360, 26, 0.011f, 0.4f, {36, 30, 60});
    hills(c, 410, 22, 0.019f, 2.2f, {20, 18, 38});
    const std::string name = "Tinvale";
    int w = font_text_width(FACE_SERIF_BOLD, 72, name);
    canvas_text(c, FACE_SERIF_BOLD, 72, 400 - w / 2 + 3, 193, name, 0, 0, 0, 0.5f);  // shadow
    canvas_text(c, FACE_SERIF_BOLD, 72, 400 - w / 2, 190, name, 250, 226, 160);
    w = font_text_width(FACE_SERIF_BOLD, 56, "#2");
    canvas_text(c, FACE_SERIF_BOLD, 56, 400 - w / 2, 262, "#2", 250, 226, 160);
    const std::string sub = "ten songs from the valley";
    w = font_text_width(FACE_SANS, 16, sub);
    canvas_text(c, FACE_SANS, 16, 400 - w / 2, 310, sub, 220, 220, 240);
    const std::string hint = web ? "choose a song on the left \xC2\xB7 the buttons change the music"
                                 : "choose a song on the left \xC2\xB7 keys 1 to 6 change the music";
    w = font_text_width(FACE_SANS, 12, hint);
    canvas_text(c, FACE_SANS, 12, 400 - w / 2, 460, hint, 200, 200, 220);
    speckle(c, rng, 1.0f);
    return c;
}

// Foreground: grey level and weight. The text column, the page number's corner and the
// oscilloscope's rows stay clear or dark so that what the album draws there shows.
void foreground(GreyCanvas& colour, GreyCanvas& alpha) {
    auto fill = [&](Rect r, uint8_t g, uint8_t a) {
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x) colour.at(x, y) = g, alpha.at(x, y) = a;
    };
    fill({0, 0, 196, SCREEN_H}, 44, 160);                // left panel
    fill({195, 0, 197, SCREEN_H}, 170, 220);             // its inner edge
    fill({603, 34, SCREEN_W, SCREEN_H}, 44, 160);        // right panel, below the page number
    fill({602, 34, 604, SCREEN_H}, 170, 220);
    fill(SCOPE_WINDOW, 8, 235);                          // the oscilloscope's dark screen
    fill({SCOPE_WINDOW.x0, SCOPE_WINDOW.y0, SCOPE_WINDOW.x1, SCOPE_WINDOW.y0 + 1}, 150, 235);
    fill({SCOPE_WINDOW.x0, SCOPE_WINDOW.y1 - 1, SCOPE_WINDOW.x1, SCOPE_WINDOW.y1}, 150, 235);
    fill({SCOPE_WINDOW.x1 - 1, SCOPE_WINDOW.y0, SCOPE_WINDOW.x1, SCOPE_WINDOW.y1}, 150, 235);
    grey_text(colour, FACE_SANS_BOLD, 11, 8, 13, "TINVALE #2", 220);
    grey_text(alpha, FACE_SANS_BOLD, 11, 8, 13, "TINVALE #2", 240);
    grey_text(colour, FACE_SANS, 10, 8, 100, "songs", 190);
    grey_text(alpha, FACE_SANS, 10, 8, 100, "songs", 230);

    for (const HotSpot& h : demo_hotspots()) {
        foreground_button(colour, alpha, h);
        if (h.mask_value != DECOR_MASK_VALUE) continue;
        // The emblem: a dark ring with a dot on a button face, decoration without an action.
        const Rect& b = h.box;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) {
                float d = std::hypot(x + 0.5f - (b.x0 + b.x1) / 2.0f, y + 0.5f - (b.y0 + b.y1) / 2.0f);
                if ((d > 7 && d < 9.5f) || d < 3) colour.at(x, y) = 40;
            }
    }
}

bool write_mask_bmp(const std::string& path) { return file_write(path, mask_bmp_bytes(mask_of(demo_hotspots()))); }

}  // namespace

bool make_pictures(const std::string& data_dir, bool web) {
    // Sampling and restart markers vary from file to file so that the album's decoder meets
    // every supported layout in real pictures.
    struct Background {
        Sampling sampling;
        bool restart;
    };
    const Background k_backgrounds[10] = {
        {SAMPLING_420, false}, {SAMPLING_422, false}, {SAMPLING_444, true},  {SAMPLING_420, true},
        {SAMPLING_422, false}, {SAMPLING_444, false}, {SAMPLING_420, false}, {SAMPLING_422, true},
        {SAMPLING_444, false}, {SAMPLING_420, false},
    };
    if (!jpeg_write_canvas(data_dir + "/back.jpg", title_picture(web), JpegOptions{90, SAMPLING_420, false}))
        return false;
    for (int page = 0; page < 10; ++page) {
        JpegOptions o{88, k_backgrounds[page].sampling, k_backgrounds[page].restart};
        if (!jpeg_write_canvas(data_dir + "/back" + std::to_string(page) + ".jpg", scene(page), o)) return false;
    }
    GreyCanvas colour(SCREEN_W, SCREEN_H, 0), alpha(SCREEN_W, SCREEN_H, 0);
    foreground(colour, alpha);
    // Quality 100 and full chroma keep the weight at exactly 0 over the text column.
    if (!jpeg_write_grey(data_dir + "/fg_color.jpg", colour, JpegOptions{100, SAMPLING_444, false})) return false;
    if (!jpeg_write_grey(data_dir + "/fg_alpha.jpg", alpha, JpegOptions{100, SAMPLING_444, false})) return false;
    return write_mask_bmp(data_dir + "/back_mask.bmp");
}

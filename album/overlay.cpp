// overlay.cpp -- the waveform overlay: 150 points that glide from the previous scope snapshot
// toward the newest at a speed tied to the time passed, brightened into the framebuffer and put
// back on the next frame. All level arithmetic is in 32-bit floats.
#include "album/overlay.h"

#include "album/playlist.h"
#include "engine/config.h"
#include "platform/platform.h"

Overlay g_overlay;

constexpr float OVERLAY_SECONDS_PER_FRAME = 2.2675737e-05f;  // 1 / 44100
constexpr int32_t OVERLAY_DEFAULT_BUFFER = 16384;            // the audio buffer's default frames

uint32_t ticks_per_second() { return 1000; }

void overlay_draw_at(const Surface& surface, uint32_t now) {
    Overlay& o = g_overlay;
    if (o.calls == 0) o.last_tick = now;
    ++o.calls;
    const int32_t dt = static_cast<int32_t>(now - o.last_tick);  // right across a wrap
    const float seconds = static_cast<float>(dt) / static_cast<float>(ticks_per_second());
    o.last_tick = now;

    o.changed = PixelRect{};
    Pixel* fb = surface.pixels;
    if (fb == nullptr) return;
    const int32_t size = surface.width * surface.height;
    // The box around every pixel index passed to touch: columns x0..x1, rows y0..y1.
    int32_t x0 = surface.width, y0 = surface.height, x1 = -1, y1 = -1;
    auto touch = [&](int32_t index) {
        const int32_t x = index % surface.width, y = index / surface.width;
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
    };

    // Put back what the previous frame changed; a point that was not drawn has nothing to restore.
    if (o.frames > 0) {
        for (int i = 0; i < OVERLAY_POINTS; ++i)
            if (o.saved_valid[i] && o.saved_index[i] >= 0 && o.saved_index[i] < size) {
                fb[o.saved_index[i]] = o.saved_pixel[i];
                touch(o.saved_index[i]);
            }
    }

    // A buffer setting of 0 (or absent) falls back to the default length, keeping levels finite.
    int32_t frames = config_get(CONFIG_BUFFER);
    if (frames <= 0) frames = OVERLAY_DEFAULT_BUFFER;
    const float factor = seconds / (static_cast<float>(frames) * OVERLAY_SECONDS_PER_FRAME);

    for (int i = 0; i < OVERLAY_POINTS; ++i) {
        const int32_t n = 300 - 2 * i;
        const float a = static_cast<float>(g_album_player.scope[2 * i].load(std::memory_order_relaxed));
        const float b = static_cast<float>(g_album_player.scope_prev[2 * i].load(std::memory_order_relaxed));
        const float step = (a - b) * factor;
        float m = o.scope_level[i] + step;
        if (step > 0.0f && m > a) m = a;
        if (step < 0.0f && m < a) m = a;
        o.scope_level[i] = m;

        const int32_t t = static_cast<int32_t>(m);
        const int32_t row = (t >> 2) + OVERLAY_TOP_ROW;
        const int64_t d = static_cast<int64_t>(row) * surface.width + i;
        o.saved_valid[i] = 0;
        if (d < 0 || d >= size) continue;
        o.saved_pixel[i] = fb[d];
        o.saved_index[i] = static_cast<int32_t>(d);
        o.saved_valid[i] = 1;
        int32_t w = n > 172 ? 2 * i : (n >= 128 ? 128 : n);
        if (w > 255) w = 255;
        fb[d] = pixel_mix(fb[d], 0xFFFFFFFFu, w);
        touch(static_cast<int32_t>(d));
    }
    ++o.frames;
    if (x1 >= 0) o.changed = PixelRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void overlay_draw(const Surface& surface) { overlay_draw_at(surface, platform_ticks()); }

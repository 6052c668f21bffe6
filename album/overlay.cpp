// overlay.cpp -- the waveform overlay: 150 points that glide from the previous scope snapshot
// toward the newest at a speed tied to the time passed, brightened into the framebuffer and put
// back on the next frame. All level arithmetic is in 32-bit floats.
#include "album/overlay.h"

#include "engine/config.h"
#include "graphics/pixel.h"
#include "music/player.h"
#include "platform/platform.h"

float g_scope_level[OVERLAY_POINTS];
int32_t g_saved_index[OVERLAY_POINTS];
Pixel g_saved_pixel[OVERLAY_POINTS];
uint8_t g_saved_valid[OVERLAY_POINTS];
int32_t g_overlay_frames = 0;
int32_t g_overlay_calls = 0;
uint32_t g_last_tick = 0;

constexpr float OVERLAY_SECONDS_PER_FRAME = 2.2675737e-05f;  // 1 / 44100
constexpr int32_t OVERLAY_DEFAULT_BUFFER = 16384;            // the audio buffer's default frames

uint32_t ticks_per_second() { return 1000; }

void overlay_draw_at(uint32_t now) {
    if (g_overlay_calls == 0) g_last_tick = now;
    ++g_overlay_calls;
    const int32_t dt = static_cast<int32_t>(now - g_last_tick);  // right across a wrap
    const float seconds = static_cast<float>(dt) / static_cast<float>(ticks_per_second());
    g_last_tick = now;

    Pixel* fb = g_device.pixels;
    if (fb == nullptr) return;
    const int32_t size = g_device.width * g_device.height;

    // Put back what the previous frame changed; a point that was not drawn has nothing to restore.
    if (g_overlay_frames > 0) {
        for (int i = 0; i < OVERLAY_POINTS; ++i)
            if (g_saved_valid[i] && g_saved_index[i] >= 0 && g_saved_index[i] < size)
                fb[g_saved_index[i]] = g_saved_pixel[i];
    }

    // A buffer setting of 0 (or absent) falls back to the default length, keeping levels finite.
    int32_t frames = config_get(CONFIG_BUFFER);
    if (frames <= 0) frames = OVERLAY_DEFAULT_BUFFER;
    const float factor = seconds / (static_cast<float>(frames) * OVERLAY_SECONDS_PER_FRAME);

    for (int i = 0; i < OVERLAY_POINTS; ++i) {
        const int32_t n = 300 - 2 * i;
        const float a = static_cast<float>(g_player.scope[2 * i].load(std::memory_order_relaxed));
        const float b = static_cast<float>(g_player.scope_prev[2 * i].load(std::memory_order_relaxed));
        const float step = (a - b) * factor;
        float m = g_scope_level[i] + step;
        if (step > 0.0f && m > a) m = a;
        if (step < 0.0f && m < a) m = a;
        g_scope_level[i] = m;

        const int32_t t = static_cast<int32_t>(m);
        const int32_t row = (t >> 2) + OVERLAY_TOP_ROW;
        const int64_t d = static_cast<int64_t>(row) * g_device.width + i;
        g_saved_valid[i] = 0;
        if (d < 0 || d >= size) continue;
        g_saved_pixel[i] = fb[d];
        g_saved_index[i] = static_cast<int32_t>(d);
        g_saved_valid[i] = 1;
        int32_t w = n > 172 ? 2 * i : (n >= 128 ? 128 : n);
        if (w > 255) w = 255;
        fb[d] = pixel_mix(fb[d], 0xFFFFFFFFu, w);
    }
    ++g_overlay_frames;
}

void overlay_draw() { overlay_draw_at(platform_ticks()); }

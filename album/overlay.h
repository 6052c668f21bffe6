// overlay.h -- the waveform overlay: 150 points of the album player's scope drawn over the still
// picture each frame, with the pixels they changed put back on the next frame.
#pragma once

#include <cstdint>

#include "graphics/pixel.h"

constexpr int OVERLAY_POINTS = 150;
constexpr int32_t OVERLAY_TOP_ROW = 54;

struct Overlay {
    float scope_level[OVERLAY_POINTS] = {};    // displayed level of each point
    int32_t saved_index[OVERLAY_POINTS] = {};  // the pixel each point brightened last
    Pixel saved_pixel[OVERLAY_POINTS] = {};    // what was there before
    uint8_t saved_valid[OVERLAY_POINTS] = {};  // 1 when the point was drawn on its last frame
    int32_t frames = 0;      // frames since the still picture was rebuilt for a new page
    int32_t calls = 0;       // overlay frames drawn so far
    uint32_t last_tick = 0;  // tick count of the previous frame
    PixelRect changed;       // the pixels the last frame put back or drew (0 x 0: none)
};

extern Overlay g_overlay;

uint32_t ticks_per_second();
// One frame on the surface at the millisecond tick count now (wrapping); sets `changed`.
void overlay_draw_at(const Surface& surface, uint32_t now);
// One frame on the surface at the platform's tick count.
void overlay_draw(const Surface& surface);

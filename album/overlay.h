// overlay.h -- the waveform overlay: 150 points of the mixer's scope drawn over the still
// picture each frame, with the pixels they changed put back on the next frame.
#pragma once

#include <cstdint>

#include "engine/screen.h"

constexpr int OVERLAY_POINTS = 150;
constexpr int32_t OVERLAY_TOP_ROW = 54;

extern float g_scope_level[OVERLAY_POINTS];
extern int32_t g_saved_index[OVERLAY_POINTS];
extern Pixel g_saved_pixel[OVERLAY_POINTS];
extern uint8_t g_saved_valid[OVERLAY_POINTS];  // 1 when the point was drawn on its last frame
extern int32_t g_overlay_frames;
extern int32_t g_overlay_calls;
extern uint32_t g_last_tick;

uint32_t ticks_per_second();
// One frame at the millisecond tick count now (wrapping).
void overlay_draw_at(uint32_t now);
// One frame at the platform's tick count.
void overlay_draw();

// album.h -- the album's three phases, run in order by the program entry, and the main loop's
// handling of one input event with the hot-spot highlight.
#pragma once

#include <cstdint>

#include "engine/screen.h"
#include "graphics/pixel.h"

// Mask value under the pointer at the last left press; 0 once its release has been handled.
extern int32_t g_pressed_mask_value;

// False when the screen cannot be opened (reported on standard error and in the log): the album
// cannot run, and the entry ends the program with status 1 without the other two phases.
bool album_init();
// Runs album_frame until it answers false.
void album_run();
// One pass of the main loop: pumps the window's messages (with the pump's 1 ms sleep), acts on
// the pending event, draws and shows a frame when the display wants one, and starts the next
// module when the player has stopped. Returns false once Escape or a closed window ends the
// album. A host that owns the loop (a browser's animation frame) calls this itself.
bool album_frame();
void album_exit();

// Acts on the device's pending event. Returns 1 for Escape (the loop must return at once,
// leaving the event unconsumed), 0 otherwise.
int album_event(ScreenDevice* dev);

// The mask byte under screen pixel (x, y); 0 where the mask has no byte.
int32_t hotspot_value(int32_t x, int32_t y);
// Replaces every surface pixel whose mask byte equals value by its complement.
void hotspot_invert(const Surface& surface, int32_t value);

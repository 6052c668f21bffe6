// web.h -- the browser backend, built into the page's platform library: the canvas is the window,
// DOM input events become window messages, the framebuffer is drawn into the canvas, time is the
// page's clock, and Web Audio is the sound device. Also what the page's entry needs of it beyond
// the platform interface: the DOM input callbacks and the page's notices.
#pragma once

#include <cstdint>

#include "platform/platform.h"

const PlatformBackend* web_backend();

// Turns the page's key, pointer (web_pointer), wheel and focus events into window messages from
// now on; on_input runs after each message is queued, so that the album can take it at once.
// Null stops listening.
void web_input_install(void (*on_input)());

// Set around the pass of the album's loop that the browser runs for a display frame: only that
// pass draws and presents a picture (platform_frame_due).
void web_set_frame_due(bool due);

// While paused the platform's clock stands still and input is dropped; on resuming the clock goes
// on from where it stopped.
void web_set_paused(bool paused);

// Pointer event kinds that the page passes to web_pointer.
enum WebPointerKind { WEB_POINTER_DOWN = 0, WEB_POINTER_MOVE = 1, WEB_POINTER_UP = 2, WEB_POINTER_CANCEL = 3 };

extern "C" {
// Implemented in web_library.js.
void web_title_shown();   // the title page is on the canvas: the page offers "click to start"
void web_album_ended();   // the album's loop has returned
void web_audio_resume();  // from the first click: browsers start sound only after a gesture
void web_audio_suspend(); // the media controls' pause
void web_album_changed(); // the page shown, the module or the player's state changed
void web_no_sound();      // no sound device could be opened: the page says so, the album plays on
}

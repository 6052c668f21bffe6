// listener.h -- the listener's controls, part of the album's face for every entry (keys, media
// keys, the desktop's media controls, a page's buttons), and the main loop's side of them.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/pixel.h"
#include "platform/platform.h"

// The album's title ("Tinvale #2") and the title of the song playing (empty before the first).
std::string album_title();
std::string album_song_title();
// Pause: the music, the album's clock and the oscilloscope stop; the picture stays. Space and
// the Play/Pause key toggle it.
bool album_paused();
void album_set_paused(bool paused);
void album_play_pause();
// Stop: paused, and play starts the song again from its beginning.
bool album_stopped();
void album_stop();
// The next or previous song of the playlist (round), with the fade the number keys use; a paused
// album plays on.
void album_next();
void album_previous();
// The album's own volume in percent (0..100, 100 at start) over its mix; a change shows a small
// bar at the top right of the picture for a moment.
int32_t album_volume();
void album_set_volume(int32_t percent);
// The album's clock in milliseconds: the platform's ticks without the time spent paused.
uint32_t album_ticks();
// The file:// URL of the album's picture, for the media session (set by the entry).
void album_art_url(const std::string& url);
// Acts on one media command (a media key, the desktop's media controls).
void album_media_command(const PlatformMedia& m);
// Once per pass, after the event: puts a stopped song back to its start when the render thread
// has let go of it, and tells the window title and the media session what changed.
void album_listener_update();
// Once per frame shown: draws or takes away the volume bar. True when it changed the picture
// (the frame is then shown whole).
bool album_listener_draw(const Surface& surface);

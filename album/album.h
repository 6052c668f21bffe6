// album.h -- the album's three phases, run in order by the program entry, and the main loop's
// handling of one input event with the hot-spot highlight.
#pragma once

#include <cstdint>
#include <string>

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

// ---- The face the program entries use, beside the three phases ----
// The album's log: a fresh file with its opening banner, and the closing banner at the end.
void album_log_open();
void album_log_close();
// Before album_log_open: the folder of the log and the memory lists when the album's folder
// cannot hold them (empty: the working directory); album_log_open then names it in the log.
void album_state_dir(const std::string& dir);
// Before album_init: true opens no sound device, and the album plays silent.
void album_mute(bool mute);
// Builds without threads (the browser): refills the sound output's halves that the play
// position passed; the entry hands it to platform_audio_set_refill.
void album_sound_refill();

// What the album is doing, for a host's checks (the page's test hooks).
struct AlbumState {
    int32_t playlist_pos = 0;  // the playlist entry playing or last played
    int32_t player_state = 0;  // 0 stopped, 2 playing
    int32_t fade = 0;          // the fade's level, 0 when none runs
    int32_t page = 0;          // the page shown: 0..9 a song, 100 the title
    int32_t scroll = 0;        // the page's scroll in pixels
};
AlbumState album_state();

// For a host that shows the album beyond its picture (the page's media controls and text).
// The title of the module playing (the module header's name, else its file name); empty before
// the first module.
std::string album_module_title();
// The words of the song page shown, one line each, without the rule lines; empty on the title
// page.
std::string album_page_text();
// The name of song page n (0..9): the first line of its words that is not empty, as its
// button shows it; empty when the page's text cannot be read.
std::string album_song_name(int32_t n);
// Chooses playlist entry k (0..5) as number key k + 1 does: the fade, then that module.
void album_choose_module(int32_t k);
// Turns to song page n (0..9) as its button does; any other n is ignored.
void album_show_song(int32_t n);

// The album's title, for window and page titles ("album title - song title").
std::string album_title();

// The listener's controls. While paused the mixer renders silence (the modules keep their place),
// the album's clock and the oscilloscope stand still, and the picture stays; input is still
// taken. Resuming goes on from where the music and the clock stopped.
void album_set_paused(bool paused);
bool album_paused();
void album_pause_toggle();
// The next or previous playlist entry, round the playlist, with the fade the number keys use.
void album_next();
void album_previous();
// The album's clock in milliseconds: the platform's, less the time spent paused.
uint32_t album_ticks();

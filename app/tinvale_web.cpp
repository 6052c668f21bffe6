// tinvale_web.cpp -- the album's entry in the browser: main starts the album and shows its title
// page; the first click (web_start) starts the sound and the main loop, whose passes
// (album_frame) the browser runs once per display frame and once for every input event as it
// arrives. What the page shows beside the picture (the words, the module's title for the media
// controls) and its controls (a song page, a module, pause) go through the album's face. Also the
// page's test hooks (tinvale_test_*).
#include <emscripten.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/description.h"
#include "album/pages.h"
#include "album/listener.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "platform/platform.h"
#include "platform/web/web.h"

namespace {

bool g_web_running = false;  // the main loop runs: after the first click
bool g_web_paused = false;   // the media controls' pause: no passes, no sound, the clock stands
AlbumState g_web_shown;      // what the page was last told of (web_album_changed)
std::string g_web_text;      // the strings handed to the page

void web_end() {
    emscripten_cancel_main_loop();
    web_input_install(nullptr);
    g_web_running = false;
    album_exit();
    album_log_close();
    platform_shutdown();
    web_album_ended();
}

// Every input message runs a pass of the album's loop as it arrives, so a tap whose press and
// release fall within one display frame still counts; such a pass draws nothing.
void web_on_input() {
    if (g_web_running && !g_web_paused && !album_frame()) web_end();
}

// Tells the page when the page shown, the module or the player's state changed.
void web_notice_changes() {
    AlbumState s = album_state();
    if (s.page == g_web_shown.page && s.playlist_pos == g_web_shown.playlist_pos &&
        s.player_state == g_web_shown.player_state)
        return;
    g_web_shown = s;
    web_album_changed();
}

// The pass the browser runs once per display frame: the one that draws and presents.
void web_frame() {
    if (!g_web_running) return;
    web_set_frame_due(true);
    bool going = album_frame();
    web_set_frame_due(false);
    if (!going) {
        web_end();
        return;
    }
    web_notice_changes();
}

// The first `frames` frames of the module at `path`, rendered as `tarvik render` does (a player
// of its own, master volume 50, blocks of 8192 frames), 16-bit stereo into *samples. The album's
// player plays on. False when the module does not load.
bool render_module(const char* path, uint32_t frames, std::vector<int16_t>* samples) {
    constexpr uint32_t k_block = 8192;
    samples->assign(size_t{frames} * 2, 0);
    auto player = std::make_unique<Player>();
    player_init(player.get());
    player->master_volume = 50;
    if (player_load_file(player.get(), path) != MODULE_LOADED) {
        player_shutdown(player.get());
        return false;
    }
    player_start(player.get());
    std::vector<int16_t> block(size_t{k_block} * 2);
    for (uint32_t done = 0; done < frames; done += k_block) {
        std::memset(block.data(), 0, block.size() * sizeof block[0]);
        mixer_render(player.get(), block.data(), k_block);
        uint32_t n = frames - done < k_block ? frames - done : k_block;
        std::memcpy(samples->data() + size_t{done} * 2, block.data(), size_t{n} * 4);
    }
    player_shutdown(player.get());
    return true;
}

}  // namespace

int main() {
    platform_init(PlatformOptions{});
    platform_audio_set_refill(album_sound_refill);
    album_log_open();
    if (!album_init()) {
        platform_shutdown();
        return 1;
    }
    web_title_shown();
    return 0;  // the runtime stays: the page's first click calls web_start
}

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_start() {
    if (g_web_running) return;
    g_web_running = true;
    web_audio_resume();
    web_input_install(web_on_input);
    emscripten_set_main_loop(web_frame, 0, 0);
}

// The words of the song page shown (empty on the title page), for the page's text.
EMSCRIPTEN_KEEPALIVE const char* web_page_text() {
    g_web_text = album_page_text();
    return g_web_text.c_str();
}

// The album's title, for the page's title and the media controls.
EMSCRIPTEN_KEEPALIVE const char* web_album_title() {
    g_web_text = album_title();
    return g_web_text.c_str();
}

// How many song pages (and buttons) the album has: its description's songs, else 10.
EMSCRIPTEN_KEEPALIVE int web_song_count() { return album_song_count(); }

// The name of song page n, for its button's label.
EMSCRIPTEN_KEEPALIVE const char* web_song_name(int n) {
    g_web_text = album_song_name(n);
    return g_web_text.c_str();
}

// The title of the module playing, for the media controls.
EMSCRIPTEN_KEEPALIVE const char* web_module_title() {
    // The song's title as UTF-8: the description's, else the module's own.
    g_web_text = album_song_title();
    return g_web_text.c_str();
}

// Playlist entry k with the fade, as number key k + 1 does.
EMSCRIPTEN_KEEPALIVE void web_choose_module(int k) {
    if (g_web_running) album_choose_module(k);
}

// The next or previous playlist entry with the fade: the page's buttons and media controls.
EMSCRIPTEN_KEEPALIVE void web_next() {
    if (g_web_running) album_next();
}
EMSCRIPTEN_KEEPALIVE void web_previous() {
    if (g_web_running) album_previous();
}

// Song page n (0..9), as its button does.
EMSCRIPTEN_KEEPALIVE void web_show_song(int n) {
    if (!g_web_running) return;
    album_show_song(n);
    web_notice_changes();
}

// Pauses or resumes the album (album_set_paused: the music, its clock and the oscilloscope). The
// page also stops its sound output and the main loop while paused, and drops input.
EMSCRIPTEN_KEEPALIVE void web_pause(int paused) {
    if (!g_web_running || (paused != 0) == g_web_paused) return;
    g_web_paused = paused != 0;
    album_set_paused(g_web_paused);
    web_set_paused(g_web_paused);
    if (g_web_paused) {
        emscripten_pause_main_loop();
        web_audio_suspend();
    } else {
        web_audio_resume();
        emscripten_resume_main_loop();
    }
}

EMSCRIPTEN_KEEPALIVE int web_paused() { return g_web_paused ? 1 : 0; }

// The page shown (0..9 a song, 100 the title) and the playlist entry playing, for the page.
EMSCRIPTEN_KEEPALIVE int web_shown_page() { return album_state().page; }
EMSCRIPTEN_KEEPALIVE int web_playlist_pos() { return album_state().playlist_pos; }

// Test hooks, called from the page's scripts.

// out[0] playlist position, [1] player state, [2] fade, [3] page, [4] scroll, [5] loop running.
EMSCRIPTEN_KEEPALIVE void tinvale_test_state(int32_t* out) {
    const AlbumState s = album_state();
    out[0] = s.playlist_pos;
    out[1] = s.player_state;
    out[2] = s.fade;
    out[3] = s.page;
    out[4] = s.scroll;
    out[5] = g_web_running ? 1 : 0;
}

// The platform's clock in milliseconds, which the album's timing follows.
EMSCRIPTEN_KEEPALIVE uint32_t tinvale_test_ticks() { return platform_ticks(); }

// Renders the first `frames` frames of the module at `path` (render_module) and returns them;
// null when the module does not load.
EMSCRIPTEN_KEEPALIVE const int16_t* tinvale_test_render(const char* path, uint32_t frames) {
    static std::vector<int16_t> samples;
    return render_module(path, frames, &samples) ? samples.data() : nullptr;
}

}  // extern "C"

// web_main.cpp -- the album's entry in the browser: main starts the album and shows its title
// page; the first click (web_start) starts the sound and the main loop, whose passes
// (album_frame) the browser runs once per display frame and once for every input event as it
// arrives. Also the page's test hooks (tinvale_test_*).
#include <emscripten.h>

#include <cstring>
#include <memory>
#include <vector>

#include "album/album.h"
#include "album/overlay.h"
#include "album/pages.h"
#include "album/playlist.h"
#include "engine/log.h"
#include "engine/screen.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "music/sound.h"
#include "platform/platform.h"
#include "platform/web/web_platform.h"

namespace {

bool g_web_running = false;  // the main loop runs: after the first click, until Escape

void web_end() {
    emscripten_cancel_main_loop();
    web_input_install(nullptr);
    g_web_running = false;
    album_exit();
    log_closing_banner();
    platform_shutdown();
    web_album_ended();
}

// Every input message runs a pass of the album's loop as it arrives, so a tap whose press and
// release fall within one display frame still counts; such a pass draws nothing.
void web_on_input() {
    if (g_web_running && !album_frame()) web_end();
}

// The pass the browser runs once per display frame: the one that draws and presents.
void web_frame() {
    if (!g_web_running) return;
    web_set_frame_due(true);
    bool going = album_frame();
    web_set_frame_due(false);
    if (!going) web_end();
}

}  // namespace

int main() {
    platform_init(PlatformOptions{});
    web_audio_install(sound_refill_pending);
    log_reset();
    log_start_banner();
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

// Test hooks, called from the page's scripts.

// out[0] playlist position, [1] player state, [2] fade, [3] page, [4] scroll, [5] loop running.
EMSCRIPTEN_KEEPALIVE void tinvale_test_state(int32_t* out) {
    out[0] = g_album_playlist.pos;
    out[1] = g_album_player.state.load();
    out[2] = g_album_player.fade.load();
    out[3] = g_text_page.number;
    out[4] = g_text_page.scroll;
    out[5] = g_web_running ? 1 : 0;
}

// Renders the first `frames` frames of the module at `path` as `tarvik render` does (a player
// of its own, master volume 50, blocks of 8192 frames) and returns them, 16-bit stereo. The
// album's player plays on.
EMSCRIPTEN_KEEPALIVE const int16_t* tinvale_test_render(const char* path, uint32_t frames) {
    static std::vector<int16_t> samples;
    constexpr uint32_t k_block = 8192;
    samples.assign(size_t{frames} * 2, 0);
    auto player = std::make_unique<Player>();
    player_init(player.get());
    player->master_volume = 50;
    if (player_load_file(player.get(), path) != MODULE_LOADED) {
        player_shutdown(player.get());
        return nullptr;
    }
    player_start(player.get());
    std::vector<int16_t> block(size_t{k_block} * 2);
    for (uint32_t done = 0; done < frames; done += k_block) {
        std::memset(block.data(), 0, block.size() * sizeof block[0]);
        mixer_render(player.get(), block.data(), k_block);
        uint32_t n = frames - done < k_block ? frames - done : k_block;
        std::memcpy(samples.data() + size_t{done} * 2, block.data(), size_t{n} * 4);
    }
    player_shutdown(player.get());
    return samples.data();
}

}  // extern "C"

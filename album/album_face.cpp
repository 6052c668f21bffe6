// album_face.cpp -- the album's face to the program entries beyond its three phases: the log's
// banners, muting, the threadless sound refill and a plain record of what the album is doing.
#include "album/album.h"
#include "album/playlist.h"
#include "album/text.h"
#include "engine/log.h"
#include "engine/state_dir.h"
#include "music/sound.h"

static std::string g_album_state_dir;

void album_state_dir(const std::string& dir) {
    g_album_state_dir = dir;
    engine_state_dir_set(dir.c_str());
}

void album_log_open() {
    log_reset();
    log_start_banner();
    if (!g_album_state_dir.empty())
        log_line(("LOG: the album folder cannot be written: log and lists in " + g_album_state_dir).c_str());
}

void album_log_close() { log_closing_banner(); }

void album_mute(bool mute) { g_sound_muted = mute; }

void album_sound_refill() { sound_refill_pending(); }

AlbumState album_state() {
    AlbumState s;
    s.playlist_pos = g_album_playlist.pos;
    s.player_state = g_album_player.state.load();
    s.fade = g_album_player.fade.load();
    s.page = g_text_page.number;
    s.scroll = g_text_page.scroll;
    return s;
}

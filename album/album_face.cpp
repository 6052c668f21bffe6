// album_face.cpp -- the album's face to the program entries beyond its three phases: the log's
// banners, muting, the threadless sound refill, a plain record of what the album is doing, and
// the module's title, the songs' names, the page's words and the choice of a module for a host's
// own controls: the title, pause, next and previous.
#include "album/album.h"
#include "album/pages.h"
#include "album/playlist.h"
#include "album/text.h"
#include "engine/data_file.h"
#include "engine/log.h"
#include "engine/state_dir.h"
#include "music/sound.h"
#include "platform/platform.h"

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

std::string album_module_title() {
    const Playlist& list = g_album_playlist;
    if (list.pos < 0 || list.pos >= list.size) return {};
    // The header opens with a name of up to 20 bytes, zero-padded.
    const uint8_t* header = g_album_player.module.header;
    std::string title;
    for (int i = 0; i < 20 && header[i] != 0; ++i) title += static_cast<char>(header[i] >= 32 ? header[i] : ' ');
    while (!title.empty() && title.back() == ' ') title.pop_back();
    if (!title.empty()) return title;
    std::string file = list.files[list.pos];
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::string album_page_text() {
    const TextPage& t = g_text_page;
    if (t.number < 0 || t.number >= PAGE_SONGS || t.text == nullptr) return {};
    std::string out;
    const char* p = t.text;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\n' && *end != '\r') ++end;
        std::string line(p, end);
        if (line != "^") out += line + "\n";  // a '^' line is drawn as a rule
        p = end;
        if (*p == '\r') ++p;
        if (*p == '\n') ++p;
    }
    return out;
}

std::string album_song_name(int32_t n) {
    if (n < 0 || n >= PAGE_SONGS) return {};
    std::FILE* f = data_file_open(g_song_pages[n].text);
    if (f == nullptr) return {};
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c != '\n' && c != '\r') {
            line += static_cast<char>(c);
        } else if (line.find_first_not_of(' ') != std::string::npos) {
            break;
        } else {
            line.clear();
        }
    }
    std::fclose(f);
    size_t first = line.find_first_not_of(' '), last = line.find_last_not_of(' ');
    return first == std::string::npos ? std::string{} : line.substr(first, last - first + 1);
}

void album_choose_module(int32_t k) {
    if (k >= 0 && k < g_album_playlist.size) playlist_choose(&g_album_playlist, &g_album_player, k);
}

std::string album_title() { return "Tinvale #2"; }

// The pause: since when (album clock frozen there) and the time spent paused before.
static bool g_album_paused = false;
static uint32_t g_album_paused_at = 0;
static uint32_t g_album_paused_total = 0;

uint32_t album_ticks() {
    return (g_album_paused ? g_album_paused_at : platform_ticks()) - g_album_paused_total;
}

void album_set_paused(bool paused) {
    if (paused == g_album_paused) return;
    if (paused) {
        g_album_paused_at = platform_ticks();
        // The render thread (or the page's audio pull) renders silence from its next block on;
        // no handshake is needed, the player is left where it is.
        g_sound_control.pause_request.store(1);
    } else {
        g_album_paused_total += platform_ticks() - g_album_paused_at;
        g_sound_control.pause_request.store(0);
    }
    g_album_paused = paused;
}

bool album_paused() { return g_album_paused; }

void album_pause_toggle() { album_set_paused(!g_album_paused); }

static void album_step_module(int32_t by) {
    const Playlist& list = g_album_playlist;
    if (list.size <= 0) return;
    int32_t pos = list.pos < 0 ? 0 : list.pos;
    album_choose_module(((pos + by) % list.size + list.size) % list.size);
}

void album_next() { album_step_module(1); }
void album_previous() { album_step_module(-1); }

// album_face.cpp -- the album's face to the program entries beyond its three phases: the log's
// banners, muting, the threadless sound refill, a plain record of what the album is doing, and
// the module's title, the songs' names, the page's words and the choice of a module for a host's
// own controls: the title, pause, next and previous.
#include "album/album.h"
#include "album/description.h"
#include "album/pages.h"
#include "album/playlist.h"
#include "album/text.h"
#include "engine/data_file.h"
#include "platform/files.h"
#include "engine/log.h"
#include "engine/state_dir.h"
#include "music/sound.h"
#include "platform/platform.h"

static std::string g_album_state_dir;
static bool g_album_installed = false;

void album_state_dir(const std::string& dir, bool writes, bool installed) {
    g_album_state_dir = dir;
    g_album_installed = installed;
    engine_state_dir_set(writes ? dir.c_str() : nullptr);
}

void album_log_open() {
    log_reset();
    log_start_banner();
    if (g_album_state_dir.empty()) return;
    const char* why = g_album_installed ? "the installed album is not written to" : "the album folder cannot be written";
    log_line(("LOG: " + std::string(why) + ": log and lists in " + g_album_state_dir).c_str());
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
    if (t.number < 0 || t.number >= album_song_count() || t.text == nullptr) return {};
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
    if (n < 0 || n >= album_song_count()) return {};
    if (album_described() && !g_album_description.songs[size_t(n)].title.empty())
        return g_album_description.songs[size_t(n)].title;
    std::FILE* f = data_file_open(album_song_page(n).text);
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

bool album_found(const std::string& dir) {
    const std::string data = (dir.empty() ? std::string(".") : dir) + "/data/";
    auto regular = [&](const char* path) {
        // The names below all start with "data/".
        return file_kind((data + (path + 5)).c_str()) == FileKind::Regular;
    };
    if (regular(g_title_page.background)) return true;
    for (const PageInfo& page : g_song_pages)
        if (regular(page.background) || regular(page.text)) return true;
    for (int32_t i = 0; i < g_album_playlist.size; ++i)
        if (regular(g_album_playlist.files[i])) return true;
    for (const char* other : {"data/back_mask.bmp", "data/fg_color.jpg", "data/fg_alpha.jpg", "data/font_211.jpg",
                              "data/album.ini"})
        if (regular(other)) return true;
    return false;
}

// The module's title, its bytes read as UTF-8 where they are well formed and as Latin-1 otherwise
// (window titles and the desktop's media controls take UTF-8).
std::string album_song_title() {
    // A described album names its songs itself (already UTF-8).
    const int32_t pos = g_album_playlist.pos;
    if (album_described() && pos >= 0 && pos < static_cast<int32_t>(g_album_description.songs.size()) &&
        !g_album_description.songs[pos].title.empty())
        return g_album_description.songs[pos].title;
    const std::string in = album_module_title();
    std::string out;
    for (size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= in.size() && !(n == 2 && c < 0xC2) && !(n == 4 && c > 0xF4);
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(in, i, n);
            i += n;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return out;
}

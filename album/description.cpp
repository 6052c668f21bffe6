// description.cpp -- reading data/album.ini, and the album's shape taken from it: the song pages
// and the playlist the other parts of the album use.
#include "album/description.h"

#include <cstdio>
#include <cstdlib>

#include "album/pages.h"
#include "album/playlist.h"
#include "engine/data_file.h"
#include "engine/log.h"

// Turns the description text into a list of usable songs and a list of problems, then builds the
// page table and module list from the songs. album_description_use drives this: it reads and
// parses the file, logs the problems and points the playlist at g_shape. The short functions at
// the end only look at the globals it fills, so until it has run they answer with the album's own
// pages and title.
AlbumDescription g_album_description;

namespace {

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A grey level 0..255, or -1.
int32_t grey_level(const std::string& v) {
    // At most three digits reach atoi, so it cannot overflow: "007" gives 7, while "300" passes
    // here and is refused by the range test below.
    if (v.empty() || v.size() > 3 || v.find_first_not_of("0123456789") != std::string::npos) return -1;
    int32_t g = std::atoi(v.c_str());
    return g <= 255 ? g : -1;
}

// The shape the album plays by when described: its pages' files and the playlist's modules.
struct DescribedShape {
    // Page picture, words and module path of each song, in that order. The pointers in pages and
    // modules lead into these strings, so they must stay in place and unchanged while the album
    // uses them.
    std::string paths[ALBUM_SONGS_MAX][3];
    PageInfo pages[ALBUM_SONGS_MAX] = {};
    const char* modules[ALBUM_SONGS_MAX] = {};
    int32_t count = 0;
};
DescribedShape g_shape;

}  // namespace

bool album_plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find("..") != std::string::npos) return false;
    // The cast matters where char is signed: bytes from 128 up, as in UTF-8 names, would otherwise
    // be negative and count as control characters.
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127) return false;
    return true;
}

AlbumDescription album_description_parse(const std::string& text) {
    AlbumDescription d;
    d.present = true;
    size_t at = 0;
    // Left in place, the mark would become part of the first line, and its key or section name
    // would not be recognised.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;  // a byte-order mark
    int line_number = 0;
    bool in_song = false;
    AlbumSong song;
    int song_line = 0;
    bool song_bad = false;  // a file name that is not plain: the song is left out
    bool any_section = false;  // the album's keys come before the first section
    auto problem = [&](int line, const std::string& what, bool serious = false) {
        d.problems.push_back({"line " + std::to_string(line) + ": " + what, serious});
    };
    // Runs at each section header and once after the last line, as nothing else marks a song's
    // end. Problems found here carry the number of the song's header line, not of the line being
    // read.
    auto finish_song = [&]() {
        if (!in_song) return;
        in_song = false;
        const char* missing = song.page.empty() ? "page" : song.text.empty() ? "text" : song.module.empty() ? "module" : nullptr;
        if (song_bad) {
            // already named
        } else if (missing != nullptr) {
            problem(song_line, std::string("the song has no ") + missing + ": it is left out", true);
        } else if (int32_t(d.songs.size()) >= ALBUM_SONGS_MAX) {
            problem(song_line, "more than " + std::to_string(ALBUM_SONGS_MAX) + " songs: it is left out", true);
        } else {
            d.songs.push_back(song);
        }
    };
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trimmed(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            if (end == text.size()) break;
            continue;
        }
        if (line[0] == '[') {
            finish_song();
            any_section = true;
            if (line == "[song]") {
                in_song = true;
                // A fresh song brings back the default greys, so nothing carries over from the
                // section before.
                song = AlbumSong();
                song_bad = false;
                song_line = line_number;
                ++d.sections;
            } else {
                problem(line_number, "unknown section " + line + ": its lines are skipped");
                in_song = false;
            }
        } else if (size_t eq = line.find('='); eq == std::string::npos) {
            problem(line_number, "not a key=value line: skipped");
        } else {
            // Only the first '=' splits the line: "title = A=B" gives the key "title" and the
            // value "A=B".
            const std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
            if (!any_section && key == "title") {
                d.title = value;
            } else if (!any_section) {
                problem(line_number, "unknown key '" + key + "' before the songs: skipped");
            } else if (!in_song) {
                // the lines of an unknown section, already named
            } else if (key == "title") {
                song.title = value;
            } else if (key == "page" || key == "text" || key == "module") {
                // An empty value fails this test too, so "page=" is reported here and not as a
                // missing page. The mark lasts until the next [song], even if a later line repeats
                // the key with a good name.
                if (!album_plain_file_name(value)) {
                    problem(line_number, key + " '" + value + "' is not a plain file name inside data/: the song is left out", true);
                    song_bad = true;
                }
                (key == "page" ? song.page : key == "text" ? song.text : song.module) = value;
            } else if (key == "odd" || key == "even") {
                int32_t g = grey_level(value);
                if (g < 0) problem(line_number, key + " '" + value + "' is not a grey level 0 to 255: the default is kept");
                else (key == "odd" ? song.odd_grey : song.even_grey) = g;
            } else {
                problem(line_number, "unknown key '" + key + "': skipped");
            }
        }
        if (end == text.size()) break;
    }
    finish_song();
    return d;
}

AlbumDescription album_description_read() {
    std::FILE* f = data_file_open(ALBUM_DESCRIPTION_FILE);
    if (f == nullptr) return AlbumDescription();
    std::string text(65536, '\0');
    // Cuts the buffer to the bytes read. An empty file still counts as present, but has no songs.
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return album_description_parse(text);
}

void album_description_use() {
    g_album_description = album_description_read();
    const AlbumDescription& d = g_album_description;
    for (const AlbumDescription::Problem& p : d.problems) log_line(("ALBUM: data/album.ini " + p.text).c_str());
    g_shape.count = 0;
    if (!album_described()) {
        if (d.present) log_line("ALBUM: data/album.ini names no song: the album keeps its own pages and music");
        return;
    }
    for (const AlbumSong& s : d.songs) {
        // Stays below ALBUM_SONGS_MAX because the parser keeps no more songs than that. Pages and
        // modules share the index, so song n's page and playlist entry n belong together.
        const int32_t n = g_shape.count++;
        std::string* paths = g_shape.paths[n];
        paths[0] = "data/" + s.page;
        paths[1] = "data/" + s.text;
        paths[2] = "data/" + s.module;
        g_shape.pages[n] = PageInfo{paths[0].c_str(), paths[1].c_str(), s.odd_grey, s.even_grey};
        g_shape.modules[n] = paths[2].c_str();
    }
    g_album_playlist.files = g_shape.modules;
    g_album_playlist.size = g_shape.count;
}

bool album_described() { return g_album_description.present && !g_album_description.songs.empty(); }

std::string album_title() {
    if (album_described() && !g_album_description.title.empty()) return g_album_description.title;
    return ALBUM_DEMO_TITLE;
}

int32_t album_song_count() { return album_described() ? g_shape.count : PAGE_SONGS; }

// The index is not checked: n must be from 0 to album_song_count() - 1.
const PageInfo& album_song_page(int32_t n) { return album_described() ? g_shape.pages[n] : g_song_pages[n]; }

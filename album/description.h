// description.h -- the album description data/album.ini: the album's title and its songs, each
// with its page picture, words, module and line colours. With it the album has as many song
// pages, buttons and playlist entries as songs; without it, the demo's shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t ALBUM_SONGS_MAX = 10;
constexpr const char* ALBUM_DESCRIPTION_FILE = "data/album.ini";
constexpr const char* ALBUM_DEMO_TITLE = "Tinvale #2";

struct AlbumSong {
    std::string title;
    std::string page;    // file names inside data/
    std::string text;
    std::string module;
    int32_t odd_grey = 40;
    int32_t even_grey = 0;
};

struct AlbumDescription {
    bool present = false;  // the file exists (it may still hold problems)
    std::string title;
    std::vector<AlbumSong> songs;   // the usable ones, in play order, at most ALBUM_SONGS_MAX
    // "line N: ...", what the reader skipped or could not use; `serious` when a song was left out.
    struct Problem {
        std::string text;
        bool serious;
    };
    std::vector<Problem> problems;
    int32_t sections = 0;               // [song] sections in the file, usable or not
};

// Reads the text of an album description. A song section without a page, text or module, or
// naming a file that is not a plain name, is left out (with a problem); songs past the tenth too.
AlbumDescription album_description_parse(const std::string& text);
// A file name inside data/: not empty, no '/', '\\', no "..", no control character.
bool album_plain_file_name(const std::string& name);
// The description of the album in the working directory (ALBUM_DESCRIPTION_FILE); `present`
// is false when there is none. Reads at most 64 KiB.
AlbumDescription album_description_read();

// The description the album plays by: loaded by album_description_use (album start-up), and the
// shape the rest of the album asks for.
extern AlbumDescription g_album_description;
// Loads the working directory's description and gives the album its shape: the song pages and the
// playlist. Without a usable description the album keeps the demo's shape.
void album_description_use();
// True when the album has a description with at least one song.
bool album_described();
// The album's title: the description's, else "Tinvale #2".
std::string album_title();

// playlist.h -- the album's music: its player, which the sound output renders and the overlay
// reads, the six modules of its playlist (a described album's songs' modules instead, set by
// album_description_use), and the main loop's rules for them: the next module when a song ends,
// and a fade to the entry a number key chose.
#pragma once

#include <cstdint>

#include "music/player.h"

constexpr int32_t PLAYLIST_ENTRIES = 6;
extern const char* const g_playlist_files[PLAYLIST_ENTRIES];

struct Playlist {
    const char* const* files = g_playlist_files;
    int32_t size = PLAYLIST_ENTRIES;
    int32_t pos = -1;  // the entry that plays; -1 before the first
    int64_t length_frames = -1;  // how long its song plays (44100 Hz), -1 when it does not end
};

extern Player g_album_player;
extern Playlist g_album_playlist;

// When the player's state is 0: the next entry, loaded, its song's length found and started (a file that does not load
// leaves the last module, which starts again). False, after the failure's log lines
// (module_log_failure), when the entry holds a Vorbis block that cannot be opened: nothing is
// started, and the album cannot go on.
bool playlist_advance(Playlist* list, Player* player);
// Entry k (0..8) chosen by a number key: the entry before it becomes the position, so that the
// advance at the end of the fade it starts (or of the fade already running) loads entry k.
void playlist_choose(Playlist* list, Player* player, int32_t k);

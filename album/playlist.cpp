// playlist.cpp -- the album's player and playlist, and the rules by which the main loop moves
// through the playlist.
#include "album/playlist.h"

#include <memory>

const char* const g_playlist_files[PLAYLIST_ENTRIES] = {
    "data/music1.mdsq", "data/music2.mdsq", "data/music3.mdsq",
    "data/music4.mdsq", "data/music5.mdsq", "data/music6.mdsq",
};

Player g_album_player;
Playlist g_album_playlist;

namespace {

// The longest song whose length is told: an hour.
constexpr int64_t k_length_max_frames = int64_t(3600) * 44100;

}  // namespace

bool playlist_advance(Playlist* list, Player* player) {
    if (player->state.load(std::memory_order_acquire) != 0) return true;
    list->pos += 1;
    if (list->pos >= list->size) list->pos = 0;
    int result = module_read_file(&player->module, list->files[list->pos]);
    if (result == MODULE_BAD_VORBIS) {
        module_log_failure(player->module.error);
        return false;
    }
    if (result == MODULE_LOADED) {
        player_adopt(player);  // else the last module again, with its length
        static std::unique_ptr<Player> walker;
        if (!walker) walker = std::make_unique<Player>();
        list->length_frames = player_song_frames(player->module, walker.get(), k_length_max_frames);
    }
    player_start(player);
    return true;
}

void playlist_choose(Playlist* list, Player* player, int32_t k) {
    if (k < 0 || list->pos == k || k > list->size - 1) return;
    list->pos = k - 1;
    int32_t idle = 0;
    player->fade.compare_exchange_strong(idle, PLAYER_FADE_START, std::memory_order_relaxed);
}

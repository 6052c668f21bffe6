// player.h -- the playback record shared by the loader, the pattern engine, the mixer, the main
// loop and the overlay, and the playlist of six modules.
//
// Threads: the main thread owns everything here except the fields marked shared. `state`,
// `fade`, `scope` and `scope_prev` are shared with the render thread (mixer_render) and are
// atomic: player_start publishes the song with its last store to `state` (release); the mixer
// stores state 0 only after the block in which the song or fade ended (release); the main
// thread loads a module only after it read state 0 (acquire).
#pragma once

#include <atomic>
#include <cstdint>

constexpr int32_t PLAYER_FADE_START = 524280;  // 0x7FFF8: fades to silence in 26214 frames
constexpr int PLAYER_SCOPE_SIZE = 512;

struct Player {
    uint32_t echo_delay;
    uint32_t echo_pos;
    uint32_t echo_level;
    int32_t tick_pos;
    int32_t tick_len;
    int32_t tick_count;
    uint32_t speed;
    uint32_t tempo;
    uint32_t step_base;
    uint16_t order_pos;
    uint16_t row_pos;
    uint16_t sample_rate;
    uint16_t channel_count;
    int16_t master_volume;
    std::atomic<int8_t> scope[PLAYER_SCOPE_SIZE];       // shared
    std::atomic<int8_t> scope_prev[PLAYER_SCOPE_SIZE];  // shared
    std::atomic<uint8_t> state;                         // shared: 0 stopped, 2 playing
    std::atomic<int32_t> fade;                          // shared
};

extern Player g_player;
extern int16_t g_master_volume;

extern const char* const g_playlist[6];
extern int32_t g_playlist_size;
extern int32_t g_playlist_pos;

void player_init();       // takes the zero-filled module buffers, builds the tables, resets
void player_shutdown();   // releases the module buffers (after the audio output has stopped)
void player_tables_init();
void player_reset();
void player_start();
// The same on a record of the caller's (g_player is the album's).
void player_reset(Player* player);
void player_start(Player* player);

// Playlist rules, applied by the main loop.
// When state is 0: next entry, load it, start it. A bad Vorbis block ends the process
// (module_fail_exit).
void playlist_advance();
void playlist_choose(int32_t k);   // entry k (0..8) chosen by a number key

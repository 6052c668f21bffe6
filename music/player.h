// player.h -- the playback record shared by the pattern engine, the mixer, the main loop and the
// overlay; the adoption of a loaded module; and the playlist of six modules.
//
// Threads: the main thread owns everything here except the fields marked shared. `state`,
// `fade`, `scope` and `scope_prev` are shared with the render thread (mixer_render) and are
// atomic: player_start publishes the song with its last store to `state` (release); the mixer
// stores state 0 only after the block in which the song or fade ended (release); the main
// thread loads a module only after it read state 0 (acquire).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

struct Module;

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
    int16_t master_volume = 64;  // the one output gain: the album and tarvik set it
    std::atomic<int8_t> scope[PLAYER_SCOPE_SIZE];       // shared
    std::atomic<int8_t> scope_prev[PLAYER_SCOPE_SIZE];  // shared
    std::atomic<uint8_t> state;                         // shared: 0 stopped, 2 playing
    std::atomic<int32_t> fade;                          // shared
};

extern Player g_player;

extern const char* const g_playlist[6];
extern int32_t g_playlist_size;
extern int32_t g_playlist_pos;

void player_init();       // takes g_module's zero-filled buffers, resets
void player_shutdown();   // releases them (after the audio output has stopped)
void player_reset();
void player_start();
// Makes a loaded module the one that plays: its channel count and panning, the channels reset,
// its echo with a cleared line, and player_reset (the player is stopped).
void player_adopt(Player* player, const Module& module);

// The loader's forms over the album's records: module_read_file (or module_read, from a file at
// the header) into g_module, and when it loaded, player_adopt into g_player. Same results.
int module_load_file(const char* path);
int module_load(FILE* file);
// g_player's channel count and the panning of its channels from g_module's channel count.
void module_setup_channels();
// The same on a record of the caller's (g_player is the album's).
void player_reset(Player* player);
void player_start(Player* player);

// Playlist rules, applied by the main loop.
// When state is 0: next entry, load it, start it. False, after the failure's log lines
// (module_log_failure), when the entry holds a Vorbis block that cannot be opened: nothing is
// started, and the album cannot go on.
bool playlist_advance();
void playlist_choose(int32_t k);   // entry k (0..8) chosen by a number key

// player.cpp -- the playback record: start-up and shutdown of the music buffers, the adoption of
// a loaded module, the reset, the start of a song, and the playlist rules of the main loop.
#include "music/player.h"

#include <array>

#include "music/channel.h"
#include "music/echo.h"
#include "music/mixer.h"
#include "music/module.h"

Player g_player;

const char* const g_playlist[6] = {
    "data/music1.mdsq", "data/music2.mdsq", "data/music3.mdsq",
    "data/music4.mdsq", "data/music5.mdsq", "data/music6.mdsq",
};
int32_t g_playlist_size = 6;
int32_t g_playlist_pos = -1;

namespace {

// The modulation wave as stored: a half sine from 0 up to 255 and back, unsigned.
constexpr uint8_t k_lfo_half_sine[256] = {
      0,   3,   6,   9,  12,  15,  18,  21,  25,  28,  31,  34,  37,  40,  43,  46,
     49,  52,  56,  59,  62,  65,  68,  71,  74,  77,  80,  83,  86,  89,  92,  95,
     97, 100, 103, 106, 109, 112, 115, 117, 120, 123, 126, 128, 131, 134, 136, 139,
    142, 144, 147, 149, 152, 154, 157, 159, 162, 164, 167, 169, 171, 174, 176, 178,
    180, 183, 185, 187, 189, 191, 193, 195, 197, 199, 201, 203, 205, 207, 209, 211,
    212, 214, 216, 217, 219, 221, 222, 224, 225, 227, 228, 229, 231, 232, 233, 235,
    236, 237, 238, 239, 240, 242, 243, 243, 244, 245, 246, 247, 248, 249, 249, 250,
    251, 251, 252, 252, 253, 253, 254, 254, 254, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 254, 254, 254, 253, 253, 252, 252, 251,
    251, 250, 249, 249, 248, 247, 246, 245, 245, 244, 243, 242, 241, 240, 238, 237,
    236, 235, 234, 232, 231, 230, 228, 227, 225, 224, 222, 221, 219, 218, 216, 214,
    213, 211, 209, 207, 205, 203, 201, 200, 198, 196, 194, 191, 189, 187, 185, 183,
    181, 179, 176, 174, 172, 169, 167, 165, 162, 160, 157, 155, 152, 150, 147, 145,
    142, 139, 137, 134, 131, 129, 126, 123, 120, 118, 115, 112, 109, 106, 104, 101,
     98,  95,  92,  89,  86,  83,  80,  77,  74,  71,  68,  65,  62,  59,  56,  53,
     50,  47,  44,  41,  37,  34,  31,  28,  25,  22,  19,  16,  12,   9,   6,   3,
};

// The signed wave: the stored bytes moved down by 128.
constexpr std::array<int8_t, 256> lfo_shape() {
    std::array<int8_t, 256> w{};
    for (int i = 0; i < 256; ++i) w[size_t(i)] = int8_t(uint8_t(k_lfo_half_sine[i] + 128));
    return w;
}

}  // namespace

constexpr std::array<int8_t, 256> g_lfo_shape = lfo_shape();

void player_init() {
    module_buffers_take(&g_module);
    player_reset();
}

void player_shutdown() {
    for (Channel& ch : g_channels) ch.data = nullptr;  // no channel keeps a released buffer
    module_buffers_release(&g_module);
}

void player_adopt(Player* player, const Module& module) {
    player->channel_count = uint16_t(module.channel_count);
    module_setup_channels();
    channels_reset();
    player->echo_delay = module.echo_delay;
    player->echo_level = module.echo_level;
    player->echo_pos = 0;
    echo_clear();
    player_reset(player);
}

void module_setup_channels() {
    const int32_t c = g_module.channel_count;
    g_player.channel_count = uint16_t(c);
    const int32_t s = 64 / c;
    const int32_t h = c / 2;
    for (int32_t k = 0; k < c; ++k) {
        if (k < h) {
            g_channels[k].pan_left = 64;
            g_channels[k].pan_right = uint16_t(32 + k * s);
        } else {
            g_channels[k].pan_left = uint16_t(64 - (k - h) * s);
            g_channels[k].pan_right = 64;
        }
    }
}

int module_load(FILE* file) {
    int result = module_read(&g_module, file);
    if (result == MODULE_LOADED) player_adopt(&g_player, g_module);
    return result;
}

int module_load_file(const char* path) {
    int result = module_read_file(&g_module, path);
    if (result == MODULE_LOADED) player_adopt(&g_player, g_module);
    return result;
}

void player_reset(Player* player) {
    player->tick_pos = 0;
    player->tick_len = 0;
    player->tick_count = 0;
    player->speed = 0;
    player->tempo = 0;
    player->step_base = 0;
    player->order_pos = 0;
    player->row_pos = 0;
    player->sample_rate = 44100;
    player->channel_count = uint16_t(g_module.channel_count);
    player->state.store(0, std::memory_order_release);
}

void player_start(Player* player) {
    player->order_pos = 0;
    player->row_pos = 0;
    player->tick_len = int32_t(uint32_t(player->sample_rate) * 6400u / 1250u);
    player->tick_pos = player->tick_len + 1;
    player->tick_count = 2;
    player->speed = 6;
    player->tempo = 125;
    player->step_base = (3546894u / 44100u) * 65536u;
    player->sample_rate = 44100;
    player->state.store(2, std::memory_order_release);
}

void player_reset() { player_reset(&g_player); }
void player_start() { player_start(&g_player); }

bool playlist_advance() {
    if (g_player.state.load(std::memory_order_acquire) != 0) return true;
    g_playlist_pos += 1;
    if (g_playlist_pos >= g_playlist_size) g_playlist_pos = 0;
    int result = module_read_file(&g_module, g_playlist[g_playlist_pos]);
    if (result == MODULE_BAD_VORBIS) {
        module_log_failure(g_module.error);
        return false;
    }
    if (result == MODULE_LOADED) player_adopt(&g_player, g_module);  // else the last module again
    player_start();
    return true;
}

void playlist_choose(int32_t k) {
    if (k < 0 || g_playlist_pos == k || k > g_playlist_size - 1) return;
    g_playlist_pos = k - 1;
    int32_t idle = 0;
    g_player.fade.compare_exchange_strong(idle, PLAYER_FADE_START, std::memory_order_relaxed);
}

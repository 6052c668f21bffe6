// player.cpp -- the replayer's context: start-up and shutdown of its module buffers, the
// adoption of a loaded module with its channels and echo line, the reset and the start of a song.
#include "music/player.h"

void player_init(Player* player) {
    module_buffers_take(&player->module);
    player_reset(player);
}

void player_shutdown(Player* player) {
    for (Channel& ch : player->channels) ch.data = nullptr;  // no channel keeps a released buffer
    for (ExtendedVoice& v : player->extended_voices) v.data = nullptr;
    module_buffers_release(&player->module);
}

void player_adopt(Player* player) {
    const Module& module = player->module;
    player->channel_count = uint16_t(module.channel_count);
    player_setup_channels(player);
    channels_reset(player);
    player->echo_delay = module.echo_delay;
    player->echo_level = module.echo_level;
    player->echo_pos = 0;
    echo_clear(&player->echo);
    player_reset(player);
    // An extended module's engine sets itself up at its first tick (extended_start); no voice
    // keeps playing a sample of the module it replaced.
    for (ExtendedVoice& v : player->extended_voices) v = ExtendedVoice{};
    player->extended = ExtendedSong{};
}

void player_setup_channels(Player* player) {
    const int32_t c = player->module.channel_count;
    player->channel_count = uint16_t(c);
    if (c <= 0) return;  // an extended module's channels have panning of their own
    const int32_t s = 64 / c;
    const int32_t h = c / 2;
    for (int32_t k = 0; k < c; ++k) {
        Channel& ch = player->channels[k];
        if (k < h) {
            ch.pan_left = 64;
            ch.pan_right = uint16_t(32 + k * s);
        } else {
            ch.pan_left = uint16_t(64 - (k - h) * s);
            ch.pan_right = 64;
        }
    }
}

void channels_reset(Player* player) {
    int32_t count = player->module.channel_count < CHANNEL_MAX ? player->module.channel_count : CHANNEL_MAX;
    for (int32_t k = 0; k < count; ++k) {
        Channel& ch = player->channels[k];
        ch.volume = 0;
        ch.period = 1;
        ch.step2 = 0;
        ch.flags = 0;
        ch.cutoff = 255;
        ch.filter_state = 0;
        ch.lfo_shift = 1;
        ch.lfo_phase = 0;
        ch.lfo_speed = 0x7F8000;
        ch.sweep = 0x1000000;
        ch.sweep_rate = 1500;
        ch.sweep_delta = -1500;
        ch.slide = 0;
        ch.vol_up = 0;
        ch.vol_down = 0;
        ch.ramp = 0;
        ch.ramp_from = 0;
        ch.last_out = 0;
        ch.echo_send = 0;
        ch.data = nullptr;
        ch.length = 0;
        ch.loop_length = 0;
        ch.loop_start = 0;
        ch.step = 0;
        ch.pos = 0;
        ch.end = 0;
    }
}

int player_load(Player* player, FILE* file) {
    int result = module_read(&player->module, file);
    if (result == MODULE_LOADED) player_adopt(player);
    return result;
}

int player_load_file(Player* player, const char* path) {
    int result = module_read_file(&player->module, path);
    if (result == MODULE_LOADED) player_adopt(player);
    return result;
}

void player_reset(Player* player) {
    player->tick_pos = 0;
    player->tick_len = 0;
    player->tick_count = 0;
    player->event_frames = 0;
    player->speed = 0;
    player->tempo = 0;
    player->step_base = 0;
    player->order_pos = 0;
    player->row_pos = 0;
    player->sample_rate = 44100;
    player->channel_count = uint16_t(player->module.extended != nullptr ? player->module.extended->channels
                                                                        : player->module.channel_count);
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
    player->classic = ClassicSong{};  // a module with the classic mark starts at its first tick
    player->extended.started = false;  // an extended module starts at its first tick too
    player->state.store(2, std::memory_order_release);
}

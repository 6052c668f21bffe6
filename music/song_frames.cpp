// song_frames.cpp -- a song's length as the mixer plays it, found by ticking a borrowing player
// without mixing: the album's tick engine until its last row is read, classic playback, or the
// extended modules' engine.
#include <cstring>

#include "music/channel.h"
#include "music/classic.h"
#include "music/extended.h"
#include "music/player.h"

namespace {

// The album's tick engine: ends when the last pattern runs out at the last order entry; a row read
// a second time means the song loops for ever (its jumps and breaks depend only on the cells).
int64_t album_song_frames(Player* player, int64_t max_frames) {
    player_start(player);
    const uint32_t channels = player->channel_count < CHANNEL_MAX ? player->channel_count : CHANNEL_MAX;
    if (channels == 0) return -1;
    uint64_t seen[128] = {};  // bit `row` of word `order`
    int64_t frames = 0;
    bool ended = false;
    while (!ended && frames <= max_frames) {
        int64_t run = (int64_t(player->tick_len) - player->tick_pos) / 256 + 1;
        if (run < 0) run = 0;
        frames += run;
        player->tick_pos += int32_t(run * 256);
        if (player->tick_pos <= player->tick_len) continue;
        player->tick_pos -= player->tick_len;
        if (player->tick_count == 1) {
            const uint32_t order = player->order_pos & 127u, row = (player->row_pos / channels) & 63u;
            if (seen[order] >> row & 1u) return -1;
            seen[order] |= uint64_t{1} << row;
        }
        channels_tick(player, channels, &ended);
    }
    return ended ? frames : -1;
}

}  // namespace

int64_t player_song_frames(const Module& module, Player* walker, int64_t max_frames) {
    walker->module = module;
    walker->module.buffers = nullptr;  // borrowed: never released through the walker
    walker->walking = true;
    player_adopt(walker);
    const int64_t frames = module.extended != nullptr ? extended_song_frames(walker, max_frames)
                           : module.classic           ? classic_song_frames(walker, max_frames)
                                                      : album_song_frames(walker, max_frames);
    walker->state.store(0, std::memory_order_relaxed);
    walker->module.extended = nullptr;  // borrowed too: the walker never deletes it
    for (ExtendedVoice& v : walker->extended_voices) v.data = nullptr;
    std::memset(walker->module.patterns, 0, sizeof walker->module.patterns);
    std::memset(walker->module.samples, 0, sizeof walker->module.samples);
    for (Channel& ch : walker->channels) ch.data = nullptr;
    return frames;
}

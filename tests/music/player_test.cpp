// player_test.cpp -- the player record: start values, a first module that cannot be opened, and
// players that play side by side without touching each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "music/channel.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/echo.h"
#include "music/player.h"
#include "tests/music/module_fixture.h"
#include "tests/music/module_writer.h"
#include "tests/music/random_module.h"

namespace {

TEST(Player, StartValuesAndTables) {
    auto owned = test_player();
    Player& player = *owned;
    player_init(&player);
    player_init(&player);  // a second start keeps the buffers it has
    EXPECT_EQ(g_lfo_shape[0], -128);
    EXPECT_EQ(g_lfo_shape[128], 127);
    EXPECT_EQ(g_lfo_shape[255], 3 - 128);
    EXPECT_EQ(player.module.patterns[63][4095], 0);  // zero-filled
    EXPECT_EQ(player.module.samples[30][69999], 0);

    auto other = test_player();
    Player& p = *other;
    p.sample_rate = 44100;
    player_start(&p);
    EXPECT_EQ(p.tick_len, 225792);
    EXPECT_EQ(p.tick_pos, 225793);
    EXPECT_EQ(p.tick_count, 2);
    EXPECT_EQ(p.speed, 6u);
    EXPECT_EQ(p.tempo, 125u);
    EXPECT_EQ(p.step_base, 5242880u);
    EXPECT_EQ(p.state.load(), 2);
    p.echo_delay = 9;
    p.fade.store(7);
    p.master_volume = 50;
    p.module.channel_count = 8;  // the count comes from the player's own module
    player_reset(&p);
    EXPECT_EQ(p.state.load(), 0);
    EXPECT_EQ(p.tick_len, 0);
    EXPECT_EQ(p.step_base, 0u);
    EXPECT_EQ(p.master_volume, 50);  // kept: the one output gain is set by its owner only
    EXPECT_EQ(p.channel_count, 8);
    EXPECT_EQ(p.echo_delay, 9u);  // kept
    EXPECT_EQ(p.fade.load(), 7);  // kept
    player_shutdown(&player);
    EXPECT_EQ(player.module.patterns[0], nullptr);
}

TEST(Player, FirstModuleThatCannotBeOpenedPlaysSilenceAndEnds) {
    // As at program start: no module, channels and echo all zero.
    auto owned = test_player();
    Player& player = *owned;
    player_init(&player);
    EXPECT_EQ(player_load_file(&player, "no/such/file.mdsq"), MODULE_NOT_LOADED);
    player_start(&player);
    std::vector<int16_t> block(2 * 8192);
    int blocks = 0;
    for (; blocks < 100 && player.state.load() != 0; ++blocks) {
        std::fill(block.begin(), block.end(), 0);
        mixer_render(&player, block.data(), 8192);
        for (int16_t v : block) ASSERT_EQ(v, 0);
    }
    EXPECT_EQ(player.state.load(), 0);
    // No channels yet: every row finishes the pattern, and song length 0 ends the song at the
    // first row, 882 frames after the start.
    EXPECT_EQ(blocks, 1);
    player_shutdown(&player);
}

// A random module (random_module.h) on a player of its own, rendered alone in blocks of its own
// size, and loaded again for a second play.
struct Song {
    RandomModule module;
    std::vector<uint8_t> bytes;
    uint32_t block = 0;
    std::unique_ptr<Player> owned = test_player();
    std::vector<int16_t> alone;
    std::vector<int16_t> again;
    uint32_t done = 0;  // frames of the second play so far
};

Song song_alone(uint32_t seed, uint32_t block) {
    std::mt19937 rng(seed);
    ModuleChoices choices;
    choices.rng = &rng;
    Song s;
    s.module = random_module(choices);
    s.module.fade_at = 0;
    s.bytes = s.module.writer.bytes();
    s.block = block;
    player_init(s.owned.get());
    s.alone = random_module_render(s.owned.get(), s.module, s.bytes, false, true, block);
    s.again.assign(s.alone.size(), 0);
    EXPECT_TRUE(random_module_load(s.owned.get(), s.bytes, s.module.master)) << "seed " << seed;
    return s;
}

// The next block of the second play; false once it is complete.
bool song_next_block(Song& s) {
    if (s.done >= s.module.frames) return false;
    const uint32_t n = std::min(s.block, s.module.frames - s.done);
    mixer_render(s.owned.get(), s.again.data() + 2 * size_t(s.done), n);
    s.done += n;
    return true;
}

// The second plays equal the first, and both songs are heard and differ, so that a leak would show.
void expect_each_as_alone(const Song& a, const Song& b) {
    EXPECT_EQ(random_module_first_difference(a.again, a.alone), a.module.frames);
    EXPECT_EQ(random_module_first_difference(b.again, b.alone), b.module.frames);
    EXPECT_TRUE(std::any_of(a.alone.begin(), a.alone.end(), [](int16_t v) { return v != 0; }));
    EXPECT_TRUE(std::any_of(b.alone.begin(), b.alone.end(), [](int16_t v) { return v != 0; }));
    EXPECT_NE(random_module_first_difference(a.alone, b.alone), std::min(a.module.frames, b.module.frames));
    player_shutdown(a.owned.get());
    player_shutdown(b.owned.get());
}

struct SongPairCase {
    uint32_t seed_a, seed_b, block_a, block_b;
};
// Modules of different channel counts, echo, flags and tempo, in blocks of different sizes.
const SongPairCase k_song_pairs[] = {{3, 8, 117, 701}, {11, 12, 1111, 313}, {25, 40, 8192, 3999}};

// Two players rendered block by block in turns give exactly the frames that each gives when it
// plays alone: no state of one (channels, song position, echo line, mixer scratch) leaks into
// the other.
TEST(Player, TwoPlayersRenderedInTurnsPlayAsEachAlone) {
    for (const SongPairCase& c : k_song_pairs) {
        SCOPED_TRACE("seeds " + std::to_string(c.seed_a) + " " + std::to_string(c.seed_b));
        Song a = song_alone(c.seed_a, c.block_a);
        Song b = song_alone(c.seed_b, c.block_b);
        for (bool more = true; more;) {
            const bool more_a = song_next_block(a);
            const bool more_b = song_next_block(b);
            more = more_a || more_b;
        }
        expect_each_as_alone(a, b);
    }
}

// The same with each player on a thread of its own, as the album's render thread and tarvik
// render or a test may run at once (the ThreadSanitizer build sees any state they share).
TEST(MixerThreads, TwoPlayersOnTwoThreadsPlayAsEachAlone) {
    const SongPairCase& c = k_song_pairs[0];
    Song a = song_alone(c.seed_a, c.block_a);
    Song b = song_alone(c.seed_b, c.block_b);
    std::thread other([&b] {
        while (song_next_block(b)) std::this_thread::yield();
    });
    while (song_next_block(a)) std::this_thread::yield();
    other.join();
    expect_each_as_alone(a, b);
}

}  // namespace

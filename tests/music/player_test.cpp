// player_test.cpp -- the player record: start values, a first module that cannot be opened, and
// players that play side by side without touching each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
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

// Two players with different modules (channel counts, echo, flags, tempo), rendered block by
// block in turns, give exactly the frames that each gives when it plays alone: no state of one
// (channels, song position, echo line, mixer scratch) leaks into the other.
TEST(Player, TwoPlayersRenderedInTurnsPlayAsEachAlone) {
    struct Pair {
        uint32_t seed_a, seed_b, block_a, block_b;
    };
    const Pair pairs[] = {{3, 8, 117, 701}, {11, 12, 1111, 313}, {25, 40, 8192, 3999}};
    for (const Pair& pair : pairs) {
        std::mt19937 rng_a(pair.seed_a), rng_b(pair.seed_b);
        ModuleChoices choices_a, choices_b;
        choices_a.rng = &rng_a;
        choices_b.rng = &rng_b;
        RandomModule a = random_module(choices_a);
        RandomModule b = random_module(choices_b);
        a.fade_at = b.fade_at = 0;
        const std::vector<uint8_t> bytes_a = a.writer.bytes(), bytes_b = b.writer.bytes();
        auto owned_a = test_player(), owned_b = test_player();
        Player& pa = *owned_a;
        Player& pb = *owned_b;
        player_init(&pa);
        player_init(&pb);

        const std::vector<int16_t> alone_a = random_module_render(&pa, a, bytes_a, false, true, pair.block_a);
        const std::vector<int16_t> alone_b = random_module_render(&pb, b, bytes_b, false, true, pair.block_b);

        std::vector<int16_t> turns_a(alone_a.size(), 0), turns_b(alone_b.size(), 0);
        ASSERT_TRUE(random_module_load(&pa, bytes_a, a.master));
        ASSERT_TRUE(random_module_load(&pb, bytes_b, b.master));
        for (uint32_t da = 0, db = 0; da < a.frames || db < b.frames;) {
            if (da < a.frames) {
                const uint32_t n = std::min(pair.block_a, a.frames - da);
                mixer_render(&pa, turns_a.data() + 2 * size_t(da), n);
                da += n;
            }
            if (db < b.frames) {
                const uint32_t n = std::min(pair.block_b, b.frames - db);
                mixer_render(&pb, turns_b.data() + 2 * size_t(db), n);
                db += n;
            }
        }
        EXPECT_EQ(random_module_first_difference(turns_a, alone_a), a.frames) << "seed " << pair.seed_a;
        EXPECT_EQ(random_module_first_difference(turns_b, alone_b), b.frames) << "seed " << pair.seed_b;
        // Both songs are heard and differ, so that a leak would show.
        EXPECT_TRUE(std::any_of(alone_a.begin(), alone_a.end(), [](int16_t v) { return v != 0; }));
        EXPECT_TRUE(std::any_of(alone_b.begin(), alone_b.end(), [](int16_t v) { return v != 0; }));
        EXPECT_NE(random_module_first_difference(alone_a, alone_b), std::min(a.frames, b.frames));
        player_shutdown(&pa);
        player_shutdown(&pb);
    }
}

}  // namespace

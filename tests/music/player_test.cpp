// player_test.cpp -- the player record: start values and a first module that cannot be opened.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "music/channel.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/echo.h"
#include "music/player.h"
#include "tests/music/module_fixture.h"
#include "tests/music/module_writer.h"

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

}  // namespace

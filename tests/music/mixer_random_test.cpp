// mixer_random_test.cpp -- random modules of every kind (tests/music/random_module.h) rendered by
// the mixer, with and without the vector lanes, and by the literal reference mixer, frame for
// frame, in blocks of several sizes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "music/player.h"
#include "tests/music/random_module.h"

namespace {

class MixerRandomTest : public ::testing::Test {
protected:
    void SetUp() override { player_init(&player); }
    void TearDown() override { player_shutdown(&player); }

    std::unique_ptr<Player> owned = std::make_unique<Player>();
    Player& player = *owned;
};

TEST_F(MixerRandomTest, RandomModulesEqualTheReferenceInEveryBlockSize) {
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        ModuleChoices choices;
        choices.rng = &rng;
        const RandomModule m = random_module(choices);
        // Two block sizes per module, so that every size meets many modules.
        for (uint32_t b : {seed % 7, (seed * 3 + 1) % 7})
            EXPECT_EQ(random_module_compare(&player, m, k_random_module_blocks[b]), "") << "seed " << seed;
    }
}

}  // namespace

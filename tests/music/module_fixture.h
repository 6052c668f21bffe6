// module_fixture.h -- a player of the test's own on the heap (test_player), and a test fixture
// with such a player and a temporary folder in which a written module is loaded into it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "music/module.h"
#include "music/player.h"
#include "tests/music/module_writer.h"

// A zero-filled player, as a static one starts (player_init not yet run).
inline std::unique_ptr<Player> test_player() { return std::make_unique<Player>(); }

class ModuleFileTest : public ::testing::Test {
protected:
    void SetUp() override { player_init(&player); }
    void TearDown() override { player_shutdown(&player); }

    int load(const ModuleWriter& w) {
        std::string path = dir.file("m.mdsq");
        w.write(path);
        return player_load_file(&player, path.c_str());
    }
    WriterTempDir dir;
    std::unique_ptr<Player> owned = test_player();
    Player& player = *owned;
};

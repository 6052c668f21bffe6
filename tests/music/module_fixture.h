// module_fixture.h -- a test fixture with the player's buffers taken and a temporary folder in
// which a written module is loaded through module_load_file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "music/module.h"
#include "music/player.h"
#include "tests/music/module_writer.h"

class ModuleFileTest : public ::testing::Test {
protected:
    void SetUp() override { player_init(); }
    void TearDown() override { player_shutdown(); }

    int load(const ModuleWriter& w) {
        std::string path = dir.file("m.mdsq");
        w.write(path);
        return module_load_file(path.c_str());
    }
    WriterTempDir dir;
};

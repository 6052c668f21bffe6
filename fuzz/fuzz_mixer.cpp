// fuzz_mixer.cpp -- the mixer against the literal reference mixer: the input's bytes are the
// choices of the random module generator (tests/music/random_module.h), and the module is
// rendered in blocks of one of several sizes with the reference and with the mixer, lanes on
// and off. Any difference ends the run with the first frame that differs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "music/player.h"
#include "tests/music/random_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Player player;
    static bool ready = false;
    if (!ready) {
        player_init(&player);
        ready = true;
    }
    ModuleChoices choices;
    choices.data = data;
    choices.size = size;
    const uint32_t blocks = choices.byte();
    RandomModule m = random_module(choices);
    // Long enough for tempo changes, breaks and loops, short enough for many runs a second.
    m.frames = 6000 + m.frames % 24000;
    if (m.fade_at >= m.frames) m.fade_at = 0;
    std::string difference = random_module_compare(&player, m, k_random_module_blocks[blocks % 7]);
    if (!difference.empty()) {
        std::fprintf(stderr, "mixer and reference differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}

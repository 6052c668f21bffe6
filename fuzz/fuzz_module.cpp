// fuzz_module.cpp -- module files: any bytes must load (raw or Vorbis sample blocks) and play
// for two seconds without a crash, an overrun or a hang. A bad Vorbis block only ends the load.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music/channel.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = "fuzz_module_" + std::to_string(getpid()) + ".mdsq";
    static Player player;
    static bool ready = false;
    if (!ready) {
        player_init(&player);
        player.master_volume = 50;
        ready = true;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    // Every input starts from the same channels, so that a crash replays on its own.
    for (Channel& ch : player.channels) ch = Channel{};
    player.fade.store(0);
    int loaded = player_load_file(&player, path.c_str());
    std::remove(path.c_str());
    if (loaded != MODULE_LOADED) return 0;

    player_start(&player);
    // The input's last byte picks the block size, so that odd sizes are played too.
    static const uint32_t sizes[] = {8192, 1, 117, 701, 4410, 65535};
    uint32_t block = sizes[(size ? data[size - 1] : 0) % 6];
    static std::vector<int16_t> out(2 * 65535);
    for (uint32_t done = 0; done < 2 * 44100 && player.state.load() == 2; done += block) {
        std::memset(out.data(), 0, size_t(block) * 4);
        mixer_render(&player, out.data(), block);
    }
    player.state.store(0);
    return 0;
}

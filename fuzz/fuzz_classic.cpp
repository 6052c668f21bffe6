// fuzz_classic.cpp -- classic tracker modules: any bytes go through the classic reader and the
// converter as `tarvik convert` takes them, and what the converter writes must load and play for
// two seconds, the full mix and one channel heard alone, without a crash, an overrun or a hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/classic_module.h"
#include "authoring/module_convert.h"
#include "authoring/module_writer.h"
#include "music/channel.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"

namespace {

// Plays the loaded module from its start for two seconds in blocks of `block` frames.
void play(Player* player, uint32_t block) {
    static std::vector<int16_t> out(2 * 65535);
    player_start(player);
    for (uint32_t done = 0; done < 2 * 44100 && player->state.load() == 2; done += block) {
        std::memset(out.data(), 0, size_t(block) * 4);
        mixer_render(player, out.data(), block);
    }
    player->state.store(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = "fuzz_classic_" + std::to_string(getpid()) + ".mdsq";
    static Player player;
    static bool ready = false;
    if (!ready) {
        player_init(&player);
        player.master_volume = 50;
        ready = true;
    }
    ClassicModule module;
    std::string what;
    if (classic_read(std::vector<uint8_t>(data, data + size), &module, &what) != CLASSIC_OK) return 0;

    // The input's last byte picks the options, the block size and the channel heard alone, so
    // that a crash replays from its bytes alone: bit 0 the album's effects instead of classic
    // playback, bit 1 --no-loop, bit 2 an echo of the module's own, bits 3 to 5 the block size.
    const uint8_t pick = data[size - 1];
    ConvertOptions options;
    options.classic = (pick & 1) == 0;
    options.no_loop = (pick & 2) != 0;
    if (pick & 4) {
        options.echo_delay = 1 + pick % 7;
        options.echo_level = 1 + pick;
        for (int i = 0; i < 31; ++i) options.send[i] = (i * 7 + pick) % 33;
    }
    ModuleWriter writer;
    ConvertReport report;
    std::string error;
    if (!module_convert(module, options, &writer, &report, &error)) return 0;
    const std::vector<uint8_t> bytes = writer.bytes();
    if (writer.channels <= 0) return 0;

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    static const uint32_t sizes[] = {8192, 1, 117, 701, 4410, 65535, 3, 1023};
    const uint32_t block = sizes[(pick >> 3) % 8];
    for (int pass = 0; pass < 2; ++pass) {
        // Every pass starts from the same channels and a fresh load (the classic engine changes
        // invert-looped samples as it plays them).
        for (Channel& ch : player.channels) ch = Channel{};
        player.fade.store(0);
        player.unheard = 0;
        const int loaded = player_load_file(&player, path.c_str());
        if (loaded != MODULE_LOADED) {
            // What the converter writes always loads.
            std::fprintf(stderr, "fuzz_classic: the converted module does not load (%d)\n", loaded);
            std::abort();
        }
        if (pass == 1) player.unheard = ~(1u << ((size + pick) % player.channel_count));
        play(&player, block);
    }
    player.unheard = 0;
    std::remove(path.c_str());
    return 0;
}

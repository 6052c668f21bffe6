// music_frames.cpp -- renders a busy benchmark module for a fixed number of seconds, for a
// repeatable instruction count per output frame under callgrind:
//
//   valgrind --tool=callgrind --callgrind-out-file=cg.out --toggle-collect='mixer_render*' \
//       build/bench/music/music_frames CHANNELS EFFECTS SECONDS
//
// "I refs" is the count for the printed number of frames (whole refills of 8192 frames).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/music/bench_module.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: music_frames CHANNELS EFFECTS(0|1) SECONDS\n", stderr);
        return 2;
    }
    const int channels = std::atoi(argv[1]);
    const bool effects = std::atoi(argv[2]) != 0;
    const long frames = std::atol(argv[3]) * 44100L;
    char path[] = "/tmp/tarvik_frames_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 1;
    close(fd);
    bench_module(channels, effects).write(path);
    player_init();
    g_master_volume = 50;
    int loaded = module_load_file(path);
    std::remove(path);
    if (loaded != MODULE_LOADED) return 1;
    player_start();
    std::vector<int16_t> out(2 * 8192);
    long done = 0;
    while (done < frames) {
        std::fill(out.begin(), out.end(), 0);
        mixer_render(out.data(), 8192);
        done += 8192;
        if (g_player.state.load() == 0) player_start();
    }
    std::printf("%ld frames\n", done);
    player_shutdown();
    return 0;
}

/* music_frames.cpp -- renders a busy benchmark module for a fixed number of seconds, with this
   engine's mixer or with a peer replayer, for repeatable instruction counts per output frame:

     valgrind --tool=callgrind --callgrind-out-file=cg.out --toggle-collect='mixer_render*' \
         build/bench/music/music_frames CHANNELS KIND SECONDS
     valgrind --tool=callgrind --callgrind-out-file=cg.out --toggle-collect='mixer_render*' \
         build/bench/music/music_frames CHANNELS KIND SECONDS without-lanes
     valgrind --tool=callgrind --callgrind-out-file=cg.out --toggle-collect='mixer_render*' \
         build/bench/music/music_frames CHANNELS KIND SECONDS classic
     valgrind --tool=callgrind --callgrind-out-file=cg.out --toggle-collect='xmp_play_buffer*' \
         build/bench/music/music_frames CHANNELS KIND SECONDS libxmp
     valgrind --tool=callgrind --callgrind-out-file=cg.out \
         --toggle-collect='*read_interleaved_stereo*' \
         build/bench/music/music_frames CHANNELS KIND SECONDS libopenmpt

   "I refs" divided by the printed number of frames (whole refills of 8192 frames). "classic" plays
   the same module with the classic mark in its tag, by the classic tracker's rules.

   A real module instead of the generated one (its song played over and over):

     music_frames --file CONVERTED.mdsq SECONDS            this engine, with the file's playback
     music_frames --file ORIGINAL.mod SECONDS libxmp       libxmp on the classic file (or S3M, XM, IT)
     music_frames --s3m ORIGINAL.s3m SECONDS               this engine on an S3M read by the S3M reader
     music_frames --xm ORIGINAL.xm SECONDS                 this engine on an XM read by the XM reader

   With a WAV path after --s3m's SECONDS, the song is rendered once (to its end, at most SECONDS)
   into that file, and the song's length as the engine walks it is printed too. */
#include <libopenmpt/libopenmpt.hpp>
#include <unistd.h>
#include <xmp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sstream>
#include <vector>

#include "authoring/s3m_module.h"
#include "authoring/xm_module.h"
#include "bench/music/bench_module.h"
#include "music/extended_module.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"

namespace {

// The peers play the same notes without flags or echo: the plain module for the plain, effects
// and send kinds, the real-module shape for itself.
int peer_kind(int kind) { return kind == BENCH_REAL ? BENCH_REAL : BENCH_PLAIN; }

long render_tarvik(int channels, int kind, long frames, bool lanes, bool classic, std::vector<int16_t>& out) {
    char path[] = "/tmp/tarvik_frames_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    close(fd);
    ModuleWriter module = bench_module(channels, kind);
    if (classic) std::memcpy(module.tag + 1, MODULE_CLASSIC_MARK, 3);
    module.write(path);
    auto owned = std::make_unique<Player>();  // the player of this render
    Player& player = *owned;
    player_init(&player);
    mixer_use_lanes(&player, lanes);
    player.master_volume = 50;
    int loaded = player_load_file(&player, path);
    std::remove(path);
    if (loaded != MODULE_LOADED) return -1;
    player_start(&player);
    long done = 0;
    for (; done < frames; done += 8192) {
        std::fill(out.begin(), out.end(), 0);
        mixer_render(&player, out.data(), 8192);
        if (player.state.load() == 0) player_start(&player);
    }
    player_shutdown(&player);
    return done;
}

long render_libxmp(int channels, int kind, long frames, std::vector<int16_t>& out) {
    std::vector<uint8_t> mod = bench_classic_module(bench_module(channels, peer_kind(kind)));
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, mod.data(), long(mod.size())) != 0) return -1;
    xmp_start_player(ctx, 44100, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    long done = 0;
    for (; done < frames; done += 8192) {
        if (xmp_play_buffer(ctx, out.data(), 8192 * 4, 0) != 0) xmp_restart_module(ctx);
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return done;
}

long render_libopenmpt(int channels, int kind, long frames, std::vector<int16_t>& out) {
    std::vector<uint8_t> mod = bench_classic_module(bench_module(channels, peer_kind(kind)));
    std::ostringstream log;
    openmpt::module m(mod, log);
    m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    m.set_repeat_count(-1);
    long done = 0;
    for (; done < frames; done += 8192) {
        if (m.read_interleaved_stereo(44100, 8192, out.data()) == 0) m.set_position_seconds(0);
    }
    return done;
}

long render_tarvik_file(const char* path, long frames, std::vector<int16_t>& out) {
    auto owned = std::make_unique<Player>();
    Player& player = *owned;
    player_init(&player);
    player.master_volume = 50;
    if (player_load_file(&player, path) != MODULE_LOADED) return -1;
    player_start(&player);
    long done = 0;
    for (; done < frames; done += 8192) {
        mixer_render(&player, out.data(), 8192);
        if (player.state.load() == 0) player_start(&player);
    }
    player_shutdown(&player);
    return done;
}

long render_libxmp_file(const char* path, long frames, std::vector<int16_t>& out) {
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, path) != 0) return -1;
    xmp_start_player(ctx, 44100, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    long done = 0;
    for (; done < frames; done += 8192) {
        if (xmp_play_buffer(ctx, out.data(), 8192 * 4, 0) != 0) xmp_restart_module(ctx);
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return done;
}

// A 16-bit stereo WAV of 44100 Hz frames.
bool write_wav(const char* path, const std::vector<int16_t>& frames) {
    std::string b = "RIFF0000WAVEfmt ";
    auto le = [&](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) b.push_back(char((v >> (8 * k)) & 255));
    };
    le(16, 4); le(1, 2); le(2, 2); le(44100, 4); le(44100 * 4, 4); le(4, 2); le(16, 2);
    b += "data";
    le(uint32_t(frames.size() * 2), 4);
    for (int16_t v : frames) le(uint16_t(v), 2);
    const uint32_t riff = uint32_t(b.size() - 8);
    for (int k = 0; k < 4; ++k) b[4 + size_t(k)] = char((riff >> (8 * k)) & 255);
    std::ofstream f(path, std::ios::binary);
    f.write(b.data(), std::streamsize(b.size()));
    return bool(f);
}

// An S3M read by the S3M reader (an XM by the XM reader when `xm`) and played by this engine: over
// and over for `frames` (wav null), or once to its end or `frames` into a WAV file, printing the
// walked length.
long render_tarvik_extended(const char* path, long frames, const char* wav, bool xm) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto module = std::make_unique<ExtendedModule>();
    std::vector<std::string> warnings;
    std::string refusal;
    if (!(xm ? xm_read : s3m_read)(bytes, module.get(), &warnings, &refusal)) {
        std::fprintf(stderr, "music_frames: %s: %s\n", path, refusal.c_str());
        return -1;
    }
    auto owned = std::make_unique<Player>();
    Player& player = *owned;
    player_init(&player);
    player.master_volume = 50;
    if (wav != nullptr) {
        Module borrowed;
        borrowed.extended = module.get();
        auto walker = std::make_unique<Player>();
        const int64_t walked = player_song_frames(borrowed, walker.get(), 600 * 44100);
        borrowed.extended = nullptr;
        std::printf("length %.3f\n", walked < 0 ? -1.0 : double(walked) / 44100);
    }
    module_extended_set(&player.module, module.release());
    player_adopt(&player);
    player_start(&player);
    std::vector<int16_t> out(2 * 8192), all;
    long done = 0;
    for (; done < frames; done += 8192) {
        std::fill(out.begin(), out.end(), int16_t(0));
        mixer_render(&player, out.data(), 8192);
        if (wav != nullptr) all.insert(all.end(), out.begin(), out.end());
        if (player.state.load() == 0) {
            if (wav != nullptr) break;
            player_start(&player);
        }
    }
    player_shutdown(&player);
    if (wav != nullptr && !write_wav(wav, all)) return -1;
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && (std::strcmp(argv[1], "--s3m") == 0 || std::strcmp(argv[1], "--xm") == 0)) {
        const long done = render_tarvik_extended(argv[2], std::atol(argv[3]) * 44100L, argc == 5 ? argv[4] : nullptr,
                                                 std::strcmp(argv[1], "--xm") == 0);
        if (done < 0) return 1;
        std::printf("%ld frames\n", done);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--file") == 0) {
        std::vector<int16_t> out(2 * 8192);
        const long frames = std::atol(argv[3]) * 44100L;
        const bool xmp = argc == 5 && std::strcmp(argv[4], "libxmp") == 0;
        const long done = xmp ? render_libxmp_file(argv[2], frames, out) : render_tarvik_file(argv[2], frames, out);
        if (done < 0) return 1;
        std::printf("%ld frames\n", done);
        return 0;
    }
    if (argc != 4 && argc != 5) {
        std::fputs("usage: music_frames CHANNELS KIND(0 plain|1 effects|2 send|3 real) SECONDS [without-lanes|classic|libxmp|libopenmpt]\n"
                   "       music_frames --file MODULE SECONDS [libxmp]\n"
                   "       music_frames --s3m MODULE.s3m SECONDS [OUT.wav]\n"
                   "       music_frames --xm MODULE.xm SECONDS [OUT.wav]\n", stderr);
        return 2;
    }
    const int channels = std::atoi(argv[1]);
    const int kind = std::atoi(argv[2]);
    const long frames = std::atol(argv[3]) * 44100L;
    std::vector<int16_t> out(2 * 8192);
    long done;
    const char* which = argc == 5 ? argv[4] : "";
    if (std::strcmp(which, "libxmp") == 0) done = render_libxmp(channels, kind, frames, out);
    else if (std::strcmp(which, "libopenmpt") == 0) done = render_libopenmpt(channels, kind, frames, out);
    else if (std::strcmp(which, "without-lanes") == 0 || std::strcmp(which, "classic") == 0 || which[0] == '\0') {
        done = render_tarvik(channels, kind, frames, std::strcmp(which, "without-lanes") != 0,
                             std::strcmp(which, "classic") == 0, out);
    } else {
        std::fprintf(stderr, "music_frames: unknown renderer %s\n", which);
        return 2;
    }
    if (done < 0) return 1;
    std::printf("%ld frames\n", done);
    return 0;
}

// music_bench.cpp -- render speed of the mixer against libxmp (linear interpolation) and
// libopenmpt (2-tap interpolation) on the same busy modules at 44100 Hz stereo, in refills of
// 8192 frames, the audio output's default half buffer (185.8 ms of sound). The counter
// x_realtime is seconds of sound per second of rendering; the time per iteration is one refill.
// The argument `kind` (bench_module.h): 0 plain, 1 flag effects and sends, 2 a send of 32 on every
// sample, 3 the real-module shape with that send; the peers play kind 0 for kinds 0 to 2.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/music/bench_module.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"

namespace {

constexpr int k_block = 8192;
constexpr int k_rate = 44100;

void set_counters(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(double(k_block) / k_rate, benchmark::Counter::kIsIterationInvariantRate);
}

void render_tarvik(benchmark::State& state, bool lanes) {
    const int channels = int(state.range(0));
    const int kind = int(state.range(1));
    char path[] = "/tmp/tarvik_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    bench_module(channels, kind).write(path);
    auto owned = std::make_unique<Player>();  // the player of this render
    Player& player = *owned;
    player_init(&player);
    mixer_use_lanes(&player, lanes);
    player.master_volume = 50;
    if (player_load_file(&player, path) != MODULE_LOADED) state.SkipWithError("module not loaded");
    std::remove(path);
    player_start(&player);
    std::vector<int16_t> out(2 * k_block);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0);
        mixer_render(&player, out.data(), k_block);
        benchmark::DoNotOptimize(out.data());
        if (player.state.load() == 0) player_start(&player);
    }
    set_counters(state);
    player_shutdown(&player);
}

void BM_Tarvik(benchmark::State& state) { render_tarvik(state, true); }

// The channels with flags mixed one by one, as on processors without AVX2.
void BM_TarvikWithoutLanes(benchmark::State& state) {
    render_tarvik(state, false);
}

void BM_Libxmp(benchmark::State& state) {
    const int channels = int(state.range(0));
    std::vector<uint8_t> mod = bench_classic_module(bench_module(channels, int(state.range(1))));
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, mod.data(), long(mod.size())) != 0) {
        state.SkipWithError("libxmp did not load the module");
        xmp_free_context(ctx);
        return;
    }
    xmp_start_player(ctx, k_rate, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    std::vector<int16_t> out(2 * k_block);
    for (auto _ : state) {
        if (xmp_play_buffer(ctx, out.data(), k_block * 4, 0) != 0) xmp_restart_module(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
}

void BM_Libopenmpt(benchmark::State& state) {
    const int channels = int(state.range(0));
    std::vector<uint8_t> mod = bench_classic_module(bench_module(channels, int(state.range(1))));
    std::ostringstream log;
    openmpt::module m(mod, log);
    m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    m.set_repeat_count(-1);
    std::vector<int16_t> out(2 * k_block);
    for (auto _ : state) {
        if (m.read_interleaved_stereo(k_rate, k_block, out.data()) == 0) m.set_position_seconds(0);
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state);
}

// Tarvik on every kind (bench_module.h); the peers on the plain notes (the same as the send
// kind's) and on the real-module shape.
void tarvik_args(benchmark::internal::Benchmark* b) {
    for (int c : {4, 8, 12, 16})
        for (int kind : {BENCH_PLAIN, BENCH_EFFECTS, BENCH_SEND, BENCH_REAL}) b->Args({c, kind});
    b->ArgNames({"channels", "kind"})->Unit(benchmark::kMicrosecond);
}

void peer_args(benchmark::internal::Benchmark* b) {
    for (int c : {4, 8, 12, 16})
        for (int kind : {BENCH_PLAIN, BENCH_REAL}) b->Args({c, kind});
    b->ArgNames({"channels", "kind"})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Tarvik)->Apply(tarvik_args);
BENCHMARK(BM_TarvikWithoutLanes)->Apply([](benchmark::internal::Benchmark* b) {
    for (int c : {4, 8, 12, 16}) b->Args({c, BENCH_EFFECTS});
    b->ArgNames({"channels", "kind"})->Unit(benchmark::kMicrosecond);
});
BENCHMARK(BM_Libxmp)->Apply(peer_args);
BENCHMARK(BM_Libopenmpt)->Apply(peer_args);

BENCHMARK_MAIN();

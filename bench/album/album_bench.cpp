// album_bench.cpp -- what the album costs per frame (overlay_draw and the headless blit), per
// page change (show_page), and once from start to the first frame, on the demo album.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "album/album.h"
#include "album/overlay.h"
#include "album/pages.h"
#include "engine/screen.h"
#include "album/playlist.h"
#include "platform/platform.h"

namespace {

bool g_started = false;
double g_start_ms = 0;

// album_init, then the first pass's frame: overlay and blit. Runs once per process, in a folder
// of its own that sees the demo album's data/, so that its log and list files go there.
bool album_start() {
    if (g_started) return true;
    namespace fs = std::filesystem;
    const fs::path data = fs::path(TARVIK_DEMO_ALBUM) / "data";
    if (!fs::is_directory(data)) return false;
    const fs::path work = fs::temp_directory_path() / ("tarvik_bench_album_" + std::to_string(getpid()));
    std::error_code ec;
    fs::create_directories(work, ec);
    fs::create_directory_symlink(data, work / "data", ec);
    if (chdir(work.c_str()) != 0) return false;
    PlatformOptions options;
    options.headless = true;
    if (platform_init(options) != 0) return false;
    const auto t0 = std::chrono::steady_clock::now();
    album_init();
    overlay_draw(screen_surface(g_device));
    screen_blit(&g_device);
    g_start_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    g_started = true;
    return true;
}

void BM_StartToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        if (!album_start()) {
            state.SkipWithError("the demo album is missing (build the demo_album target)");
            return;
        }
    }
    state.counters["ms"] = g_start_ms;
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// One frame of the main loop: the overlay (150 points put back and drawn) and the blit.
void BM_OverlayAndBlit(benchmark::State& state) {
    if (!album_start()) {
        state.SkipWithError("the demo album is missing (build the demo_album target)");
        return;
    }
    for (int i = 0; i < PLAYER_SCOPE_SIZE; ++i) {
        g_album_player.scope[i] = static_cast<int8_t>(i * 7);
        g_album_player.scope_prev[i] = static_cast<int8_t>(i * 3);
    }
    uint32_t now = 0;
    for (auto _ : state) {
        overlay_draw_at(screen_surface(g_device), now += 5);
        screen_blit(&g_device);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OverlayAndBlit);

void BM_OverlayOnly(benchmark::State& state) {
    if (!album_start()) {
        state.SkipWithError("the demo album is missing (build the demo_album target)");
        return;
    }
    uint32_t now = 0;
    const Surface screen = screen_surface(g_device);
    for (auto _ : state) overlay_draw_at(screen, now += 5);
}
BENCHMARK(BM_OverlayOnly);

// A page change: background decoded and scaled, text loaded, laid out and drawn, foreground.
void BM_ShowSongPage(benchmark::State& state) {
    if (!album_start()) {
        state.SkipWithError("the demo album is missing (build the demo_album target)");
        return;
    }
    for (auto _ : state) show_page(static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_ShowSongPage)->Arg(3)->Arg(PAGE_TITLE)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_started) {
        album_exit();
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::current_path(), ec);
    }
    return 0;
}

// alloc_test.cpp -- the mixer allocates nothing while it renders: operator new is counted for
// the whole test program, and a busy module with every flag, echo sends, fades and song ends
// is rendered with no allocation in between; so is an extended module to its end, with notes
// fading out on background voices.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench/music/bench_module.h"
#include "music/channel.h"
#include "music/extended_module.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"

namespace {
std::atomic<long> g_news{0};
}

void* operator new(std::size_t size) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(MixerAllocation, RenderingAllocatesNothing) {
    WriterTempDir dir;
    std::string path = dir.file("busy.mdsq");
    bench_module(16, true).write(path);
    auto owned = std::make_unique<Player>();
    Player& player = *owned;
    player_init(&player);
    for (Channel& ch : player.channels) ch = Channel{};
    ASSERT_EQ(player_load_file(&player, path.c_str()), MODULE_LOADED);
    player_start(&player);
    std::vector<int16_t> out(2 * 70000);

    long before = g_news.load();
    ASSERT_GT(before, 0);  // the counting operator new is the one in use
    for (uint32_t n : {8192u, 1u, 701u, 70000u, 8192u}) mixer_render(&player, out.data(), n);
    player.fade.store(PLAYER_FADE_START);
    for (int k = 0; k < 5; ++k) mixer_render(&player, out.data(), 8192);
    long after = g_news.load();
    EXPECT_EQ(after, before);
    EXPECT_EQ(player.state.load(), 0);  // the fade ran to its end
    player_shutdown(&player);
}

TEST(MixerAllocation, RenderingAnExtendedModuleAllocatesNothing) {
    auto m = std::make_unique<ExtendedModule>();
    m->channels = 8;
    m->initial_speed = 2;
    ExtendedSample sample;
    sample.flags = SAMPLE_LOOP | SAMPLE_PINGPONG;
    sample.length = sample.loop_end = 300;
    sample.loop_start = 100;
    for (int f = 0; f < 300; ++f) sample.data.push_back(int16_t((f * 977) % 30000 - 15000));
    m->samples.push_back(sample);
    std::vector<ExtendedCell> cells(64 * 8);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 8; ++c)
            if ((r + c) % 3 == 0) cells[size_t(r * 8 + c)] = ExtendedCell{uint8_t(40 + (r + c) % 30), 1, VOLCMD_NONE, 0, 8, 0x44};
    m->patterns.push_back(extended_pattern_pack(cells, 64, 8));
    m->orders = {0, 0};
    auto owned = std::make_unique<Player>();
    Player& player = *owned;
    player_init(&player);
    module_extended_set(&player.module, m.release());
    player_adopt(&player);
    player_start(&player);
    std::vector<int16_t> out(2 * 70000);

    long before = g_news.load();
    for (uint32_t n : {8192u, 1u, 701u, 70000u, 8192u, 70000u, 70000u}) mixer_render(&player, out.data(), n);
    EXPECT_EQ(g_news.load(), before);
    EXPECT_EQ(player.state.load(), 0);  // the song ran to its end
    player_shutdown(&player);
}

}  // namespace

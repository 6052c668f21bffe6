// alloc_test.cpp -- the mixer allocates nothing while it renders: operator new is counted for
// the whole test program, and a busy module with every flag, echo sends, fades and song ends
// is rendered with no allocation in between.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench/music/bench_module.h"
#include "music/channel.h"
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

}  // namespace

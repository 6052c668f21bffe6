// player_test.cpp -- the player record and the playlist: start values, the next module when a
// song ends, a chosen module after a fade-out, and the render thread running beside the main
// thread (the test that the ThreadSanitizer build exercises).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "music/channel.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/echo.h"
#include "music/player.h"
#include "tests/music/module_writer.h"

namespace {

std::string header_title() { return std::string(reinterpret_cast<const char*>(g_module.header), 6); }

// Six short modules, data/music1.mdsq to data/music6.mdsq, titled "song-1" to "song-6", in a
// temporary working directory. Each plays one pattern at speed 1 (64 ticks, 1.3 s).
class PlaylistTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path);
        std::filesystem::create_directory("data");
        for (int k = 1; k <= 6; ++k) {
            ModuleWriter w;
            w.title = "song-" + std::to_string(k);
            w.samples[0] = writer_raw_sample(100, [k](size_t j) { return (j * k) & 0x7F; });
            w.samples[0].loop_length_words = 100;
            w.cell(0, 0, 0, 1, 428, 15, 1);
            w.write("data/music" + std::to_string(k) + ".mdsq");
        }
        player_init();
        g_playlist_pos = -1;
        g_player.fade.store(0);
        g_player.state.store(0);
    }
    void TearDown() override {
        g_player.state.store(0);
        g_player.fade.store(0);
        player_shutdown();
        std::filesystem::current_path(old_);
    }

    static void render_until_stopped() {
        std::vector<int16_t> block(2 * 4096);
        for (int k = 0; k < 1000 && g_player.state.load() != 0; ++k) {
            std::fill(block.begin(), block.end(), 0);
            mixer_render(block.data(), 4096);
        }
    }

    WriterTempDir dir_;
    std::filesystem::path old_;
};

TEST(Player, StartValuesAndTables) {
    player_init();
    player_init();  // a second start keeps the buffers it has
    EXPECT_EQ(g_lfo_shape[0], -128);
    EXPECT_EQ(g_lfo_shape[128], 127);
    EXPECT_EQ(g_lfo_shape[255], 3 - 128);
    EXPECT_EQ(g_module.patterns[63][4095], 0);  // zero-filled
    EXPECT_EQ(g_module.samples[30][69999], 0);

    Player p{};
    p.sample_rate = 44100;
    player_start(&p);
    EXPECT_EQ(p.tick_len, 225792);
    EXPECT_EQ(p.tick_pos, 225793);
    EXPECT_EQ(p.tick_count, 2);
    EXPECT_EQ(p.speed, 6u);
    EXPECT_EQ(p.tempo, 125u);
    EXPECT_EQ(p.step_base, 5242880u);
    EXPECT_EQ(p.state.load(), 2);
    p.echo_delay = 9;
    p.fade.store(7);
    p.master_volume = 50;
    g_module.channel_count = 8;
    player_reset(&p);
    EXPECT_EQ(p.state.load(), 0);
    EXPECT_EQ(p.tick_len, 0);
    EXPECT_EQ(p.step_base, 0u);
    EXPECT_EQ(p.master_volume, 50);  // kept: the one output gain is set by its owner only
    EXPECT_EQ(p.channel_count, 8);
    EXPECT_EQ(p.echo_delay, 9u);  // kept
    EXPECT_EQ(p.fade.load(), 7);  // kept
    player_shutdown();
    EXPECT_EQ(g_module.patterns[0], nullptr);
}

TEST(Player, FirstModuleThatCannotBeOpenedPlaysSilenceAndEnds) {
    // As at program start: no module, channels and echo all zero.
    std::memset(g_module.header, 0, sizeof g_module.header);
    std::memset(g_echo_buffer, 0, sizeof g_echo_buffer);
    for (Channel& ch : g_channels) ch = Channel{};
    g_module.channel_count = 0;
    player_init();
    EXPECT_EQ(module_load_file("no/such/file.mdsq"), MODULE_NOT_LOADED);
    player_start();
    std::vector<int16_t> block(2 * 8192);
    int blocks = 0;
    for (; blocks < 100 && g_player.state.load() != 0; ++blocks) {
        std::fill(block.begin(), block.end(), 0);
        mixer_render(block.data(), 8192);
        for (int16_t v : block) ASSERT_EQ(v, 0);
    }
    EXPECT_EQ(g_player.state.load(), 0);
    // No channels yet: every row finishes the pattern, and song length 0 ends the song at the
    // first row, 882 frames after the start.
    EXPECT_EQ(blocks, 1);
    player_shutdown();
}

TEST_F(PlaylistTest, NextModuleWhenTheSongEndsAndRoundAgain) {
    const char* want[] = {"song-1", "song-2", "song-3", "song-4", "song-5", "song-6", "song-1"};
    for (int k = 0; k < 7; ++k) {
        playlist_advance();
        EXPECT_EQ(g_playlist_pos, k % 6);
        EXPECT_EQ(header_title(), want[k]);
        EXPECT_EQ(g_player.state.load(), 2);
        playlist_advance();  // playing: nothing happens
        EXPECT_EQ(g_playlist_pos, k % 6);
        render_until_stopped();
        ASSERT_EQ(g_player.state.load(), 0);
    }
}

TEST_F(PlaylistTest, ChosenModuleFollowsAFadeOut) {
    playlist_advance();
    std::vector<int16_t> block(2 * 1000);
    mixer_render(block.data(), 1000);
    playlist_choose(0);  // the entry that plays
    EXPECT_EQ(g_player.fade.load(), 0);
    for (int k : {6, 7, 8}) {  // beyond the list
        playlist_choose(k);
        EXPECT_EQ(g_playlist_pos, 0);
    }
    playlist_choose(2);  // key 3
    EXPECT_EQ(g_playlist_pos, 1);
    EXPECT_EQ(g_player.fade.load(), PLAYER_FADE_START);
    std::fill(block.begin(), block.end(), 0);
    mixer_render(block.data(), 1000);
    playlist_choose(3);  // key 4 during the fade: new target, same fade
    EXPECT_EQ(g_playlist_pos, 2);
    EXPECT_EQ(g_player.fade.load(), PLAYER_FADE_START - 20000);
    std::fill(block.begin(), block.end(), 0);
    mixer_render(block.data(), 1000);
    // The fade ends 26214 frames after it began, before the song's own end.
    std::vector<int16_t> rest(2 * 24214);
    mixer_render(rest.data(), 24213);
    EXPECT_EQ(g_player.state.load(), 2);
    mixer_render(rest.data(), 1);
    EXPECT_EQ(g_player.state.load(), 0);
    playlist_advance();
    EXPECT_EQ(g_playlist_pos, 3);
    EXPECT_EQ(header_title(), "song-4");
}

TEST_F(PlaylistTest, MissingModuleRestartsTheOneInMemory) {
    playlist_advance();
    render_until_stopped();
    std::filesystem::remove("data/music2.mdsq");
    playlist_advance();
    EXPECT_EQ(g_playlist_pos, 1);
    EXPECT_EQ(header_title(), "song-1");
    EXPECT_EQ(g_player.state.load(), 2);
    EXPECT_EQ(g_player.order_pos, 0);
}

// The playlist reports the module it cannot play, after its log lines, and starts nothing; the
// album decides to end.
TEST_F(PlaylistTest, BadVorbisBlockIsReportedToTheCaller) {
    ModuleWriter w;
    w.samples[0].length_words = 10;
    w.samples[0].type = 1;
    w.samples[0].data.assign(64, 'z');
    w.write("data/music1.mdsq");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(playlist_advance());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_player.state.load(), 0);
    std::ifstream in("log.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(": ov_open_callbacks error\n"), std::string::npos) << text;
    EXPECT_TRUE(playlist_advance());  // the next entry plays
    EXPECT_EQ(g_player.state.load(), 2);
}

// The render thread mixes blocks while the main thread reads the scope, advances the playlist
// when the player has stopped and chooses modules with fades, as the album does.
TEST_F(PlaylistTest, RenderThreadAndMainThreadShareOnlyTheAtomicFields) {
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread render([&] {
        std::vector<int16_t> block(2 * 512);
        while (!stop.load()) {
            std::fill(block.begin(), block.end(), 0);
            mixer_render(block.data(), 512);
            blocks.fetch_add(1);
            std::this_thread::yield();  // a real output waits for its device between blocks
        }
    });
    int loads = 0;
    int chosen = 0;
    int scope_seen = 0;
    // Until four modules were loaded, one of them after a chosen fade, and the scope was seen
    // moving, or 60 s have passed on a machine too busy to run the two threads side by side.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((loads < 4 || chosen < 1 || scope_seen == 0) && std::chrono::steady_clock::now() < give_up) {
        for (int m = 0; m < PLAYER_SCOPE_SIZE; m += 16)
            scope_seen += g_player.scope[m].load(std::memory_order_relaxed) != 0;
        if (g_player.state.load(std::memory_order_acquire) == 0) {
            playlist_advance();
            ++loads;
            if (loads == 2) {
                playlist_choose((g_playlist_pos + 3) % 6);
                ++chosen;
            }
        }
        std::this_thread::yield();
    }
    stop.store(true);
    render.join();
    EXPECT_GE(loads, 4);
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(scope_seen, 0);
}

}  // namespace

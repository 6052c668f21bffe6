// album_playlist_test.cpp -- the album's playlist on a player of the test's own: the next module
// when a song ends, a chosen module after a fade-out, a missing or bad file, and the render thread
// running beside the main thread (the test that the ThreadSanitizer build exercises).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "album/playlist.h"
#include "music/mixer.h"
#include "music/player.h"
#include "tests/music/module_writer.h"

namespace {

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
        player_init(&player);
    }
    void TearDown() override {
        player.state.store(0);
        player.fade.store(0);
        player_shutdown(&player);
        std::filesystem::current_path(old_);
    }

    std::string header_title() const {
        return std::string(reinterpret_cast<const char*>(player.module.header), 6);
    }

    void render_until_stopped() {
        std::vector<int16_t> block(2 * 4096);
        for (int k = 0; k < 1000 && player.state.load() != 0; ++k) {
            std::fill(block.begin(), block.end(), 0);
            mixer_render(&player, block.data(), 4096);
        }
    }

    WriterTempDir dir_;
    std::filesystem::path old_;
    std::unique_ptr<Player> owned_ = std::make_unique<Player>();
    Player& player = *owned_;
    Playlist list;  // the album's six files, from before the first entry
};

TEST_F(PlaylistTest, NextModuleWhenTheSongEndsAndRoundAgain) {
    const char* want[] = {"song-1", "song-2", "song-3", "song-4", "song-5", "song-6", "song-1"};
    for (int k = 0; k < 7; ++k) {
        playlist_advance(&list, &player);
        EXPECT_EQ(list.pos, k % 6);
        EXPECT_EQ(header_title(), want[k]);
        EXPECT_EQ(player.state.load(), 2);
        playlist_advance(&list, &player);  // playing: nothing happens
        EXPECT_EQ(list.pos, k % 6);
        render_until_stopped();
        ASSERT_EQ(player.state.load(), 0);
    }
}

TEST_F(PlaylistTest, ChosenModuleFollowsAFadeOut) {
    playlist_advance(&list, &player);
    std::vector<int16_t> block(2 * 1000);
    mixer_render(&player, block.data(), 1000);
    playlist_choose(&list, &player, 0);  // the entry that plays
    EXPECT_EQ(player.fade.load(), 0);
    for (int k : {6, 7, 8}) {  // beyond the list
        playlist_choose(&list, &player, k);
        EXPECT_EQ(list.pos, 0);
    }
    playlist_choose(&list, &player, 2);  // key 3
    EXPECT_EQ(list.pos, 1);
    EXPECT_EQ(player.fade.load(), PLAYER_FADE_START);
    std::fill(block.begin(), block.end(), 0);
    mixer_render(&player, block.data(), 1000);
    playlist_choose(&list, &player, 3);  // key 4 during the fade: new target, same fade
    EXPECT_EQ(list.pos, 2);
    EXPECT_EQ(player.fade.load(), PLAYER_FADE_START - 20000);
    std::fill(block.begin(), block.end(), 0);
    mixer_render(&player, block.data(), 1000);
    // The fade ends 26214 frames after it began, before the song's own end.
    std::vector<int16_t> rest(2 * 24214);
    mixer_render(&player, rest.data(), 24213);
    EXPECT_EQ(player.state.load(), 2);
    mixer_render(&player, rest.data(), 1);
    EXPECT_EQ(player.state.load(), 0);
    playlist_advance(&list, &player);
    EXPECT_EQ(list.pos, 3);
    EXPECT_EQ(header_title(), "song-4");
}

TEST_F(PlaylistTest, MissingModuleRestartsTheOneInMemory) {
    playlist_advance(&list, &player);
    render_until_stopped();
    std::filesystem::remove("data/music2.mdsq");
    playlist_advance(&list, &player);
    EXPECT_EQ(list.pos, 1);
    EXPECT_EQ(header_title(), "song-1");
    EXPECT_EQ(player.state.load(), 2);
    EXPECT_EQ(player.order_pos, 0);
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
    EXPECT_FALSE(playlist_advance(&list, &player));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(player.state.load(), 0);
    std::ifstream in("log.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(": ov_open_callbacks error\n"), std::string::npos) << text;
    EXPECT_TRUE(playlist_advance(&list, &player));  // the next entry plays
    EXPECT_EQ(player.state.load(), 2);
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
            mixer_render(&player, block.data(), 512);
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
            scope_seen += player.scope[m].load(std::memory_order_relaxed) != 0;
        if (player.state.load(std::memory_order_acquire) == 0) {
            playlist_advance(&list, &player);
            ++loads;
            if (loads == 2) {
                playlist_choose(&list, &player, (list.pos + 3) % 6);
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

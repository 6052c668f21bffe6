// album_face_test.cpp -- what the album's face tells a host beside the picture: the shown song
// page's words as lines of text, the songs' names, and the playing module's title from its
// header or file name; and the listener's controls: pause, next and previous.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "album/album.h"
#include "album/playlist.h"
#include "album/listener.h"
#include "album/pages.h"
#include "album_fixture.h"
#include "music/sound.h"
#include "platform/platform.h"
#include "tests/support/test_files.h"

namespace {

TEST(AlbumFace, PageTextIsTheShownSongsLinesWithoutRules) {
    const struct {
        int32_t page;
        const char* text;
        const char* expected;
    } table[] = {
        {2, "DORNAVI\n^\nDown at the harbour\nthe ropes", "DORNAVI\nDown at the harbour\nthe ropes\n"},
        {0, "A\r\nB\rC\n\nD\n", "A\nB\nC\n\nD\n"},     // every line end; empty lines stay
        {9, "a ^ rule\n^^\n ^\n^", "a ^ rule\n^^\n ^\n"},  // only a line of one '^' is a rule
        {5, "", ""},
        {PAGE_TITLE, "TITLE\nwords", ""},  // the title page has no words
    };
    TestAlbumState state;
    for (const auto& row : table) {
        state.set_text(row.text);
        g_text_page.number = row.page;
        EXPECT_EQ(album_page_text(), row.expected) << row.text;
    }
}

TEST(AlbumFace, SongNameIsTheFirstLineWithText) {
    const struct {
        int32_t page;
        const char* text;  // null: no file
        const char* expected;
    } table[] = {
        {2, "DORNAVI\n^\nDown at the harbour", "DORNAVI"},
        {0, "\r\n   \n  Velmor  \r\nwords", "Velmor"},  // empty lines before it, spaces around
        {9, "MARDUIN", "MARDUIN"},                         // no line end
        {5, "\n\n", ""},
        {7, nullptr, ""},
    };
    TempDir dir;
    std::filesystem::create_directory("data");
    for (const auto& row : table) {
        if (row.text) write_file(g_song_pages[row.page].text, row.text);
        EXPECT_EQ(album_song_name(row.page), row.expected) << row.page;
    }
    EXPECT_EQ(album_song_name(PAGE_SONGS), "");
    EXPECT_EQ(album_song_name(PAGE_TITLE), "");
}

TEST(AlbumFace, ModuleTitleFromTheHeaderElseTheFileName) {
    const struct {
        int32_t pos;
        const char* header;  // the header's first 20 bytes
        const char* expected;
    } table[] = {
        {2, "Dornavi Harbour", "Dornavi Harbour"},
        {0, "twenty bytes exactly", "twenty bytes exactly"},  // no terminating zero
        {1, "tab\there   ", "tab here"},                       // control bytes as spaces, trimmed
        {4, "", "music5.mdsq"},
        {3, "    ", "music4.mdsq"},
        {-1, "Velmor Morning", ""},  // before the first module
    };
    const int32_t pos = g_album_playlist.pos;
    for (const auto& row : table) {
        std::memset(g_album_player.module.header, 0, 20);
        std::memcpy(g_album_player.module.header, row.header, std::strlen(row.header));
        g_album_playlist.pos = row.pos;
        EXPECT_EQ(album_module_title(), row.expected) << row.header;
    }
    std::memset(g_album_player.module.header, 0, 20);
    g_album_playlist.pos = pos;
}

TEST(AlbumFace, ChoosingAModuleIsTheNumberKeysFade) {
    g_album_playlist.pos = 0;
    g_album_player.fade = 0;
    album_choose_module(6);  // beyond the playlist: nothing
    album_choose_module(-1);
    EXPECT_EQ(g_album_playlist.pos, 0);
    EXPECT_EQ(g_album_player.fade.load(), 0);
    album_choose_module(5);  // the entry before it plays until the fade's end loads it
    EXPECT_EQ(g_album_playlist.pos, 4);
    EXPECT_EQ(g_album_player.fade.load(), PLAYER_FADE_START);
    g_album_player.fade = 0;
    g_album_player.state = 0;
    g_album_playlist.pos = -1;
}

TEST(AlbumFace, NextAndPreviousGoRoundThePlaylistWithTheFade) {
    const struct {
        int32_t pos;
        bool next;
        int32_t chosen;  // the entry that plays after the fade
    } table[] = {
        {0, true, 1}, {4, true, 5}, {5, true, 0},  // round from the last to the first
        {3, false, 2}, {0, false, 5},              // and from the first to the last
        {-1, true, 1},                             // before the first module: as from the first
    };
    for (const auto& row : table) {
        g_album_playlist.pos = row.pos;
        g_album_player.fade = 0;
        g_album_player.state = row.pos < 0 ? 0 : 2;  // a module playing, no fade running
        if (row.next)
            album_next();
        else
            album_previous();
        // The entry before the chosen one plays until the fade's end loads the chosen one.
        EXPECT_EQ(g_album_playlist.pos, row.chosen - 1) << row.pos << (row.next ? " next" : " previous");
        EXPECT_EQ(g_album_player.fade.load(), PLAYER_FADE_START);
    }
    g_album_player.fade = 0;
    g_album_player.state = 0;
    g_album_playlist.pos = -1;
}

TEST(AlbumFace, PauseSilencesTheMixerAndStopsTheAlbumsClock) {
    PlatformOptions options;
    options.headless = true;
    ASSERT_EQ(platform_init(options), 0);
    platform_sleep(1000);
    const uint32_t start = album_ticks();
    EXPECT_EQ(start, platform_ticks());
    EXPECT_FALSE(album_paused());

    album_set_paused(true);
    EXPECT_TRUE(album_paused());
    EXPECT_EQ(g_sound_control.pause_request.load(), 1);  // the next block rendered is silent
    platform_sleep(500);
    EXPECT_EQ(album_ticks(), start);
    album_set_paused(true);  // again: still from the first pause
    platform_sleep(500);

    album_play_pause();  // resumes where the clock stopped
    EXPECT_FALSE(album_paused());
    EXPECT_EQ(g_sound_control.pause_request.load(), 0);
    EXPECT_EQ(album_ticks(), start);
    platform_sleep(20);
    EXPECT_EQ(album_ticks(), start + 20);
    album_set_paused(false);  // not paused: nothing changes
    EXPECT_EQ(album_ticks(), start + 20);

    album_play_pause();  // a second pause adds its own time
    platform_sleep(300);
    album_play_pause();
    platform_sleep(5);
    EXPECT_EQ(album_ticks(), start + 25);
    platform_shutdown();
}

}  // namespace

// album_face_test.cpp -- what the album's face tells a host beside the picture: the shown song
// page's words as lines of text, the songs' names, and the playing module's title from its
// header or file name.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "album/album.h"
#include "album/playlist.h"
#include "album/pages.h"
#include "album_fixture.h"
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
    g_album_playlist.pos = -1;
}

}  // namespace

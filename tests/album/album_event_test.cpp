// album_event_test.cpp -- the main loop's handling of one event: hot-spot press and release,
// the three ways to scroll, Escape, and the number keys.
#include <gtest/gtest.h>

#include <functional>

#include "album/album.h"
#include "album_fixture.h"
#include "album/playlist.h"

namespace {

// A 64 x 48 mask: value 131 in a block, 132 in another, 140 (no action) in a third, 254 and 255
// in two strips, 0 elsewhere.
struct TestMask {
    std::vector<uint8_t> bytes;
    Image image{};
    TestMask(int32_t w = 64, int32_t h = 48) : bytes(static_cast<size_t>(w) * h, 0) {
        // The image points into the bytes of this same object, so it is set after they have their
        // size and before the fills, which clip against its width and height. A copied TestMask
        // would still point at the bytes of the first.
        image = Image{w, h, bytes.data()};
        fill(10, 10, 20, 20, 131);
        fill(30, 10, 40, 20, 132);
        fill(10, 30, 20, 40, 140);
        fill(50, 0, 54, 10, 254);
        fill(50, 20, 54, 30, 255);
    }
    // The ranges are half-open and clipped at the right and bottom edges. In a 32 x 24 mask the
    // block of 132 keeps just columns 30 and 31, and the block of 140, starting at row 30,
    // vanishes. The start values are not clipped, so they must not be negative.
    void fill(int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = y0; y < y1 && y < image.height; ++y)
            for (int x = x0; x < x1 && x < image.width; ++x) bytes[y * image.width + x] = v;
    }
};

class AlbumEvent : public ::testing::Test {
  protected:
    TestFont font{8, 12, 22};
    TestAlbumState state;
    TestScreen screen{64, 48};
    TestMask mask;
    void SetUp() override {
        // The factor is odd, so the low 24 bits differ for each of the 3072 pixels. The top byte
        // is FF, and an inverted pixel has 00 there, so it can't be mistaken for an untouched one.
        for (size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u);
        g_pictures.hotspot_mask = &mask.image;
        g_pressed_mask_value = 0;
    }
    // Runs one event through album_event as the device's pending event and hands back its answer,
    // which is 1 when the loop is to end.
    int send(int32_t type, int32_t x, int32_t y, int32_t buttons, int32_t key = 0) {
        screen.event = Event{type, x, y, buttons, key};
        g_device.event_pending = 1;
        return album_event(&g_device);
    }
    // Modifiers are ORed into the key code, as in KEY_ESCAPE | KEY_SHIFT.
    int key(int32_t k) { return send(EVENT_KEY_DOWN, 0, 0, 0, k); }
};

TEST_F(AlbumEvent, PressInvertsExactlyThePixelsOfItsMaskValue) {
    const std::vector<Pixel> before = screen.pixels;
    send(EVENT_PRESS, 15, 15, BUTTON_LEFT);
    EXPECT_EQ(g_pressed_mask_value, 131);
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(screen.pixels[i], mask.bytes[i] == 131 ? ~before[i] : before[i]) << i;
}

TEST_F(AlbumEvent, ReleaseElsewhereRestoresAndShowsThePressedPage) {
    g_text_page.number = PAGE_TITLE;
    send(EVENT_PRESS, 15, 15, BUTTON_LEFT);
    send(EVENT_DRAG, 2, 2, BUTTON_LEFT);
    send(EVENT_RELEASE, 2, 2, BUTTON_LEFT);  // over mask value 0
    // The page follows from the pressed value 131, not from the 0 under the release.
    EXPECT_EQ(g_text_page.number, 3);
    EXPECT_EQ(g_pressed_mask_value, 0);
    EXPECT_EQ(g_text_page.scroll, 0);
}

TEST_F(AlbumEvent, ReleaseOfAValueWithoutActionRestoresThePicture) {
    const std::vector<Pixel> before = screen.pixels;
    send(EVENT_PRESS, 12, 35, BUTTON_LEFT);
    EXPECT_EQ(g_pressed_mask_value, 140);
    // The highlight appears even for a value that leads nowhere; the release has to take it back.
    EXPECT_NE(screen.pixels, before);
    send(EVENT_RELEASE, 40, 40, BUTTON_LEFT);
    EXPECT_EQ(screen.pixels, before);
    EXPECT_EQ(g_text_page.number, PAGE_TITLE);
    EXPECT_EQ(g_pressed_mask_value, 0);
}

TEST_F(AlbumEvent, PressOutsideAnyHotSpotDoesNothing) {
    const std::vector<Pixel> before = screen.pixels;
    send(EVENT_PRESS, 1, 1, BUTTON_LEFT);
    EXPECT_EQ(g_pressed_mask_value, 0);
    // A release on a hot spot counts for nothing without a press that began on one.
    send(EVENT_RELEASE, 15, 15, BUTTON_LEFT);
    EXPECT_EQ(screen.pixels, before);
    EXPECT_EQ(g_text_page.number, PAGE_TITLE);
    // Other buttons and key-up events are consumed without effect.
    send(EVENT_PRESS, 15, 15, BUTTON_RIGHT);
    send(EVENT_RELEASE, 15, 15, BUTTON_RIGHT);
    key(KEY_F1);
    send(EVENT_KEY_UP, 0, 0, 0, KEY_PAGE_DOWN);
    EXPECT_EQ(screen.pixels, before);
}

TEST_F(AlbumEvent, MasksMissingOrSmallerThanTheScreen) {
    const std::vector<Pixel> before = screen.pixels;
    Image no_pixels{0, 0, nullptr};
    for (Image* m : {static_cast<Image*>(nullptr), &no_pixels}) {
        g_pictures.hotspot_mask = m;
        send(EVENT_PRESS, 15, 15, BUTTON_LEFT);
        EXPECT_EQ(g_pressed_mask_value, 0);
        // Value 0 is the hard case: a missing mask must not be taken for one full of zeros, which
        // would invert the whole screen.
        hotspot_invert(screen.surface(), 0);
        EXPECT_EQ(screen.pixels, before);
    }
    // A mask of 32 x 24 on the 64 x 48 screen: positions beyond it read 0, and the highlight
    // touches only pixels that have a mask byte.
    TestMask small(32, 24);
    g_pictures.hotspot_mask = &small.image;
    send(EVENT_PRESS, 40, 15, BUTTON_LEFT);
    EXPECT_EQ(g_pressed_mask_value, 0);
    // Inverts the mask's zeros: 768 bytes less 100 of value 131 and 20 of value 132 leave 648
    // pixels.
    hotspot_invert(screen.surface(), 0);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // The bounds come first, since with x at 32 or more the index would land in a later
            // row of the mask.
            const bool inside = x < 32 && y < 24 && small.bytes[y * 32 + x] == 0;
            const size_t i = static_cast<size_t>(y) * 64 + x;
            ASSERT_EQ(screen.pixels[i], inside ? ~before[i] : before[i]) << x << "," << y;
        }
}

class AlbumScroll : public AlbumEvent {
  protected:
    TestScreen big{640, 480};
    void SetUp() override {
        // Comes first because it installs the small mask, which is replaced below.
        AlbumEvent::SetUp();
        // send() writes its events into the small screen, so the device has to read them there.
        g_device.event = &screen.event;  // the big screen's framebuffer, the small one's event
        TestMask full(640, 480);
        // The local mask ends with this function, so its bytes are copied into the fixture and a
        // new image is made over the copy.
        big_mask = full.bytes;
        big_mask_image = Image{640, 480, big_mask.data()};
        g_pictures.hotspot_mask = &big_mask_image;
        std::string s;
        // A hundred lines of 17 pixels make about 1700, so two steps down to 918 stay clear of the
        // end of the text.
        for (int i = 0; i < 100; ++i) s += "a\r\n";
        state.set_text(s);
        text_layout(g_text_page.text, TEXT_WRAP);
        g_text_page.number = 4;
        g_text_page.even_line_colour = g_text_page.odd_line_colour = 0xFFFFFFFFu;
        page_draw(big.surface());  // sets the page step: 27 lines of 17 pixels
    }
    std::vector<uint8_t> big_mask;
    Image big_mask_image{};
};

TEST_F(AlbumScroll, KeyWheelAndHotSpotScrollAlike) {
    // The scroll values below are multiples of this step: 459 and 918.
    ASSERT_EQ(g_text_page.page_step, 459);
    const std::function<void()> downs[] = {
        [&] { key(KEY_PAGE_DOWN); },
        [&] { send(EVENT_PRESS, 300, 300, BUTTON_WHEEL_DOWN); },
        [&] { send(EVENT_PRESS, 52, 25, BUTTON_LEFT), send(EVENT_RELEASE, 0, 0, BUTTON_LEFT); },
    };
    // The wheel acts on its press alone, while the hot spot needs the release too, here over mask
    // value 0.
    const std::function<void()> ups[] = {
        [&] { key(KEY_PAGE_UP); },
        [&] { send(EVENT_PRESS, 300, 300, BUTTON_WHEEL_UP); },
        [&] { send(EVENT_PRESS, 52, 5, BUTTON_LEFT), send(EVENT_RELEASE, 0, 0, BUTTON_LEFT); },
    };
    for (int way = 0; way < 3; ++way) {
        g_text_page.scroll = 0;
        // Black everywhere, so a lit pixel afterwards proves that the scroll redrew the page.
        std::fill(big.pixels.begin(), big.pixels.end(), 0xFF000000u);
        downs[way]();
        EXPECT_EQ(g_text_page.scroll, 459) << way;
        EXPECT_NE(big.at(621, 10), 0xFF000000u) << "redrawn with its page number " << way;
        downs[way]();
        EXPECT_EQ(g_text_page.scroll, 918) << way;
        ups[way]();
        EXPECT_EQ(g_text_page.scroll, 459) << way;
        ups[way]();
        // One step more than the way back needs: the scroll stops at 0 instead of going negative.
        ups[way]();
        EXPECT_EQ(g_text_page.scroll, 0) << way;
    }
    EXPECT_EQ(g_text_page.number, 4);
}

TEST_F(AlbumEvent, EscapeAloneEndsTheLoop) {
    EXPECT_EQ(key(KEY_ESCAPE | KEY_SHIFT), 0);
    EXPECT_EQ(key(KEY_ESCAPE | KEY_CONTROL), 0);
    EXPECT_EQ(key(KEY_ESCAPE), 1);
    EXPECT_EQ(g_device.event_pending, 1) << "the Escape event is left unconsumed";
}

TEST_F(AlbumEvent, NumberKeysChooseThePlaylistEntryThroughAFade) {
    g_album_playlist.pos = 0;
    g_album_player.fade = 0;
    key('1');  // the entry playing: nothing
    EXPECT_EQ(g_album_playlist.pos, 0);
    EXPECT_EQ(g_album_player.fade.load(), 0);
    key('7');  // beyond the six entries: nothing
    EXPECT_EQ(g_album_playlist.pos, 0);
    key('3');
    // Key 3 means entry 2 counted from 0, and the position is left one before it.
    EXPECT_EQ(g_album_playlist.pos, 1);
    EXPECT_EQ(g_album_player.fade.load(), PLAYER_FADE_START);
    g_album_player.fade = 1000;  // a running fade is not restarted by another choice
    // The position still moves, to 3 - 1 = 2, while the fade keeps its 1000.
    key('4');
    EXPECT_EQ(g_album_playlist.pos, 2);
    EXPECT_EQ(g_album_player.fade.load(), 1000);
    // With Shift the digit is no choice; otherwise the position would return to 1.
    key('3' | KEY_SHIFT);
    EXPECT_EQ(g_album_playlist.pos, 2);
    // The player and playlist are globals, so the running fade and the chosen position are cleared
    // before the test ends.
    g_album_player.fade = 0;
    g_album_playlist.pos = -1;
}

}  // namespace

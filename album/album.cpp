// album.cpp -- the album's start-up, main loop and shutdown: input dispatch, the hot-spot
// highlight, one overlay frame per pass and the playlist advance when the player has stopped.
#include "album/album.h"

#include <cstdio>
#include <cstdlib>

#include "album/overlay.h"
#include "album/pages.h"
#include "album/picture.h"
#include "album/text.h"
#include "album/playlist.h"
#include "engine/config.h"
#include "engine/mem.h"
#include "engine/window.h"
#include "graphics/font.h"
#include "music/sound.h"

int32_t g_pressed_mask_value = 0;

// An event was handled since the last frame was shown: it may have changed any part of the
// picture, so the next frame is shown whole; other frames change only the overlay's pixels.
static bool g_album_show_whole = false;

// A module the playlist cannot play ends the album with status -1 right after its log lines. The
// render thread may be waiting inside the audio device: the process ends at once, without the
// static destructors that would wait for it.
[[noreturn]] static void album_end_at_once() {
    std::fflush(stdout);
    std::_Exit(-1);
}

bool album_init() {
    config_load("config.ini");
    if (!screen_open("Tinvale #2 (2006)", 640, 480, &g_device)) return false;
    sound_open(&g_album_player);
    sound_resume();
    player_init(&g_album_player);
    g_album_player.master_volume = 50;
    font_load("data/font_211.jpg", 12, 22);
    char* text = static_cast<char*>(mem_new(0, TEXT_BLOCK_SIZE, "temp text"));
    if (text != nullptr) text[0] = 0;  // an empty text until the first song page
    g_text_page.text = text;
    show_page(PAGE_TITLE);
    screen_blit(&g_device);
    return true;
}

int32_t hotspot_value(int32_t x, int32_t y) {
    const Image* mask = g_pictures.hotspot_mask;
    if (!image_drawable(mask)) return 0;
    if (x < 0 || y < 0 || x >= mask->width || y >= mask->height) return 0;
    return mask->pixels[static_cast<size_t>(y) * mask->width + x];
}

// Pixel (x, y) belongs to mask byte (x, y) of the mask; pixels beyond the mask are left alone.
// With a mask of the surface's size this is mask byte i for pixel i.
void hotspot_invert(const Surface& surface, int32_t value) {
    const Image* mask = g_pictures.hotspot_mask;
    if (!image_drawable(mask) || surface.pixels == nullptr) return;
    int32_t rows = mask->height < surface.height ? mask->height : surface.height;
    int32_t cols = mask->width < surface.width ? mask->width : surface.width;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* m = mask->pixels + static_cast<size_t>(y) * mask->width;
        Pixel* p = surface.pixels + static_cast<size_t>(y) * surface.width;
        for (int32_t x = 0; x < cols; ++x)
            if (m[x] == value) p[x] = ~p[x];
    }
}

static void album_scroll(ScreenDevice* dev, int down) {
    if (down)
        page_scroll_down();
    else
        page_scroll_up();
    frame_redraw(screen_surface(*dev));
}

int album_event(ScreenDevice* dev) {
    const Event* e = dev->event;
    if (e == nullptr) return 0;
    if (e->type == EVENT_KEY_DOWN) {
        if (e->key == KEY_PAGE_DOWN) {
            album_scroll(dev, 1);
        } else if (e->key == KEY_PAGE_UP) {
            album_scroll(dev, 0);
        } else if (e->key == KEY_ESCAPE) {
            return 1;
        } else if (e->key >= '1' && e->key <= '9') {
            playlist_choose(&g_album_playlist, &g_album_player, e->key - '1');
        }
    } else if (e->type == EVENT_PRESS) {
        if (e->buttons == BUTTON_WHEEL_DOWN) {
            album_scroll(dev, 1);
        } else if (e->buttons == BUTTON_WHEEL_UP) {
            album_scroll(dev, 0);
        } else if (e->buttons == BUTTON_LEFT) {
            g_pressed_mask_value = hotspot_value(e->x, e->y);
            if (g_pressed_mask_value != 0) hotspot_invert(screen_surface(*dev), g_pressed_mask_value);
        }
    } else if (e->type == EVENT_RELEASE && e->buttons == BUTTON_LEFT && g_pressed_mask_value != 0) {
        int32_t value = g_pressed_mask_value;
        hotspot_invert(screen_surface(*dev), value);
        if (value >= 128 && value <= 137)
            show_page(value - 128);
        else if (value == 254)
            album_scroll(dev, 0);
        else if (value == 255)
            album_scroll(dev, 1);
        g_pressed_mask_value = 0;
    }
    return 0;
}

void album_show_song(int32_t n) {
    if (n < 0 || n >= PAGE_SONGS) return;
    show_page(n);
    g_album_show_whole = true;
}

bool album_frame() {
    event_pump(&g_device);
    if (g_device.event_pending != 0) {
        if (album_event(&g_device)) return false;
        event_consume(&g_device);
        g_album_show_whole = true;
    }
    if (g_device.quit) return false;
    if (frame_due(&g_device)) {
        // The oscilloscope follows the album's clock; while paused it stands still and the
        // picture stays as it is.
        const bool scope = !album_paused();
        if (scope) overlay_draw_at(screen_surface(g_device), album_ticks());
        if (g_album_show_whole)
            screen_blit(&g_device);
        else if (scope)
            screen_blit_rect(&g_device, g_overlay.changed);
        g_album_show_whole = false;
    }
    if (g_album_player.state.load(std::memory_order_acquire) == 0 &&
        !playlist_advance(&g_album_playlist, &g_album_player))
        album_end_at_once();
    return true;
}

void album_run() {
    while (album_frame()) {
    }
}

void album_exit() {
    sound_close();
    player_shutdown(&g_album_player);
    screen_close(&g_device);
    mem_report_leaks();
}

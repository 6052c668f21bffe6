// listener.cpp -- what a listener expects of a music player beyond the album's own keys: pause
// and stop, next and previous song with the number keys' fade, the album's own volume with a
// brief bar on the picture, the window title naming the song, and the media session's state.
// An album left alone never enters any of this: its picture, sound and clock stay as specified.
#include "album/listener.h"

#include <algorithm>

#include "album/playlist.h"
#include "music/sound.h"
#include "platform/platform.h"

namespace {

constexpr int32_t k_volume_step = 10;          // percent per volume key
constexpr uint32_t k_indicator_ms = 1500;      // how long the volume bar stays
// The volume bar: a thin box at the top right corner, away from the oscilloscope.
constexpr int32_t k_bar_width = 104, k_bar_height = 8, k_bar_margin = 8;

struct Listener {
    bool paused = false;      // paused or stopped: the render thread is held
    bool stopped = false;     // stopped: play starts the song again from its start
    bool rewind_due = false;  // stopped, the song not yet put back to its start
    uint32_t paused_at = 0;   // platform ticks when the pause began
    uint32_t paused_total = 0;  // ticks spent paused before, taken off the album's clock
    int32_t volume = 100;
    // The volume bar: shown until `indicator_until` (platform ticks), drawn over `saved`.
    bool indicator = false;
    uint32_t indicator_until = 0;
    PixelRect bar;
    Pixel saved[k_bar_width * k_bar_height] = {};
    Pixel drawn[k_bar_width * k_bar_height] = {};
    // What the title and the media session last said.
    int32_t shown_pos = -2;
    std::string shown_title;
    PlatformMediaState media;
    bool media_sent = false;
};

Listener g_listener;

int32_t playlist_target() {
    // While a fade runs (or its end waits for the advance), the entry after `pos` is the one that
    // comes; else the one playing.
    const Playlist& list = g_album_playlist;
    const bool changing = g_album_player.fade.load() != 0 || g_album_player.state.load() == 0;
    return changing ? list.pos + 1 : list.pos;
}

void album_step(int32_t delta) {
    const int32_t size = g_album_playlist.size;
    if (size <= 0) return;
    if (g_listener.paused) album_set_paused(false);  // a song chosen is a song to hear
    const int32_t target = ((playlist_target() + delta) % size + size) % size;
    playlist_choose(&g_album_playlist, &g_album_player, target);
}

bool bar_matches(const Surface& s, const Pixel* pixels) {
    const PixelRect& r = g_listener.bar;
    for (int32_t y = 0; y < r.height; ++y)
        for (int32_t x = 0; x < r.width; ++x)
            if (s.pixels[(r.y + y) * s.width + r.x + x] != pixels[y * r.width + x]) return false;
    return true;
}

void bar_copy(const Surface& s, Pixel* to, bool from_surface) {
    const PixelRect& r = g_listener.bar;
    for (int32_t y = 0; y < r.height; ++y)
        for (int32_t x = 0; x < r.width; ++x) {
            Pixel& p = s.pixels[(r.y + y) * s.width + r.x + x];
            Pixel& q = to[y * r.width + x];
            if (from_surface) q = p;
            else p = q;
        }
}

// Draws the bar over the saved pixels: a light frame, the volume filled, the rest darkened.
void bar_draw(const Surface& s) {
    Listener& l = g_listener;
    const PixelRect& r = l.bar;
    const int32_t filled = (r.width - 4) * l.volume / 100;
    for (int32_t y = 0; y < r.height; ++y)
        for (int32_t x = 0; x < r.width; ++x) {
            const Pixel under = l.saved[y * r.width + x];
            const bool frame = y == 0 || x == 0 || y == r.height - 1 || x == r.width - 1;
            const bool fill = y >= 2 && y < r.height - 2 && x >= 2 && x < 2 + filled;
            Pixel p = frame ? pixel_mix(under, 0xFFFFFFFFu, 160)
                      : fill ? pixel_mix(under, 0xFFFFFFFFu, 220)
                             : pixel_mix(under, 0xFF000000u, 160);
            l.drawn[y * r.width + x] = p;
            s.pixels[(r.y + y) * s.width + r.x + x] = p;
        }
}

}  // namespace

bool album_paused() { return g_listener.paused; }

bool album_stopped() { return g_listener.stopped; }

uint32_t album_ticks() {
    const Listener& l = g_listener;
    return (l.paused ? l.paused_at : platform_ticks()) - l.paused_total;
}

void album_set_paused(bool paused) {
    Listener& l = g_listener;
    if (paused == l.paused) {
        if (!paused) l.stopped = false;
        return;
    }
    l.paused = paused;
    if (paused) {
        l.paused_at = platform_ticks();
    } else {
        l.paused_total += platform_ticks() - l.paused_at;
        l.stopped = false;
        l.rewind_due = false;
    }
    sound_hold(paused);
}

void album_play_pause() { album_set_paused(!g_listener.paused); }

void album_stop() {
    album_set_paused(true);
    if (!g_listener.stopped) g_listener.rewind_due = true;
    g_listener.stopped = true;
}

void album_next() { album_step(1); }

void album_previous() { album_step(-1); }

int32_t album_volume() { return g_listener.volume; }

void album_set_volume(int32_t percent) {
    Listener& l = g_listener;
    l.volume = std::clamp(percent, 0, 100);
    sound_set_volume(l.volume);
    l.indicator = true;
    l.indicator_until = platform_ticks() + k_indicator_ms;
}

void album_media_command(const PlatformMedia& m) {
    switch (m.command) {
    case MEDIA_PLAY_PAUSE: album_play_pause(); break;
    case MEDIA_PLAY: album_set_paused(false); break;
    case MEDIA_PAUSE: album_set_paused(true); break;
    case MEDIA_STOP: album_stop(); break;
    case MEDIA_NEXT: album_next(); break;
    case MEDIA_PREVIOUS: album_previous(); break;
    case MEDIA_VOLUME_UP: album_set_volume(g_listener.volume + k_volume_step); break;
    case MEDIA_VOLUME_DOWN: album_set_volume(g_listener.volume - k_volume_step); break;
    case MEDIA_SET_VOLUME: album_set_volume(m.value); break;
    default: break;
    }
}

void album_listener_update() {
    Listener& l = g_listener;
    // Stopped: once the render thread has let go of the player, the song goes back to its start.
    if (l.rewind_due && sound_hold_ack() && g_album_player.state.load(std::memory_order_acquire) == 2) {
        player_adopt(&g_album_player);
        player_start(&g_album_player);
        l.rewind_due = false;
    }
    const Playlist& list = g_album_playlist;
    if (list.pos < 0) return;  // before the first song: the window keeps its caption
    PlatformMediaState m;
    m.playback = l.stopped ? PLAYBACK_STOPPED : l.paused ? PLAYBACK_PAUSED : PLAYBACK_PLAYING;
    m.volume = l.volume;
    m.track = list.pos;
    if (list.length_frames > 0) m.length_us = list.length_frames * 1000000 / 44100;
    m.album = album_title();
    m.title = album_song_title();
    m.art_url = l.media.art_url;
    // A fade's target is not yet the song playing: the title follows the advance.
    if (l.shown_pos != list.pos || l.shown_title != m.title) {
        l.shown_pos = list.pos;
        l.shown_title = m.title;
        platform_window_set_title((m.album + " - " + m.title).c_str());
    }
    const PlatformMediaState& o = l.media;
    if (!l.media_sent || o.playback != m.playback || o.volume != m.volume || o.track != m.track ||
        o.length_us != m.length_us ||
        o.title != m.title) {
        l.media = m;
        l.media_sent = true;
        platform_media_update(m);
    }
}

void album_art_url(const std::string& url) { g_listener.media.art_url = url; }

bool album_listener_draw(const Surface& surface) {
    Listener& l = g_listener;
    if (!l.indicator || surface.pixels == nullptr) return false;
    const bool fits = surface.width >= k_bar_width + 2 * k_bar_margin && surface.height >= k_bar_height + 2 * k_bar_margin;
    const bool due = static_cast<int32_t>(platform_ticks() - l.indicator_until) < 0;
    if (!fits) {
        l.indicator = false;
        return false;
    }
    const PixelRect bar{surface.width - k_bar_width - k_bar_margin, k_bar_margin, k_bar_width, k_bar_height};
    // The picture under the bar was rebuilt (a page, a scroll) since it was drawn: keep the new one.
    const bool fresh = l.bar.width == 0 || !bar_matches(surface, l.drawn);
    l.bar = bar;
    if (fresh) bar_copy(surface, l.saved, true);
    if (!due) {
        bar_copy(surface, l.saved, false);
        l.indicator = false;
        l.bar = PixelRect{};
        return true;
    }
    bar_draw(surface);
    return true;
}

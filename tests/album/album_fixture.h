// album_fixture.h -- helpers for the album's unit tests: a framebuffer of any size plugged into
// the screen device, a glyph sheet of solid boxes drawn by the test, and a reset of album state.
#pragma once

#include <cstring>
#include <vector>

#include "album/overlay.h"
#include "album/page.h"
#include "album/picture.h"
#include "album/text.h"
#include "engine/screen.h"
#include "graphics/font.h"

// The screen device with a framebuffer of w x h pixels filled with `fill`.
struct TestScreen {
    std::vector<Pixel> pixels;
    Event event{};
    TestScreen(int32_t w, int32_t h, Pixel fill = 0xFF102030u) : pixels(static_cast<size_t>(w) * h, fill) {
        g_device.width = w;
        g_device.height = h;
        g_device.pixels = pixels.data();
        g_device.event = &event;
        g_device.event_pending = 0;
        g_device.quit = 0;
    }
    ~TestScreen() {
        g_device.pixels = nullptr;
        g_device.event = nullptr;
        g_device.width = g_device.height = 0;
    }
    Pixel at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * g_device.width + x]; }
};

// A font whose every printable glyph is a solid box `glyph_width` wide and `line_height` tall,
// cut from a sheet drawn here.
struct TestFont {
    Image sheet{};
    std::vector<uint8_t> ink;
    explicit TestFont(int32_t glyph_width = 8, int32_t cell_width = 12, int32_t line_height = 22) {
        ink.assign(static_cast<size_t>(glyph_width) * line_height, 255);
        sheet.width = glyph_width;
        sheet.height = line_height;
        sheet.pixels = ink.data();
        g_font = Font{};
        g_font.sheet = &sheet;
        g_font.cell_width = cell_width;
        g_font.line_height = line_height;
        for (int c = 33; c < 256; ++c) g_font.glyph_width[c] = static_cast<int8_t>(glyph_width);
    }
    ~TestFont() { g_font = Font{}; }
};

// Album state as it is before start-up, with a text block of the test's own.
struct TestAlbumState {
    std::vector<char> text = std::vector<char>(TEXT_BLOCK_SIZE, 0);
    TestAlbumState() {
        g_text = text.data();
        g_line_count = 0;
        g_scroll = 0;
        g_page_step = 0;
        g_text_x = 200;
        g_current_page = 100;
        g_background = nullptr;
        g_fg_colour = nullptr;
        g_fg_alpha = nullptr;
        g_hotspot_mask = nullptr;
        g_album_images_loaded = 1;  // no shared pictures are loaded from the working directory
        g_overlay_frames = 0;
        g_overlay_calls = 0;
        g_last_tick = 0;
        std::memset(g_scope_level, 0, sizeof g_scope_level);
        std::memset(g_saved_valid, 0, sizeof g_saved_valid);
    }
    ~TestAlbumState() {
        g_text = nullptr;
        text_layout(nullptr, TEXT_WRAP);  // the line table no longer points into this block
        g_line_count = 0;
        g_background = nullptr;
        g_fg_colour = g_fg_alpha = g_hotspot_mask = nullptr;
    }
    void set_text(const std::string& s) {
        std::memcpy(text.data(), s.data(), s.size());
        text[s.size()] = 0;
    }
};

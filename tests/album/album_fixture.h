// album_fixture.h -- helpers for the album's unit tests: a surface of any size, alone or plugged
// into the screen device, a glyph sheet of solid boxes drawn by the test, and a reset of album
// state.
#pragma once

#include <cstring>
#include <vector>

#include "album/overlay.h"
#include "album/pages.h"
#include "album/picture.h"
#include "album/text.h"
#include "engine/screen.h"
#include "graphics/font.h"
#include "tests/support/test_pictures.h"

// A test surface as the screen device's framebuffer, with an event record, for the album's
// operations that work on the screen.
struct TestScreen : TestSurface {
    Event event{};
    TestScreen(int32_t w, int32_t h, Pixel fill = 0xFF102030u) : TestSurface(w, h, fill) {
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
        g_text_page = TextPage{};
        g_text_page.text = text.data();
        g_text_page.text_x = 200;
        g_text_page.number = PAGE_TITLE;
        g_pictures = Pictures{};
        g_pictures.loaded = 1;  // no shared pictures are loaded from the working directory
        g_overlay = Overlay{};
    }
    ~TestAlbumState() {
        g_text_page = TextPage{};  // the line table no longer points into this block
        g_pictures = Pictures{};
    }
    void set_text(const std::string& s) {
        std::memcpy(text.data(), s.data(), s.size());
        text[s.size()] = 0;
    }
};

// album_overlay_test.cpp -- the waveform overlay with a controlled clock and scope: levels,
// rows, weights, what is put back, the speed factor and a wrapping tick counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "album_fixture.h"
#include "engine/config.h"
#include "graphics/pixel.h"
#include "album/playlist.h"

namespace {

constexpr Pixel BG = 0xFF404040u;

class OverlayDraw : public ::testing::Test {
  protected:
    TestAlbumState state;
    void SetUp() override {
        g_config_values[CONFIG_BUFFER] = -1;
        set_scope(0, 0);
    }
    void TearDown() override { g_config_values[CONFIG_BUFFER] = -1; }
    static void set_scope(int8_t now, int8_t before) {
        for (int i = 0; i < PLAYER_SCOPE_SIZE; ++i) {
            g_album_player.scope[i] = now;
            g_album_player.scope_prev[i] = before;
        }
    }
    // The row on which point i is drawn, found by looking for its changed pixel.
    static int32_t drawn_row(const TestSurface& screen, int i) {
        for (int32_t y = 0; y < screen.height; ++y)
            if (screen.at(i, y) != BG) return y;
        return -1;
    }
};

TEST_F(OverlayDraw, FirstCallIsAFlatTraceOnRow54WithTheWeightEnvelope) {
    TestSurface screen(640, 480, BG);
    set_scope(100, 0);
    overlay_draw_at(screen.surface(), 123456);  // first call: 0 seconds pass
    for (int i = 0; i < OVERLAY_POINTS; ++i) {
        const int32_t n = 300 - 2 * i;
        const int32_t w = n > 172 ? 2 * i : (n >= 128 ? 128 : n);
        ASSERT_EQ(screen.at(i, 54), pixel_mix(BG, 0xFFFFFFFFu, w)) << i;
        ASSERT_EQ(g_overlay.scope_level[i], 0.0f);
    }
    EXPECT_EQ(screen.at(0, 54), pixel_pack(0x3F, 0x3F, 0x3F)) << "weight 0 darkens by one";
    EXPECT_EQ(screen.at(70, 54), pixel_mix(BG, 0xFFFFFFFFu, 128));
    EXPECT_EQ(screen.at(149, 54), pixel_mix(BG, 0xFFFFFFFFu, 2));
    EXPECT_EQ(screen.at(150, 54), BG);
}

TEST_F(OverlayDraw, LevelsChaseTheScopeWithoutOvershoot) {
    TestSurface screen(640, 480, BG);
    set_scope(100, 0);
    overlay_draw_at(screen.surface(), 1000);
    overlay_draw_at(screen.surface(), 1037);  // 37 ms of a 16384-frame buffer (0.3715 s)
    EXPECT_NEAR(g_overlay.scope_level[10], 9.96f, 0.01f);
    EXPECT_EQ(drawn_row(screen, 10), 56);

    overlay_draw_at(screen.surface(), 1037 + 5000);  // long enough to pass the target: it stops on it
    EXPECT_EQ(g_overlay.scope_level[10], 100.0f);
    EXPECT_EQ(drawn_row(screen, 10), (100 >> 2) + 54);

    set_scope(100, 100);  // the scope no longer changes: nothing moves
    g_overlay.scope_level[20] = 30.0f;
    overlay_draw_at(screen.surface(), 1037 + 9000);
    EXPECT_EQ(g_overlay.scope_level[10], 100.0f);
    EXPECT_EQ(g_overlay.scope_level[20], 30.0f);

    set_scope(-50, 20);  // downward: stops at the target from above
    overlay_draw_at(screen.surface(), 1037 + 20000);
    EXPECT_EQ(g_overlay.scope_level[10], -50.0f);
}

TEST_F(OverlayDraw, RowsOfFractionalAndExtremeLevels) {
    TestSurface screen(640, 480, BG);
    const struct {
        float level;
        int32_t row;
    } cases[] = {{-1.7f, 53}, {-0.5f, 54}, {127.0f, 85}, {-128.0f, 22}, {3.99f, 54}, {4.0f, 55}};
    int i = 0;
    for (auto c : cases) g_overlay.scope_level[i++] = c.level;
    overlay_draw_at(screen.surface(), 0);
    i = 0;
    for (auto c : cases) EXPECT_EQ(drawn_row(screen, i++), c.row) << c.level;
}

TEST_F(OverlayDraw, PutsBackTheLastFrameExceptRightAfterAPageChange) {
    TestSurface screen(640, 480, BG);
    overlay_draw_at(screen.surface(), 0);
    std::vector<Pixel> first = screen.pixels;
    // A page change rebuilds the picture and resets the frame counter: nothing is put back.
    std::fill(screen.pixels.begin(), screen.pixels.end(), 0xFF000000u);
    g_overlay.frames = 0;
    overlay_draw_at(screen.surface(), 10);
    EXPECT_EQ(screen.at(5, 54), pixel_mix(0xFF000000u, 0xFFFFFFFFu, 10));
    // The next frame puts back the 150 pixels saved by that one before drawing again.
    set_scope(120, 0);
    overlay_draw_at(screen.surface(), 400);
    for (int i = 0; i < OVERLAY_POINTS; ++i) ASSERT_EQ(screen.at(i, 54), 0xFF000000u) << i;
    EXPECT_NE(drawn_row(screen, 5), 54);
}

// The box of a frame is the smallest one around every pixel it put back or drew: the window
// shows only that box between page changes.
TEST_F(OverlayDraw, ChangedBoxHoldsEveryPixelTheFramePutBackOrDrew) {
    const struct {
        int8_t first, second;  // scope levels of two frames 400 ms apart
        bool page_change;      // the picture rebuilt between them
    } cases[] = {{0, 0, false}, {0, 120, false}, {-128, 127, false}, {100, -100, false}, {0, 120, true}};
    for (auto c : cases) {
        TestSurface screen(640, 480, BG);
        g_overlay = Overlay{};
        set_scope(c.first, c.first);
        overlay_draw_at(screen.surface(), 0);
        EXPECT_EQ(g_overlay.changed.width, OVERLAY_POINTS) << "a first frame draws every point";
        if (c.page_change) g_overlay.frames = 0;
        const std::vector<Pixel> before = screen.pixels;
        set_scope(c.second, c.first);
        overlay_draw_at(screen.surface(), 400);
        const PixelRect r = g_overlay.changed;
        int32_t x0 = 640, y0 = 480, x1 = -1, y1 = -1;
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x)
                if (screen.at(x, y) != before[static_cast<size_t>(y) * 640 + x]) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        EXPECT_EQ(x1 < 0, c.first == c.second) << "only a flat trace changes no pixel";
        if (x1 < 0) continue;
        // Every changed pixel lies inside; the box may be larger where a point was put back and
        // drawn again on its own pixel (a flat trace), never beyond the 150 columns.
        EXPECT_LE(r.x, x0);
        EXPECT_LE(r.y, y0);
        EXPECT_GE(r.x + r.width - 1, x1);
        EXPECT_GE(r.y + r.height - 1, y1);
        EXPECT_LE(r.x + r.width, OVERLAY_POINTS);
    }
    // Nothing to draw on: no box.
    overlay_draw_at(Surface{}, 800);
    EXPECT_EQ(g_overlay.changed.width, 0);
    EXPECT_EQ(g_overlay.changed.height, 0);
}

TEST_F(OverlayDraw, SpeedFactorFollowsTheBufferSetting) {
    const struct {
        int32_t setting;
        float expected;
    } cases[] = {{-1, 9.96f}, {0, 9.96f}, {8192, 19.92f}, {32768, 4.98f}};
    for (auto c : cases) {
        TestSurface screen(640, 480, BG);
        g_overlay.calls = 0;
        g_overlay.scope_level[0] = 0.0f;
        g_config_values[CONFIG_BUFFER] = c.setting;
        set_scope(100, 0);
        overlay_draw_at(screen.surface(), 50);
        overlay_draw_at(screen.surface(), 87);
        EXPECT_NEAR(g_overlay.scope_level[0], c.expected, 0.02f) << c.setting;
        EXPECT_TRUE(std::isfinite(g_overlay.scope_level[0]));
    }
}

TEST_F(OverlayDraw, ElapsedTimeIsRightAcrossTheCounterWrap) {
    TestSurface screen(640, 480, BG);
    set_scope(100, 0);
    overlay_draw_at(screen.surface(), 0xFFFFFFF0u);
    overlay_draw_at(screen.surface(), 0x15u);  // 37 ms later
    EXPECT_NEAR(g_overlay.scope_level[0], 9.96f, 0.01f);
    EXPECT_EQ(g_overlay.last_tick, 0x15u);
}

TEST_F(OverlayDraw, ShortScreenPutsBackOnlyPointsThatWereDrawn) {
    TestSurface screen(200, 60, BG);  // rows 0..59: levels from 24 up fall below the screen
    set_scope(127, -128);
    overlay_draw_at(screen.surface(), 0);
    overlay_draw_at(screen.surface(), 100000);  // every level reaches 127: row 85, off the screen
    for (Pixel p : screen.pixels) ASSERT_EQ(p, BG) << "the flat trace was put back, nothing new";
    // An older frame's saved pixels must not come back over a changed picture.
    std::fill(screen.pixels.begin(), screen.pixels.end(), 0xFF000000u);
    overlay_draw_at(screen.surface(), 100100);
    for (Pixel p : screen.pixels) ASSERT_EQ(p, 0xFF000000u);
}

}  // namespace

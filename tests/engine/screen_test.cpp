// screen_test.cpp -- the screen device on the headless backend: sizes from config.ini, the
// start-up log lines, the cleared framebuffer and its header, closing, and the failure reported
// when the framebuffer cannot be made.
#include <gtest/gtest.h>

#include "engine/config.h"
#include "engine/log.h"
#include "engine/mem.h"
#include "engine/screen.h"
#include "tests/support/test_files.h"

namespace {

struct SizeCase {
    const char* name;
    const char* config;  // null: no config.ini
    int32_t width, height;
};

class ScreenOpen : public testing::TestWithParam<SizeCase> {};

TEST_P(ScreenOpen, SizesAndLogLines) {
    TempDir dir;
    const SizeCase& c = GetParam();
    if (c.config) write_file("config.ini", c.config);
    PlatformOptions o;
    o.headless = true;
    ASSERT_EQ(platform_init(o), 0);
    config_load("config.ini");
    g_log_counter = 0;
    ScreenDevice dev{};
    dev.quit = 1;
    testing::internal::CaptureStdout();
    screen_open("Tinvale #2 (2006)", 640, 480, &dev);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(read_file("log.txt"), "0: MAIN: device start\n"
                                    "1: MAIN: screenX = " + std::to_string(c.width) + "\n"
                                    "2: MAIN: screenY = " + std::to_string(c.height) + "\n"
                                    "3: MAIN: creating g_screen\n"
                                    "4: MAIN: set palette\n");
    EXPECT_EQ(dev.width, c.width);
    EXPECT_EQ(dev.height, c.height);
    EXPECT_EQ(dev.window_width, c.width);
    EXPECT_EQ(dev.window_height, c.height);
    EXPECT_EQ(dev.quit, 0);
    EXPECT_EQ(dev.event_pending, 0);
    ASSERT_NE(dev.pixels, nullptr);
    ASSERT_NE(dev.event, nullptr);
    size_t count = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
    size_t nonzero = 0;
    for (size_t i = 0; i < count; ++i) nonzero += dev.pixels[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_EQ(static_cast<MemBlock*>(static_cast<void*>(dev.pixels))[-1].size, static_cast<int32_t>(count * 4));

    const BitmapInfo& b = dev.bitmap_info;
    EXPECT_EQ(b.biSize, 40);
    EXPECT_EQ(b.biWidth, c.width);
    EXPECT_EQ(b.biHeight, -c.height);
    EXPECT_EQ(b.biPlanes, 1);
    EXPECT_EQ(b.biBitCount, 32);
    EXPECT_EQ(b.biCompression, 0);
    EXPECT_EQ(b.biSizeImage, 0);
    EXPECT_EQ(b.biClrUsed, 0);
    EXPECT_EQ(frame_due(&dev), 1);

    screen_close(&dev);
    EXPECT_EQ(g_mem_newest[0], nullptr);  // both blocks released
    EXPECT_FALSE(file_exists("mem_dynamic"));
    platform_shutdown();
}

INSTANTIATE_TEST_SUITE_P(Configs, ScreenOpen,
                         testing::Values(SizeCase{"no_config", nullptr, 640, 480},
                                         SizeCase{"both_keys", "width 800\nheight 600\n", 800, 600},
                                         SizeCase{"height_only", "height 300 ", 640, 300},
                                         SizeCase{"width_only", "width 17 ", 17, 480}),
                         [](const testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

// A paint or size message before the framebuffer exists draws nothing; afterwards the blit
// presents the framebuffer unchanged (seen through a headless screenshot).
TEST(Screen, BlitPresentsTheFramebuffer) {
    TempDir dir;
    PlatformOptions o;
    o.headless = true;
    o.shots.push_back(PlatformShot{0, "shot.png"});
    ASSERT_EQ(platform_init(o), 0);
    config_load("config.ini");
    ScreenDevice dev{};
    testing::internal::CaptureStdout();
    screen_open("t", 4, 2, &dev);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(file_exists("shot.png"));  // window creation painted nothing
    dev.pixels[5] = 0xFF123456;
    WindowMessage paint;
    paint.message = WM_PAINT;
    window_proc(&dev, paint);
    EXPECT_EQ(dev.pixels[5], 0xFF123456u);
    EXPECT_TRUE(file_exists("shot.png"));
    screen_close(&dev);
    platform_shutdown();
}

// A framebuffer that cannot be made is reported (standard error and the log) and answered with
// false; the process goes on, for the caller to end.
TEST(Screen, FramebufferThatCannotBeMadeIsReportedToTheCaller) {
    TempDir dir;
    write_file("config.ini", "width 100000 height 100000");
    PlatformOptions o;
    o.headless = true;
    ASSERT_EQ(platform_init(o), 0);
    config_load("config.ini");
    g_log_counter = 0;
    ScreenDevice dev{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(screen_open("t", 640, 480, &dev));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "tinvale: cannot allocate the framebuffer for a 100000 x 100000 screen\n"),
              std::string::npos);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dev.pixels, nullptr);
    EXPECT_NE(read_file("log.txt").find("4: MAIN: cannot allocate g_screen\n"), std::string::npos);
    screen_close(&dev);
    platform_shutdown();
}

}  // namespace

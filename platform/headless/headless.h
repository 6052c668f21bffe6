// headless.h -- the headless backend's side of the platform interface, called by the dispatch
// in platform.cpp: virtual clock, scripted input, screenshots. No window, no device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

int headless_init(const PlatformOptions& options);
// False when a screenshot or the WAV could not be written (each was reported on stderr).
bool headless_shutdown();
bool headless_window_create(const char* title, int width, int height);
bool headless_peek_message();
int headless_get_message(WindowMessage* out);
void headless_post_quit();
void headless_present(const uint32_t* pixels, int width, int height);
void headless_present_release(const uint32_t* pixels);
uint32_t headless_ticks();
void headless_sleep(uint32_t ms);

// One message of an input script, before its button and modifier flags are known: those
// follow from the messages delivered before it.
struct HeadlessScriptEvent {
    uint32_t time = 0;
    uint32_t message = 0;
    uint32_t vkey = 0;    // key messages
    uint32_t button = 0;  // MK_ flag of the button of a button, move or wheel message
    int32_t x = 0;
    int32_t y = 0;
    int32_t delta = 0;    // wheel
};

// The largest script read (4 MiB): a longer file is refused before the start.
constexpr uint32_t HEADLESS_SCRIPT_MAX = 4u << 20;
// Parses a script text; `name` is used in error messages ("NAME:LINE: message"). Returns
// false with the message in *error on the first bad line. Events come back sorted by time,
// in file order within one time.
bool headless_script_parse(const std::string& text, const std::string& name,
                           std::vector<HeadlessScriptEvent>* events, std::string* error);
// Virtual-key code of a script key name, or 0 when the name is unknown.
uint32_t headless_key_code(const std::string& name);
// Writes width x height framebuffer pixels as an 8-bit RGB PNG (whole or not at all); false with
// errno set on failure.
bool headless_png_write(const std::string& path, const uint32_t* pixels, int width, int height);

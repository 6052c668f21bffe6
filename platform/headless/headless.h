// headless.h -- the headless backend: a virtual clock, input replayed from a script, PNG
// screenshots and a virtual sound device recorded to a WAV file. Also its script parser and
// screenshot writer, which the tests use directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// The backend, built into every program; platform_init takes it for PlatformOptions::headless.
const PlatformBackend* headless_backend();

// One message of an input script, before its button and modifier flags are known: those
// follow from the messages delivered before it.
struct HeadlessScriptEvent {
    uint32_t time = 0;
    uint32_t message = 0;
    uint32_t vkey = 0;    // key messages; the app command of WM_APPCOMMAND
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

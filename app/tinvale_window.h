// tinvale_window.h -- the real window's backend, loaded from the module beside the program only
// when the album opens a window (on Windows linked into the program: app/tinvale_win32.cpp).
#pragma once

#include <string>

#include "platform/platform.h"

// The module's file name; it lies in the program's own folder.
constexpr const char* TINVALE_WINDOW_MODULE = "tinvale_sdl.so";

// Loads the window module and returns its backend for platform_use_backend; null with the
// reason in *error when it cannot be loaded.
const PlatformBackend* tinvale_window_load(std::string* error);

// The folder the program lies in (without a trailing separator); empty when it cannot be told.
std::string tinvale_program_folder();

// sdl.h -- the SDL backend (Linux): a real window whose SDL events become window messages, the
// framebuffer presented through a scaled texture, SDL's clock, and SDL's sound device. Built as
// the module the album program loads when it opens a window.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The backend, for platform_use_backend.
const PlatformBackend* sdl_backend();
// The same under a plain name: the entry of the module the album program loads.
extern "C" const PlatformBackend* tarvik_sdl_backend();
// Virtual-key code of an SDL key symbol, or 0 when the key has none we use.
uint32_t sdl_virtual_key(int32_t sym);

// sdl_window.h -- the SDL backend's side of the platform interface, called by the dispatch in
// platform.cpp: the real window, its messages, presenting, time.
#pragma once

#include <cstdint>

#include "platform/platform.h"

int sdl_init(const PlatformOptions& options);
void sdl_shutdown();
bool sdl_window_create(const char* title, int width, int height, PlatformWindowProc proc);
bool sdl_peek_message();
int sdl_get_message(WindowMessage* out);
void sdl_post_quit();
void sdl_screen_to_client(int32_t* x, int32_t* y);
void sdl_present(const uint32_t* pixels, int width, int height, const void* bitmap_header);
bool sdl_frame_due();
uint32_t sdl_ticks();
void sdl_sleep(uint32_t ms);
void sdl_message_box(const char* title, const char* text);
// The SDL window backend, for platform_use_window.
const PlatformWindowBackend* sdl_window_backend();
// The same under a plain name: the entry of the module tinvale loads (app/tinvale_window.cpp).
extern "C" const PlatformWindowBackend* tarvik_sdl_window_backend();
// Virtual-key code of an SDL key symbol, or 0 when the key has none we use.
uint32_t sdl_virtual_key(int32_t sym);

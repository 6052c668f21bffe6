// win32.h -- the Windows backend's side of the platform interface, called by the dispatch in
// platform.cpp: the window of class "TarvikEngine" with its window procedure and message pump,
// the copy of the framebuffer with SetDIBitsToDevice, the tick counter, message boxes.
#pragma once

#include <cstdint>

#include "platform/platform.h"

int win32_init(const PlatformOptions& options);
void win32_shutdown();
// The entry arguments WinMain received: the instance owns the icon resource and the window
// class, the show command goes to ShowWindow.
void win32_set_entry(void* instance, int show_command);
bool win32_window_create(const char* title, int width, int height, PlatformWindowProc proc);
bool win32_peek_message();
int win32_get_message(WindowMessage* out);
void win32_post_quit();
void win32_screen_to_client(int32_t* x, int32_t* y);
void win32_present(const uint32_t* pixels, int width, int height, const void* bitmap_header);
uint32_t win32_ticks();
void win32_sleep(uint32_t ms);
void win32_message_box(const char* title, const char* text);
bool win32_delete_file(const char* path);
bool win32_replace_file(const char* from, const char* to);
// The DirectSound device behind the platform_audio_ operations (win32_audio.cpp).
const PlatformAudioDevice* win32_audio_device();

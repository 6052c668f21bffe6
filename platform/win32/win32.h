// win32.h -- the Windows window backend, handed over by WinMain with platform_use_window: the
// window of class "TarvikEngine" with the engine's window procedure called by the system, the
// PeekMessage pump, the copy of the framebuffer with SetDIBitsToDevice, the tick counter, message
// boxes, and the DirectSound device behind the platform_audio_ operations.
#pragma once

#include "platform/platform.h"

// The entry arguments WinMain received: the instance owns the icon resource and the window
// class, the show command goes to ShowWindow.
void win32_set_entry(void* instance, int show_command);
// The Windows window backend, for platform_use_window.
const PlatformWindowBackend* win32_window_backend();
// The DirectSound device, a native looping buffer (win32_audio.cpp); win32's init hands it to
// platform_audio_use.
const PlatformAudioDevice* win32_audio_device();

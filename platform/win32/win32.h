// win32.h -- the Windows backend, linked into the album program and handed over by its entry:
// the window of class "TarvikEngine" with the engine's window procedure called by the system,
// the copy of the framebuffer with SetDIBitsToDevice, the tick counter, message boxes, and the
// DirectSound device.
#pragma once

#include "platform/platform.h"

// The backend, for platform_use_backend.
const PlatformBackend* win32_backend();
// The entry arguments WinMain received: the instance owns the icon resource and the window
// class, the show command goes to ShowWindow.
void win32_set_entry(void* instance, int show_command);

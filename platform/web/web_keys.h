// web_keys.h -- the browser's key names (KeyboardEvent.code, the physical key) turned into the
// virtual-key codes that the window procedure's key table reads, as the desktop backend does
// for its key symbols. Plain C++: the native tests check it against the desktop's table.
#pragma once

#include <cstdint>

// Virtual-key code of a KeyboardEvent.code name, or 0 when the key has none we use.
uint32_t web_virtual_key(const char* code);

// mpris.h -- the desktop's media controls on Linux: the album as the MPRIS player
// org.mpris.MediaPlayer2.tinvale on the session bus (through sd-bus). The window backend opens
// it with its window, runs its messages in its own pump and hands it the album's state; the
// listener's commands reach the album through platform_media_push.
#pragma once

#include "platform/platform.h"

// What the bus may ask of the window itself.
struct MprisWindow {
    void (*raise)() = nullptr;  // bring the window to the front
    void (*quit)() = nullptr;   // close it, as its close box does
};

// Registers the player. False, silently, when there is no session bus or the build has no
// D-Bus library: the album plays without.
bool mpris_open(const MprisWindow& window);
// Answers the calls waiting on the bus; never blocks.
void mpris_poll();
// The album's new state: the properties change and the desktop is told.
void mpris_update(const PlatformMediaState& state);
void mpris_close();

// sound.cpp -- placeholder audio output (silent) until the render thread lands.
#include "music/sound.h"
SoundControl g_sound_control;
bool g_sound_muted = false;
void sound_open() {}
void sound_resume() {}
void sound_pause() {}
void sound_close() {}
int sound_render_block(SoundControl*, int16_t*, uint32_t) { return 0; }

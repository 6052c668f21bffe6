// web_audio.cpp -- the audio device of the web backend (pending the looping buffer's seam).
#include "platform/platform.h"

int platform_audio_create() { return 1; }
int platform_audio_create_buffer(uint32_t) { return 1; }
int platform_audio_create_event(int) { return 1; }
int platform_audio_set_notifications(uint32_t, uint32_t) { return 1; }
void platform_audio_play() {}
int platform_audio_wait() { return -1; }
uint8_t* platform_audio_lock(uint32_t, uint32_t, uint32_t* locked) { *locked = 0; return nullptr; }
void platform_audio_unlock(uint32_t, uint32_t) {}
void platform_audio_refill_now() {}
void platform_audio_wake_end() {}
void platform_audio_release() {}
extern "C" const int16_t* web_audio_pull(int) { return nullptr; }

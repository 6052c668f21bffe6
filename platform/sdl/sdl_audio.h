// sdl_audio.h -- the SDL audio device behind the platform_audio_ operations in a windowed run.
#pragma once

#include <cstdint>

int sdl_audio_create();
int sdl_audio_create_buffer(uint32_t bytes);
int sdl_audio_create_event(int index);
int sdl_audio_set_notifications(uint32_t offset0, uint32_t offset1);
void sdl_audio_play();
int sdl_audio_wait();
uint8_t* sdl_audio_lock(uint32_t offset, uint32_t bytes, uint32_t* locked);
void sdl_audio_unlock(uint32_t offset, uint32_t locked);
void sdl_audio_wake_end();
void sdl_audio_release();

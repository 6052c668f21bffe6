// headless_audio.cpp -- placeholder virtual audio device: refuses to open until it lands.
#include "platform/headless/headless_internal.h"
void headless_audio_advance(uint32_t) {}
void headless_audio_set_wav(const std::string&) {}
void headless_audio_finish() {}

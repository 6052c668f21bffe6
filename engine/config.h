// config.h -- config.ini: four numeric keys (width, height, flip, buffer); -1 when absent.
#pragma once

#include <cstdint>

enum { CONFIG_WIDTH = 0, CONFIG_HEIGHT = 1, CONFIG_FLIP = 2, CONFIG_BUFFER = 3 };

extern int32_t g_config_values[4];

void config_load(const char* path);
int32_t config_get(int index);

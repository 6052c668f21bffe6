// module.h -- module files: the marker, the 1084-byte header, patterns and raw or Vorbis sample
// blocks, loaded into the static storage of the one loaded module.
#pragma once

#include <cstdint>
#include <cstdio>

// Returns 1 when the file was opened and loaded, 0 when it cannot be opened or holds no marker.
int module_load_file(const char* path);
int module_load(FILE* file);
void module_setup_channels();

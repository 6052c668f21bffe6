// data_file.h -- the data files the album reads (pictures, texts, modules, config.ini, the list
// files), opened only when they are regular files; a directory, FIFO or device is treated as a
// missing file, with a log line, and is never waited on.
#pragma once

#include <cstdio>

// The file opened "rb", or null when it is missing or not a regular file.
std::FILE* data_file_open(const char* path);

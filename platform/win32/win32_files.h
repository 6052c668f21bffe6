// win32_files.h -- the file services of the Windows build, called by platform.cpp for every
// backend (tarvik.exe included): deleting a file and replacing one by another.
#pragma once

bool win32_delete_file(const char* path);
bool win32_replace_file(const char* from, const char* to);

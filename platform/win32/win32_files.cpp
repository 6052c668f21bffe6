// win32_files.cpp -- DeleteFile for the files the engine removes, and a rename that replaces an
// existing file (MoveFileEx; the C library's rename refuses an existing target on Windows).
#include "platform/win32/win32_files.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

bool win32_delete_file(const char* path) { return path && DeleteFileA(path) != 0; }

bool win32_replace_file(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

// os_win32.cpp -- the signals and file operations on Windows: SIGTERM and SIGINT (Ctrl+C in a
// console), DeleteFile, and a rename that replaces an existing file (MoveFileEx; the C library's
// rename refuses an existing target there).
#include <signal.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/os.h"  // and platform.h's file operations: its window codes clash with windows.h

namespace {

constexpr int k_end_signals[] = {SIGTERM, SIGINT};

}  // namespace

// Windows resets a handler to the default before it runs it: a second signal of the same kind
// ends the process at once.
void os_catch_signals(void (*handler)(int)) {
    for (int number : k_end_signals) signal(number, handler);
}

void os_release_signals() {
    for (int number : k_end_signals) signal(number, SIG_DFL);
}

bool platform_delete_file(const char* path) { return path && DeleteFileA(path) != 0; }

bool platform_replace_file(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

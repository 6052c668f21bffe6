// os_win32.cpp -- the signals and file operations on Windows: SIGTERM and SIGINT (Ctrl+C in a
// console), DeleteFile, a rename that replaces an existing file (MoveFileEx; the C library's
// rename refuses an existing target there), files opened as bytes (no terminals, FIFOs,
// inheritance on exec or symlinks to guard against), and files told apart by the system's
// identities (there are no inode numbers: st_ino is 0).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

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

int os_open_device(const char* path) { return ::open(path, O_WRONLY | O_BINARY); }

int os_create_new(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666); }

int os_open_read(const char* path) { return ::open(path, O_RDONLY | O_BINARY); }

bool os_same_file(const char* a, const char* b, const struct stat&, const struct stat&) {
    std::error_code e;
    return std::filesystem::equivalent(a, b, e) && !e;
}

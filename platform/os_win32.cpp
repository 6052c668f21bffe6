// os_win32.cpp -- the signals and file operations on Windows: SIGTERM and SIGINT (Ctrl+C in a
// console), DeleteFile, a rename that replaces an existing file (MoveFileEx; the C library's
// rename refuses an existing target there), files opened as bytes (no terminals, FIFOs,
// inheritance on exec or symlinks to guard against), inputs read relative to a folder named as
// a prefix, and files told apart by the system's identities (there are no inode numbers).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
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

const char* os_path_separators() { return "/\\"; }

namespace {

std::string g_read_dir;  // the folder relative input paths are read from; "" = the working directory, else ends with '/'

std::string read_path(const char* path) {
    const bool absolute = path[0] == '/' || path[0] == '\\' || (path[0] != 0 && path[1] == ':');
    return g_read_dir.empty() || absolute ? std::string(path) : g_read_dir + path;
}

}  // namespace

bool os_read_dir_set(const char* dir) {
    g_read_dir.clear();
    if (dir == nullptr || *dir == 0) return true;
    struct stat st;
    if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    g_read_dir = dir;
    if (g_read_dir.back() != '/' && g_read_dir.back() != '\\') g_read_dir += '/';
    return true;
}

int os_stat_read(const char* path, struct stat* st) { return ::stat(read_path(path).c_str(), st); }

int os_open_read(const char* path) { return ::open(read_path(path).c_str(), O_RDONLY | O_BINARY); }

int os_open_append(const char* path) { return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_BINARY, 0666); }

bool os_removable(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool os_same_file(const char* a, const char* b, const struct stat&, const struct stat&) {
    std::error_code e;
    return std::filesystem::equivalent(a, b, e) && !e;
}

long long os_lock_take(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EACCES;
        return -1;
    }
    OVERLAPPED at = {};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        errno = error == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : EACCES;
        return -1;
    }
    return static_cast<long long>(reinterpret_cast<intptr_t>(h));
}

void os_lock_release(long long handle, const char* path) {
    if (handle < 0) return;
    DeleteFileA(path);
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)));
}

long long os_process_id() { return static_cast<long long>(GetCurrentProcessId()); }

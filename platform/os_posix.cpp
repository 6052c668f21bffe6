// os_posix.cpp -- the signals and file operations on Linux and in the browser: SIGTERM, SIGINT
// and SIGHUP caught once each, the C library's remove and rename, files opened without waiting
// on a FIFO and never inherited by a program started from here, and files told apart by inode.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/os.h"
#include "platform/platform.h"

namespace {

constexpr int k_end_signals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

// Each handler is used once (SA_RESETHAND): a second signal of the same kind ends the process.
void os_catch_signals(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : k_end_signals) sigaction(number, &action, nullptr);
}

void os_release_signals() {
    for (int number : k_end_signals) signal(number, SIG_DFL);
}

bool platform_delete_file(const char* path) { return path && std::remove(path) == 0; }

bool platform_replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

namespace {

// Reads and writes on the descriptor block again once it is open.
int os_blocking(int fd) {
    if (fd >= 0) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

}  // namespace

int os_open_device(const char* path) {
    return os_blocking(::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

int os_create_new(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); }

int os_open_read(const char* path) { return os_blocking(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)); }

bool os_same_file(const char*, const char*, const struct stat& sa, const struct stat& sb) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

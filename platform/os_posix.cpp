// os_posix.cpp -- the signals and file operations on Linux and in the browser: SIGTERM, SIGINT
// and SIGHUP caught once each (SIGPIPE ignored), the C library's remove and rename, files opened
// without waiting on a FIFO and never inherited by a program started from here, inputs read
// relative to a folder held open, and files told apart by inode.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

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
    // A reader that goes away makes the write fail (EPIPE), reported with the output's name.
    signal(SIGPIPE, SIG_IGN);
}

void os_release_signals() {
    for (int number : k_end_signals) signal(number, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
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

const char* os_path_separators() { return "/"; }

namespace {

int g_read_dir_fd = -1;  // the folder relative input paths are read from; -1 = the working directory

int read_dir_fd() { return g_read_dir_fd >= 0 ? g_read_dir_fd : AT_FDCWD; }

}  // namespace

// One component at a time, so that no single call names more than one folder: the folder can
// lie deeper than PATH_MAX.
bool os_read_dir_set(const char* dir) {
    if (g_read_dir_fd >= 0) ::close(g_read_dir_fd);
    g_read_dir_fd = -1;
    if (dir == nullptr) return true;
    int fd = ::open(*dir == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char* p = dir; fd >= 0 && *p != 0;) {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end != 0 && *end != '/') ++end;
        if (end == p) break;
        const int next = ::openat(fd, std::string(p, end).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        errno = error;
        fd = next;
        p = end;
    }
    if (fd < 0) return false;
    g_read_dir_fd = fd;
    return true;
}

int os_stat_read(const char* path, struct stat* st) { return ::fstatat(read_dir_fd(), path, st, 0); }

int os_open_read(const char* path) {
    return os_blocking(::openat(read_dir_fd(), path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

int os_open_append(const char* path) {
    return os_blocking(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0666));
}

bool os_removable(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

bool os_same_file(const char*, const char*, const struct stat& sa, const struct stat& sb) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

long long os_lock_take(const char* path) {
    // The owner before may remove the file between its open here and the lock: the lock counts
    // only when the file locked is still the one under the name.
    for (int tries = 0; tries < 8; ++tries) {
        const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        struct stat held, named;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            errno = EINVAL;
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            errno = error == EAGAIN ? EWOULDBLOCK : error;
            return -1;
        }
        if (lstat(path, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return fd;
        close(fd);
    }
    errno = EWOULDBLOCK;
    return -1;
}

void os_lock_release(long long handle, const char* path) {
    if (handle < 0) return;
    unlink(path);
    close(int(handle));
}

long long os_process_id() { return getpid(); }

// files.cpp -- the WAV encoder, outputs written through an exclusive temporary, and
// inputs opened only when they are regular files, relative to a folder that can be set.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/platform.h"

#ifdef _WIN32
// No terminals, FIFOs, descriptor inheritance on exec or symlinks to guard against there; files
// are opened as bytes (no line-end translation).
constexpr int k_open_flags = O_BINARY;
#define O_NONBLOCK 0
#define O_NOCTTY 0
#define O_CLOEXEC 0
#define O_NOFOLLOW 0
#else
constexpr int k_open_flags = 0;
#endif

namespace {

void put_le(uint8_t* p, uint32_t v, int count) {
    for (int k = 0; k < count; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Temporaries are numbered per process; with the process id that makes a name no other run
// uses, and O_EXCL turns any file already there (a leftover, a planted symlink) into a retry.
std::atomic<uint32_t> g_temp_counter{0};
constexpr int k_temp_attempts = 100;
#ifdef _WIN32
constexpr const char* k_separators = "/\\";
#else
constexpr const char* k_separators = "/";
#endif
constexpr size_t k_name_max = 255;  // bytes of one name in a folder, on Linux and Windows alike

void file_out_fail(FileOut* out, int error) {
    if (out->error == 0) out->error = error != 0 ? error : EIO;
}

// The folder relative input paths are read from (file_read_dir_set): a descriptor where the
// system opens files relative to one, else a path prefix.
#ifdef _WIN32
std::string g_read_dir;  // "" = the working directory, else ends with '/'

std::string read_path(const char* path) {
    const bool absolute = path[0] == '/' || path[0] == '\\' || (path[0] != 0 && path[1] == ':');
    return g_read_dir.empty() || absolute ? std::string(path) : g_read_dir + path;
}
#else
int g_read_dir_fd = -1;  // -1 = the working directory

int read_dir_fd() { return g_read_dir_fd >= 0 ? g_read_dir_fd : AT_FDCWD; }
#endif

}  // namespace

#ifdef _WIN32
bool file_read_dir_set(const char* dir) {
    g_read_dir.clear();
    if (dir == nullptr || *dir == 0) return true;
    if (file_kind(dir) != FileKind::Directory) {
        errno = ENOTDIR;
        return false;
    }
    g_read_dir = dir;
    if (g_read_dir.back() != '/' && g_read_dir.back() != '\\') g_read_dir += '/';
    return true;
}
#else
// One component at a time, so that no single call names more than one folder: the folder can
// lie deeper than PATH_MAX.
bool file_read_dir_set(const char* dir) {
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
#endif

void wav_header(uint8_t header[WAV_HEADER_BYTES], uint64_t data_bytes) {
    const uint32_t data = data_bytes < WAV_DATA_MAX ? static_cast<uint32_t>(data_bytes) : WAV_DATA_MAX;
    uint8_t* h = header;
    std::memcpy(h, "RIFF", 4);
    put_le(h + 4, 36 + data, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);          // format chunk size
    put_le(h + 20, 1, 2);           // PCM
    put_le(h + 22, 2, 2);           // stereo
    put_le(h + 24, 44100, 4);
    put_le(h + 28, 44100 * 4, 4);   // bytes per second
    put_le(h + 32, 4, 2);           // bytes per frame
    put_le(h + 34, 16, 2);          // bits per sample
    std::memcpy(h + 36, "data", 4);
    put_le(h + 40, data, 4);
}

bool file_out_open(FileOut* out, const std::string& path) {
    *out = FileOut{};
    out->path = path;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            out->error = EISDIR;
            return false;
        }
        // A device, FIFO or socket: written in place. The open does not wait: a FIFO without a
        // reader fails at once (ENXIO); the writes then block as usual.
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | k_open_flags);
#ifndef _WIN32
        if (fd >= 0) {
            int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
#endif
        if (fd < 0 || (out->file = ::fdopen(fd, "wb")) == nullptr) {
            out->error = errno;
            if (fd >= 0) ::close(fd);
            return false;
        }
        out->seekable = false;
        return true;
    }
    // Beside the target, so that the rename stays on one file system. O_EXCL with O_CREAT never
    // follows a symlink: a name that exists in any form is skipped.
    const long pid = static_cast<long>(::getpid());
    const size_t slash = path.find_last_of(k_separators);
    const size_t base_at = slash == std::string::npos ? 0 : slash + 1;
    for (int attempt = 0; attempt < k_temp_attempts; ++attempt) {
        const std::string suffix = ".part-" + std::to_string(pid) + "-" + std::to_string(g_temp_counter++);
        // The temporary's name stays within the longest name a folder takes: a long target's
        // name is shortened before the suffix (the rename gives it its whole name).
        std::string temp = path + suffix;
        if (path.size() - base_at + suffix.size() > k_name_max)
            temp = path.substr(0, base_at + (k_name_max - suffix.size())) + suffix;
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | k_open_flags, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            out->error = errno;
            return false;
        }
        out->file = ::fdopen(fd, "wb");
        if (out->file == nullptr) {
            out->error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        out->temp_path = temp;
        out->seekable = true;
        return true;
    }
    out->error = EEXIST;
    return false;
}

bool file_out_finish(FileOut* out) {
    if (out->file == nullptr) {
        file_out_fail(out, EBADF);
        return false;
    }
    if (std::ferror(out->file)) file_out_fail(out, EIO);
    errno = 0;
    if (std::fflush(out->file) != 0) file_out_fail(out, errno);
    errno = 0;
    if (std::fclose(out->file) != 0) file_out_fail(out, errno);
    out->file = nullptr;
    if (!out->temp_path.empty()) {
        errno = 0;
        if (out->error == 0 && !platform_replace_file(out->temp_path.c_str(), out->path.c_str()))
            file_out_fail(out, errno ? errno : EIO);
        if (out->error != 0) ::unlink(out->temp_path.c_str());
        out->temp_path.clear();
    }
    return out->error == 0;
}

void file_out_abandon(FileOut* out) {
    if (out->file != nullptr) std::fclose(out->file);
    out->file = nullptr;
    if (!out->temp_path.empty()) ::unlink(out->temp_path.c_str());
    out->temp_path.clear();
}

bool file_write_whole(const std::string& path, const std::string& bytes, int* error) {
    FileOut out;
    bool ok = file_out_open(&out, path);
    if (ok) {
        errno = 0;
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size())
            file_out_fail(&out, errno);
        ok = file_out_finish(&out);
    }
    if (!ok && error != nullptr) *error = out.error;
    if (!ok) errno = out.error;
    return ok;
}

bool wav_begin(FileOut* out) {
    uint8_t header[WAV_HEADER_BYTES];
    wav_header(header, out->seekable ? 0 : WAV_DATA_MAX);
    errno = 0;
    if (std::fwrite(header, 1, sizeof header, out->file) != sizeof header) file_out_fail(out, errno);
    return out->error == 0;
}

bool wav_finish(FileOut* out, uint64_t data_bytes) {
    if (out->seekable && out->error == 0) {
        uint8_t header[WAV_HEADER_BYTES];
        wav_header(header, data_bytes);
        errno = 0;
        if (std::fseek(out->file, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, out->file) != sizeof header)
            file_out_fail(out, errno);
    }
    return file_out_finish(out);
}

FileKind file_kind(const char* path) {
    struct stat st;
    if (path == nullptr) return FileKind::Missing;
#ifdef _WIN32
    if (::stat(read_path(path).c_str(), &st) != 0) return FileKind::Missing;
#else
    if (::fstatat(read_dir_fd(), path, &st, 0) != 0) return FileKind::Missing;
#endif
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    return FileKind::Other;
}

std::FILE* file_open_regular(const char* path, FileKind* kind) {
    if (kind != nullptr) *kind = FileKind::Missing;
    if (path == nullptr) return nullptr;
#ifdef _WIN32
    // No FIFOs here, and a directory does not open at all: it is asked for first.
    const FileKind before = file_kind(path);
    if (before == FileKind::Directory || before == FileKind::Other) {
        if (kind != nullptr) *kind = before;
        errno = before == FileKind::Directory ? EISDIR : EINVAL;
        return nullptr;
    }
    int fd = ::open(read_path(path).c_str(), O_RDONLY | k_open_flags);
#else
    // Non-blocking, so that a FIFO without a writer does not hold the open.
    int fd = ::openat(read_dir_fd(), path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
    if (fd < 0) return nullptr;
    struct stat st;
    const bool looked = ::fstat(fd, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
        const bool directory = looked && S_ISDIR(st.st_mode);
        if (kind != nullptr) *kind = directory ? FileKind::Directory : FileKind::Other;
        ::close(fd);
        errno = directory ? EISDIR : EINVAL;
        return nullptr;
    }
#ifndef _WIN32
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
#endif
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        ::close(fd);
        return nullptr;
    }
    if (kind != nullptr) *kind = FileKind::Regular;
    return f;
}

std::FILE* file_open_append_regular(const char* path) {
    if (path == nullptr) return nullptr;
    // Non-blocking, so that a FIFO without a reader does not hold the open; never a symlink.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | k_open_flags,
                    0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
#ifndef _WIN32
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
#endif
    std::FILE* f = ::fdopen(fd, "ab");
    if (f == nullptr) ::close(fd);
    return f;
}

bool file_remove_regular(const char* path) {
    if (path == nullptr) return false;
#ifdef _WIN32
    if (file_kind(path) != FileKind::Regular) return false;
#else
    struct stat st;
    if (::lstat(path, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return false;
#endif
    return std::remove(path) == 0;
}

const char* file_open_error(FileKind kind) {
    if (kind == FileKind::Directory) return "is a directory";
    if (kind == FileKind::Other) return "not a regular file";
    return std::strerror(errno);
}

bool file_same(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const bool has_a = ::stat(a.c_str(), &sa) == 0;
    const bool has_b = ::stat(b.c_str(), &sb) == 0;
#ifdef _WIN32
    // No inode numbers there (st_ino is 0): the system compares the two files' identities.
    if (has_a && has_b) {
        std::error_code e;
        return std::filesystem::equivalent(a, b, e) && !e;
    }
#else
    if (has_a && has_b) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
    if (has_a || has_b) return false;
    std::error_code ea, eb;
    const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
    const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
    return !ea && !eb && pa == pb;
}

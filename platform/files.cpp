// files.cpp -- the WAV encoder, outputs written through an exclusive temporary, and
// inputs opened only when they are regular files, relative to a folder that can be set.
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/os.h"
#include "platform/platform.h"

namespace {

void put_le(uint8_t* p, uint32_t v, int count) {
    for (int k = 0; k < count; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Temporaries are numbered per process; with the process id that makes a name no other run
// uses, and O_EXCL turns any file already there (a leftover, a planted symlink) into a retry.
std::atomic<uint32_t> g_temp_counter{0};
constexpr int k_temp_attempts = 100;
constexpr size_t k_name_max = 255;  // bytes of one name in a folder, on Linux and Windows alike

void file_out_fail(FileOut* out, int error) {
    if (out->error == 0) out->error = error != 0 ? error : EIO;
}

}  // namespace

bool file_read_dir_set(const char* dir) { return os_read_dir_set(dir); }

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
        int fd = os_open_device(path.c_str());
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
    const size_t slash = path.find_last_of(os_path_separators());
    const size_t base_at = slash == std::string::npos ? 0 : slash + 1;
    for (int attempt = 0; attempt < k_temp_attempts; ++attempt) {
        const std::string suffix = ".part-" + std::to_string(pid) + "-" + std::to_string(g_temp_counter++);
        // The temporary's name stays within the longest name a folder takes: a long target's
        // name is shortened before the suffix (the rename gives it its whole name).
        std::string temp = path + suffix;
        if (path.size() - base_at + suffix.size() > k_name_max)
            temp = path.substr(0, base_at + (k_name_max - suffix.size())) + suffix;
        int fd = os_create_new(temp.c_str());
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
    if (os_stat_read(path, &st) != 0) return FileKind::Missing;
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    return FileKind::Other;
}

std::FILE* file_open_regular(const char* path, FileKind* kind) {
    if (kind != nullptr) *kind = FileKind::Missing;
    if (path == nullptr) return nullptr;
    // A directory or FIFO is not opened at all (where a directory cannot be opened, this is what
    // tells it apart); the look after the open catches a file replaced in between.
    const FileKind before = file_kind(path);
    if (before == FileKind::Directory || before == FileKind::Other) {
        if (kind != nullptr) *kind = before;
        errno = before == FileKind::Directory ? EISDIR : EINVAL;
        return nullptr;
    }
    int fd = os_open_read(path);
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
    int fd = os_open_append(path);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "ab");
    if (f == nullptr) ::close(fd);
    return f;
}

bool file_remove_regular(const char* path) {
    if (path == nullptr || !os_removable(path)) return false;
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
    if (has_a && has_b) return os_same_file(a.c_str(), b.c_str(), sa, sb);
    if (has_a || has_b) return false;
    std::error_code ea, eb;
    const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
    const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
    return !ea && !eb && pa == pb;
}

FileLockResult file_lock_take(FileLock* lock, const std::string& path) {
    file_lock_release(lock);
    const long long handle = os_lock_take(path.c_str());
    if (handle < 0) return errno == EWOULDBLOCK ? FileLockResult::HeldElsewhere : FileLockResult::Unavailable;
    lock->handle = handle;
    lock->path = path;
    return FileLockResult::Taken;
}

void file_lock_release(FileLock* lock) {
    if (lock->handle < 0) return;
    os_lock_release(lock->handle, lock->path.c_str());
    lock->handle = -1;
    lock->path.clear();
}

long long file_process_id() { return os_process_id(); }

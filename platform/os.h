// os.h -- what the platform's portable files ask of the operating system beyond the backend: the
// signals that end the run and the ways of opening a file. The build picks the file that
// implements it (os_posix.cpp or os_win32.cpp), together with the file operations of platform.h.
#pragma once

struct stat;

// Catches the signals that end the run, each once: the handler receives its number, and a second
// signal of the same kind ends the process at once. Where there are pipes, SIGPIPE is ignored.
void os_catch_signals(void (*handler)(int));
// Gives the signals back to their defaults.
void os_release_signals();

// Opens an existing device, FIFO or socket for writing (binary) without waiting for a reader: a
// FIFO without one fails at once (ENXIO); the writes then block as usual. -1 with errno.
int os_open_device(const char* path);
// Creates `path` for writing (binary), only when no file of that name exists in any form (never
// through a symlink): -1 with errno, EEXIST when the name is taken.
int os_create_new(const char* path);
// The characters that separate a path's folders.
const char* os_path_separators();
// The folder that os_stat_read and os_open_read take relative paths from (absolute ones are
// taken as given); null: the working directory. False with errno, and the working directory in
// force, when `dir` is no folder that can be opened.
bool os_read_dir_set(const char* dir);
// stat() of `path`, relative to that folder: 0, or -1 with errno.
int os_stat_read(const char* path, struct stat* st);
// Opens `path` for reading (binary), relative to that folder, without waiting on a FIFO; reads
// then block as usual. -1 with errno.
int os_open_read(const char* path);
// Opens `path` for appending (binary), creating it when nothing is there; never through a
// symlink, and without waiting on a FIFO. -1 with errno.
int os_open_append(const char* path);
// True when `path` may be deleted as a regular file: a regular file (where there are symlinks,
// also a symlink, which goes itself).
bool os_removable(const char* path);
// True when the two existing files `a` and `b` (looked at into sa and sb) are one file.
bool os_same_file(const char* a, const char* b, const struct stat& sa, const struct stat& sb);
// Takes the system's exclusive lock of the file `path`, created when missing (never through a
// symlink), without waiting: held until os_lock_release or the end of the process. A handle >= 0,
// or -1 with errno (EWOULDBLOCK when another process holds it).
long long os_lock_take(const char* path);
// Removes the file `path` and gives the lock back.
void os_lock_release(long long handle, const char* path);
// The number of this process.
long long os_process_id();

// os.h -- what the platform's portable files ask of the operating system beyond the backend: the
// signals that end the run and the ways of opening a file. The build picks the file that
// implements it (os_posix.cpp or os_win32.cpp), together with the file operations of platform.h.
#pragma once

struct stat;

// Catches the signals that end the run, each once: the handler receives its number, and a second
// signal of the same kind ends the process at once.
void os_catch_signals(void (*handler)(int));
// Gives the signals back to their defaults.
void os_release_signals();

// Opens an existing device, FIFO or socket for writing (binary) without waiting for a reader: a
// FIFO without one fails at once (ENXIO); the writes then block as usual. -1 with errno.
int os_open_device(const char* path);
// Creates `path` for writing (binary), only when no file of that name exists in any form (never
// through a symlink): -1 with errno, EEXIST when the name is taken.
int os_create_new(const char* path);
// Opens `path` for reading (binary) without waiting on a FIFO; reads then block as usual. -1 with
// errno.
int os_open_read(const char* path);
// True when the two existing files `a` and `b` (looked at into sa and sb) are one file.
bool os_same_file(const char* a, const char* b, const struct stat& sa, const struct stat& sb);

// os.h -- what platform.cpp asks of the operating system beyond the backend: catching the signals
// that end the run. The build picks the file that implements it (os_posix.cpp or os_win32.cpp),
// together with the file operations of platform.h.
#pragma once

// Catches the signals that end the run, each once: the handler receives its number, and a second
// signal of the same kind ends the process at once.
void os_catch_signals(void (*handler)(int));
// Gives the signals back to their defaults.
void os_release_signals();

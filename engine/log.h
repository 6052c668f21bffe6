// log.h -- the engine's numbered log: log.txt in the engine's state folder (engine/state_dir.h,
// the working directory by default), one line per call, each line also written to standard
// output without its number (unless the echo is turned off).
#pragma once

#include <cstdint>

extern int32_t g_log_counter;  // number printed in front of the next line; never reset

// Each line also goes to standard output: on by default; a program that keeps its terminal for
// the listener turns it off (the file still receives every line).
void log_echo(bool on);
void log_reset();                                 // deletes log.txt
void log_line(const char* text);                  // a null text does nothing at all
void log_line_int(const char* text, int32_t n);   // text followed by n in decimal
// The program's opening lines (after log_reset) and closing lines, for every entry (desktop, web).
void log_start_banner();
void log_closing_banner();

// tarvik_commands.h -- the subcommands of the tarvik tool; each takes the arguments after its
// name (argv[0] is the subcommand) and returns the exit status.
#pragma once

#include <string>
#include <vector>

constexpr int TARVIK_EXIT_USAGE = 2;  // bad arguments, or an input that cannot be opened

// A JSON string literal of s: the quote, the backslash and every control character escaped.
std::string json_string(const std::string& s);

int tarvik_check(int argc, char** argv);    // check DIR [--json]
int tarvik_new(int argc, char** argv);      // new SRC -o ALBUM [--font-dir DIR]
// The check of an album folder without its report: the warnings and errors as "FILE: LEVEL:
// MESSAGE" lines; returns 0, 1 with warnings only, 2 with errors.
int tarvik_check_album(const std::string& dir, std::vector<std::string>* problems);
int tarvik_convert(int argc, char** argv);  // convert IN -o OUT.mdsq [...]
struct ExtendedModule;
// The length in seconds of an extended module's song as the album plays it; -1 when it plays on
// for more than an hour.
double extended_length_seconds(const ExtendedModule& module);
int tarvik_decode(int argc, char** argv);  // decode IN -o OUT [--grey]
int tarvik_publish(int argc, char** argv);  // publish ALBUM --web DIR | --windows FILE.zip
int tarvik_info(int argc, char** argv);    // info FILE [--json]
int tarvik_render(int argc, char** argv);  // render FILE -o OUT.wav|OUT.raw [...]

// state_dir.h -- the folder of the files the engine writes (log.txt and the memory list files
// mem_dynamic and mem_storage): a setting of the engine, the working directory by default.
#pragma once

#include <string>

// Sets the folder for the engine's written files. Null or "" before any call: the working
// directory. A null pointer: write no log file and no list files at all (a tool that must
// change no file); the log lines still go to standard output. Set at start-up, before the
// render thread runs: the setting is read without a lock.
void engine_state_dir_set(const char* dir);
// The path of the file `name` in that folder ("name" itself for the working directory), or an
// empty string when the engine writes no files.
std::string engine_state_path(const char* name);
// A mark of this run's own files beside another run's in the same folder: "-TAG" goes into every
// name before its extension (log-TAG.txt, mem_dynamic-TAG). "" for none, as after
// engine_state_dir_set.
void engine_state_tag_set(const std::string& tag);

// data_file.cpp -- opening the album's data files: regular files only.
#include "engine/data_file.h"

#include <string>

#include "engine/log.h"
#include "platform/files.h"

std::FILE* data_file_open(const char* path) {
    FileKind kind = FileKind::Missing;
    std::FILE* f = file_open_regular(path, &kind);
    if (f == nullptr && kind != FileKind::Missing) log_line(("NOT A FILE: " + std::string(path)).c_str());
    return f;
}

// main.cpp -- make-icon FILE: writes the program's icon (platform/icon.cpp) as a Windows icon
// file; make-icon --png SIZE FILE writes it as a PNG of SIZE x SIZE pixels (the installed icons).
// The Windows build's resource platform/win32/tinvale.ico is the first: after a change to the
// icon's pixels, run make-icon platform/win32/tinvale.ico (the tests compare the two).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/icon.h"

namespace {

int usage() {
    std::fputs("usage: make-icon FILE\n       make-icon --png SIZE FILE   (SIZE from 1 to 1024)\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bytes;
    const char* path = nullptr;
    if (argc == 2 && argv[1][0] != '-') {
        bytes = icon_ico();
        path = argv[1];
    } else if (argc == 4 && std::strcmp(argv[1], "--png") == 0 && argv[3][0] != '-') {
        char* end = nullptr;
        const long size = std::strtol(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || size < 1 || size > 1024) return usage();
        bytes = icon_png(static_cast<int>(size));
        path = argv[3];
    } else {
        return usage();
    }
    int error = 0;
    if (!file_write_whole(path, bytes, &error)) {
        std::fprintf(stderr, "make-icon: cannot write %s: %s\n", path, std::strerror(error));
        return 1;
    }
    return 0;
}

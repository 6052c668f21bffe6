// main.cpp -- make-icon FILE: writes the program's icon (platform/icon.cpp) as a Windows icon
// file. The Windows build's resource platform/win32/tinvale.ico is this file; after a change to
// the icon's pixels, run make-icon platform/win32/tinvale.ico (the tests compare the two).
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/icon.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: make-icon FILE\n", stderr);
        return 2;
    }
    int error = 0;
    if (!file_write_whole(argv[1], icon_ico(), &error)) {
        std::fprintf(stderr, "make-icon: cannot write %s: %s\n", argv[1], std::strerror(error));
        return 1;
    }
    return 0;
}

// tinvale_win32.cpp -- the album program's Windows entry: WinMain keeps the instance and the show
// command for the window and runs the program with the command line parsed into arguments by the
// C run time, the same options as on Linux. The window backend the program asks for when it
// opens a window is the win32 one, linked into the program.
#include "platform/win32/win32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/tinvale_window.h"

int tinvale_main(int argc, char** argv);  // the program, app/tinvale.cpp

namespace {

// A windowed program started from a console has no standard output of its own: when none was
// handed to it, write to the console it was started from, if any (--help, --version, the log).
void win32_attach_console() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

const PlatformBackend* tinvale_window_load(std::string*) { return win32_backend(); }

std::string tinvale_program_folder() {
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) return std::string();
    const std::string path(self, n);
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show_command) {
    win32_set_entry(instance, show_command);
    win32_attach_console();
    return tinvale_main(__argc, __argv);
}

// os_posix.cpp -- the signals and file operations on Linux and in the browser: SIGTERM, SIGINT
// and SIGHUP caught once each, and the C library's remove and rename.
#include <signal.h>

#include <cstdio>

#include "platform/os.h"
#include "platform/platform.h"

namespace {

constexpr int k_end_signals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

// Each handler is used once (SA_RESETHAND): a second signal of the same kind ends the process.
void os_catch_signals(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : k_end_signals) sigaction(number, &action, nullptr);
}

void os_release_signals() {
    for (int number : k_end_signals) signal(number, SIG_DFL);
}

bool platform_delete_file(const char* path) { return path && std::remove(path) == 0; }

bool platform_replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

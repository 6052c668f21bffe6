// log.cpp -- the numbered log: every line is appended to log.txt (counter, ": ", text) and
// mirrored to standard output without its number. The file is never held open between lines.
#include "engine/log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/state_dir.h"
#include "engine/version.h"
#include "platform/files.h"
#include "platform/platform.h"

int32_t g_log_counter = 0;

namespace {

bool g_log_echo = true;  // each line mirrored to standard output

const char k_log_name[] = "log.txt";  // in the engine's state folder

// Writes one line; with_number appends n in decimal after the text. The text is written as
// bytes and never used as a format.
void log_write(const char* text, bool with_number, int32_t n) {
    if (!text) return;
    char number[16] = "";
    if (with_number) std::snprintf(number, sizeof number, "%d", static_cast<int>(n));
    char counter[16];
    std::snprintf(counter, sizeof counter, "%d", static_cast<int>(g_log_counter));

    size_t text_len = std::strlen(text);
    // Only a regular file (or none yet): a FIFO or device under the name is left alone.
    const std::string path = engine_state_path(k_log_name);
    if (FILE* f = path.empty() ? nullptr : file_open_append_regular(path.c_str())) {
        std::fputs(counter, f);
        std::fputs(": ", f);
        std::fwrite(text, 1, text_len, f);
        std::fputs(number, f);
        std::fputc('\n', f);
        std::fclose(f);
    }
    if (g_log_echo) {
        std::fwrite(text, 1, text_len, stdout);
        std::fputs(number, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    ++g_log_counter;
}

}  // namespace

void log_echo(bool on) { g_log_echo = on; }

void log_reset() {
    const std::string path = engine_state_path(k_log_name);
    if (!path.empty()) file_remove_regular(path.c_str());
}

void log_line(const char* text) { log_write(text, false, 0); }

void log_line_int(const char* text, int32_t n) { log_write(text, true, n); }

void log_start_banner() {
    for (const char* line : {"", "", "Tarvik Engine " TARVIK_ENGINE_VERSION, "Sep  3 2006", "", "STARTING...", "", ""})
        log_line(line);
}

void log_closing_banner() {
    for (const char* line : {"", "", "BYE !", "", ""}) log_line(line);
}

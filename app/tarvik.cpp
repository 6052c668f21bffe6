// tarvik.cpp -- the command-line tool for the engine's formats: module info, rendering and
// conversion, picture decoding, and the check of an album directory.
#include <cstdio>
#include <cstring>

#include "app/tarvik_commands.h"
#include "engine/version.h"

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

const char k_usage[] =
    "usage: tarvik COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  info FILE [--json]              show a module: header, order table, samples\n"
    "  render FILE -o OUT.wav|OUT.raw  render a module to 44100 Hz 16-bit stereo\n"
    "         [--block N] [--max-seconds S] [--volume V]\n"
    "  decode IN -o OUT [--grey]       decode a JPEG or BMP picture to PPM, PGM or PNG\n"
    "  convert IN -o OUT.mdsq [...]    turn a classic module into an album module\n"
    "  check DIR [--json]              check an album directory the way the album reads it\n"
    "\n"
    "options:\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Run 'tarvik COMMAND --help' for the options of a command.\n";

struct Command {
    const char* name;
    int (*run)(int, char**);
};

const Command k_commands[] = {
    {"info", tarvik_info},
    {"render", tarvik_render},
    {"decode", tarvik_decode},
    {"convert", tarvik_convert},
    {"check", tarvik_check},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(k_usage, stderr);
        return TARVIK_EXIT_USAGE;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(k_usage, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::puts(TARVIK_VERSION_LINE("tarvik"));
        return 0;
    }
    for (const Command& c : k_commands) {
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "tarvik: unknown command '%s'\n\n%s", argv[1], k_usage);
    return TARVIK_EXIT_USAGE;
}

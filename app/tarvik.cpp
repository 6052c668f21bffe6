// tarvik.cpp -- the command-line tool for the engine's formats: module info, rendering and
// conversion, picture decoding, the check of an album directory and its publishing.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/tarvik_commands.h"
#include "engine/version.h"

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (no overlong form, no surrogate, nothing
// above U+10FFFF), or 0 when the byte there does not start one.
size_t utf8_sequence(const std::string& s, size_t i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[i + k]);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
    }
    return n;
}

}  // namespace

// Control characters are escaped; a byte that is not part of well-formed UTF-8 (a file name
// can hold any bytes) becomes U+FFFD, so that strict parsers read the report.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        const unsigned char u = static_cast<unsigned char>(c);
        const size_t n = utf8_sequence(s, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            ++i;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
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
    "  new SRC -o ALBUM                make an album folder from a folder of songs\n"
    "  publish ALBUM --web DIR | --windows FILE.zip\n"
    "                                  make an album a web app or a Windows zip\n"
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
    {"new", tarvik_new},
    {"publish", tarvik_publish},
};

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
    // An output pipe whose reader went away fails its writes (EPIPE), which each command reports
    // with the output's name and status 1, instead of ending the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
#endif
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

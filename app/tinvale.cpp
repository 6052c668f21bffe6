// tinvale.cpp -- the album program's entry: reads the options, starts the platform, then runs
// the album's three phases between the start and closing banners of the log.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "album/album.h"
#include "app/tinvale_window.h"
#include "engine/log.h"
#include "engine/state_dir.h"
#include "engine/version.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

const char k_usage[] =
    "usage: tinvale [OPTIONS] [DIR]\n"
    "\n"
    "Plays the album in DIR, else (Windows) the one beside the program, else the one in the\n"
    "working directory when its data/ holds an album, else the installed demo album. It reads\n"
    "data/ and config.ini and writes log.txt in its folder; the log goes to the state folder\n"
    "$XDG_STATE_HOME/tinvale (~/.local/state/tinvale) for the installed album and a folder\n"
    "that cannot be written. An album started beside one that runs there logs to log-PID.txt.\n"
    "\n"
    "keys: Space pauses, the media keys play, pause, stop and change the song, the volume\n"
    "keys change the album's volume; 1 to 6 choose a song, Escape ends.\n"
    "\n"
    "options:\n"
    "  -C DIR            change to DIR first (the same as giving DIR)\n"
    "  --scale N         scale the window by the integer N (default: the largest that keeps\n"
    "                    the window within two thirds of the screen's height)\n"
    "  --fullscreen      start fullscreen (Alt+Enter or F11 toggles)\n"
    "  --mute            open no sound device\n"
    "  --verbose         also print the log's lines on standard output\n"
    "  --headless        run without a window on a virtual clock\n"
    "  --seconds S       headless: close the window after S seconds of virtual time\n"
    "  --script FILE     headless: replay the input script FILE\n"
    "  --shot MS:FILE    headless: write the frame shown at MS milliseconds to FILE (PNG);\n"
    "                    may be repeated\n"
    "  --wav FILE        headless: record the sound to FILE (WAV)\n"
    "  --help            show this text\n"
    "  --version         show the version\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "tinvale: %s\n\n%s", message.c_str(), k_usage);
    return 2;
}

bool parse_int(const char* s, long min, long max, long* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno || *end || v < min || v > max) return false;
    *out = v;
    return true;
}

struct Options {
    PlatformOptions platform;
    std::string directory;
    bool mute = false;
    bool verbose = false;
};

// Parses the options; returns -1 to go on, else the exit status (help, version, usage error).
int parse_options(int argc, char** argv, Options* o) {
    bool headless_only = false;
    std::string headless_option;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inline_value = false;
        if (arg.rfind("--", 0) == 0) {
            if (size_t eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.erase(eq);
                inline_value = true;
            }
        }
        auto take_value = [&]() -> bool {
            if (inline_value) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        auto flag_only = [&]() { return !inline_value; };

        if (arg == "--help" || arg == "-h") {
            std::fputs(k_usage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::puts(TARVIK_VERSION_LINE("tinvale"));
            return 0;
        } else if (arg == "-C" || (!arg.empty() && arg[0] != '-')) {
            if (arg == "-C" && !take_value()) return usage_error("-C needs a directory");
            if (arg != "-C") value = arg;
            if (!o->directory.empty()) return usage_error("two album folders given: " + o->directory + " and " + value);
            o->directory = value;
        } else if (arg == "--scale") {
            long n;
            if (!take_value() || !parse_int(value.c_str(), 1, 16, &n))
                return usage_error("--scale needs an integer from 1 to 16");
            o->platform.scale = static_cast<int>(n);
        } else if (arg == "--fullscreen" && flag_only()) {
            o->platform.fullscreen = true;
        } else if (arg == "--mute" && flag_only()) {
            o->mute = true;
        } else if (arg == "--verbose" && flag_only()) {
            o->verbose = true;
        } else if (arg == "--headless" && flag_only()) {
            o->platform.headless = true;
        } else if (arg == "--seconds") {
            char* end = nullptr;
            double s = take_value() ? std::strtod(value.c_str(), &end) : -1;
            if (!end || *end || value.empty() || !(s > 0) || s > 4.0e6)
                return usage_error("--seconds needs a positive number of seconds");
            o->platform.seconds_ms = static_cast<uint32_t>(std::llround(s * 1000.0));
            if (o->platform.seconds_ms == 0) o->platform.seconds_ms = 1;
            headless_only = true, headless_option = arg;
        } else if (arg == "--script") {
            if (!take_value() || value.empty()) return usage_error("--script needs a file");
            o->platform.script_path = value;
            headless_only = true, headless_option = arg;
        } else if (arg == "--shot") {
            size_t colon = take_value() ? value.find(':') : std::string::npos;
            long ms;
            if (colon == std::string::npos || colon + 1 >= value.size() ||
                !parse_int(value.substr(0, colon).c_str(), 0, 0x7FFFFFFF, &ms))
                return usage_error("--shot needs MS:FILE.png (milliseconds, a colon, a file)");
            o->platform.shots.push_back(PlatformShot{static_cast<uint32_t>(ms), value.substr(colon + 1)});
            headless_only = true, headless_option = arg;
        } else if (arg == "--wav") {
            if (!take_value() || value.empty()) return usage_error("--wav needs a file");
            o->platform.wav_path = value;
            headless_only = true, headless_option = arg;
        } else {
            return usage_error("unknown option '" + std::string(argv[i]) + "'");
        }
    }
    if (headless_only && !o->platform.headless) return usage_error(headless_option + " works only with --headless");
    return -1;
}

// Where an album is looked for when no folder is given, in order: on Windows the program's own
// folder, then the working directory; elsewhere the working directory, then the installed demo
// album, which `installed` marks: it is never written to.
struct AlbumPlace {
    std::string dir;
    bool installed = false;
};

std::vector<AlbumPlace> album_places() {
    std::vector<AlbumPlace> places{{".", false}};
    const std::string self = tinvale_program_folder();
    if (self.empty()) return places;
#ifdef _WIN32
    // The unpacked zip: the album beside tinvale.exe comes first, wherever it was started from
    // (a shortcut without "Start in", "Open with", a prompt elsewhere).
    places.insert(places.begin(), {self, false});
#else
    // share/tinvale beside the lib/tinvale folder the program lies in (/usr/lib/tinvale/tinvale
    // plays /usr/share/tinvale), wherever the package's tree was put.
    places.push_back({self + "/../../share/tinvale", true});
#endif
    return places;
}

// The listener is told on standard error, and in a box where a window can be shown.
void tell_listener(const PlatformBackend* window, const std::string& text) {
    if (window != nullptr && window->message_box != nullptr)
        window->message_box("Tinvale", text.c_str());  // also on standard error
    else
        std::fprintf(stderr, "tinvale: %s\n", text.c_str());
}

// The folder of the log and the memory lists. An album folder of the user's own that the program
// may write keeps them there, as always; the installed album (whoever runs it, root too) and a
// folder that cannot be written (a read-only medium) send them to the state folder
// $XDG_STATE_HOME/tinvale, ~/.local/state/tinvale by default, made when missing. Sets *dir to ""
// for the album folder or to the state folder; false with *error when neither is there to be
// written.
bool choose_state_dir(bool installed, std::string* dir, std::string* error) {
    dir->clear();
#ifdef _WIN32
    (void)installed, (void)error;
    return true;
#else
    if (!installed && access(".", W_OK) == 0) return true;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {  // a relative XDG_STATE_HOME is to be ignored
        base = xdg;
    } else if (home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.local/state";
    } else {
        *error = "neither XDG_STATE_HOME nor HOME names a folder for the log";
        return false;
    }
    *dir = base + "/tinvale";
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) {
        *error = "the state folder " + *dir + " cannot be made: " + ec.message();
        return false;
    }
    if (access(dir->c_str(), W_OK) != 0) {
        *error = "the state folder " + *dir + " cannot be written: " + std::strerror(errno);
        return false;
    }
    return true;
#endif
}

// True when the output would land in the album's data/ or in any folder below it (reached by
// any spelling or link).
bool inside_data(const std::string& out) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(out).parent_path();
    folder = std::filesystem::weakly_canonical(std::filesystem::absolute(folder.empty() ? "." : folder, ec), ec);
    if (ec) return false;
    for (;; folder = folder.parent_path()) {
        if (file_same(folder.string(), "data")) return true;
        if (folder == folder.parent_path()) return false;
    }
}

// The lock file of the folder that holds the log and the lists: one album at a time owns them.
const char k_lock_name[] = "tinvale.lock";
FileLock g_state_lock;

// Takes the state folder (after album_state_dir) for this album. When another album holds it,
// this one's log and lists get names of its own (log-PID.txt, ...), so that neither removes or
// writes over the other's, and it says so. A folder where no lock can be made (one that cannot
// be written) is used without one.
void take_state_dir(const std::string& state_dir) {
    const std::string lock = engine_state_path(k_lock_name);
    if (lock.empty()) return;  // no state folder: nothing is written, nothing to share
    if (file_lock_take(&g_state_lock, lock) != FileLockResult::HeldElsewhere) return;
    engine_state_tag_set(std::to_string(file_process_id()));
    std::fprintf(stderr, "tinvale: another album is running with its log in %s; this one's log is %s\n",
                 state_dir.empty() ? "this folder" : state_dir.c_str(), engine_state_path("log.txt").c_str());
}

void release_state_dir() { file_lock_release(&g_state_lock); }

// Refuses, before any work, an output that is a directory, one that is another output, and one
// that is a file the album reads or writes itself: config.ini, and the log, list and lock files
// both in the album folder and where they are written (the state folder, under this run's names
// and the owner's). Run in the album's directory (after -C), once the state folder is taken.
int check_outputs(const PlatformOptions& p, const std::string& state_dir) {
    std::vector<std::string> outputs;
    if (!p.wav_path.empty()) outputs.push_back(p.wav_path);
    for (const PlatformShot& shot : p.shots) outputs.push_back(shot.path);
    std::vector<std::pair<std::string, std::string>> own = {{"config.ini", "config.ini"}};
    for (const char* name : {"log.txt", "mem_dynamic", "mem_storage", k_lock_name}) {
        own.emplace_back(name, name);
        if (!state_dir.empty()) own.emplace_back(state_dir + "/" + name, name);
        const std::string written = engine_state_path(name);
        if (!written.empty()) own.emplace_back(written, written);
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string& out = outputs[i];
        if (file_kind(out.c_str()) == FileKind::Directory) return usage_error(out + ": is a directory");
        for (size_t j = 0; j < i; ++j)
            if (file_same(out, outputs[j])) return usage_error(out + ": named as two outputs");
        if (!p.script_path.empty() && file_same(out, p.script_path)) return usage_error(out + ": is the script");
        for (const auto& [path, name] : own)
            if (file_same(out, path)) return usage_error(out + ": is the album's " + name);
        if (inside_data(out)) return usage_error(out + ": lies in the album's data/");
    }
    return -1;
}

// The file:// URL of a picture of the album (its absolute path, bytes other than letters, digits
// and -._~/ percent-encoded); empty when it is no regular file.
std::string picture_url(const char* path) {
    if (file_kind(path) != FileKind::Regular) return std::string();
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(path, ec).generic_string();
    if (ec) return std::string();
    std::string url = "file://";
#ifdef _WIN32
    url += '/';
#endif
    for (unsigned char c : absolute) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("-._~/:", c)) {
            url += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            url += hex;
        }
    }
    return url;
}

}  // namespace

// The program, entered by main on Linux and by WinMain on Windows. Its window backend comes
// from tinvale_window_load: the SDL module beside the program on Linux, the win32 backend linked
// into the program on Windows (app/tinvale_win32.cpp).
int tinvale_main(int argc, char** argv);

int tinvale_main(int argc, char** argv) {
    Options options;
    if (int status = parse_options(argc, argv, &options); status >= 0) return status;
    log_echo(options.verbose);
    const PlatformBackend* window = nullptr;
    std::string window_error;
    if (!options.platform.headless) window = tinvale_window_load(&window_error);
    // A folder given is played as it is; else the first place that holds an album. Any other
    // data/ (a launcher starts programs in the home folder, where ~/data is common) is not one.
    bool installed = false;
    if (options.directory.empty()) {
        const std::vector<AlbumPlace> places = album_places();
        std::string looked;
        for (const AlbumPlace& place : places) {
            if (album_found(place.dir)) {
                options.directory = place.dir;
                installed = place.installed;
                break;
            }
            std::error_code ec;
            const std::filesystem::path where = std::filesystem::weakly_canonical(place.dir, ec);
            looked += std::string(looked.empty() ? "" : ", ") + (ec ? place.dir : where.string());
        }
        if (options.directory.empty()) {
            tell_listener(window, "no album found: looked for a data/ folder with the album's pictures, song "
                                  "texts or modules in " + looked + "; give the album's folder: tinvale DIR");
            return 1;
        }
    }
    if (options.directory != "." && chdir(options.directory.c_str()) != 0) {
        std::fprintf(stderr, "tinvale: cannot change to %s: %s\n", options.directory.c_str(), std::strerror(errno));
        return 2;
    }
    std::string state_dir, state_error;
    if (!choose_state_dir(installed, &state_dir, &state_error)) {
        // The album plays all the same, without a log or memory list files.
        std::fprintf(stderr, "tinvale: %s%s; playing without a log\n",
                     installed ? "" : "the album folder cannot be written, and ", state_error.c_str());
        album_state_dir(std::string(), false, installed);
    } else {
        album_state_dir(state_dir, true, installed);
    }
    take_state_dir(state_dir);
    // Given back (its file removed) however the program ends, an exit from deep inside included.
    std::atexit(release_state_dir);
    if (int status = check_outputs(options.platform, state_dir); status >= 0) return status;
    album_mute(options.mute);
    album_art_url(picture_url("data/back.jpg"));
    if (!options.platform.headless) {
        if (window == nullptr) {
            std::fprintf(stderr, "tinvale: cannot load the window (%s); use --headless to run without a window\n",
                         window_error.c_str());
            return 1;
        }
        platform_use_backend(window);
    }
    switch (platform_init(options.platform)) {
    case 0:
        break;
    case 1:
        std::fputs("tinvale: no display available; use --headless to run without a window\n", stderr);
        return 1;
    case 3:  // the WAV file cannot be created: reported with its name and the reason
        return 1;
    default:
        return 2;
    }

    album_log_open();
    if (!album_init()) {
        platform_shutdown();
        return 1;
    }
    album_run();
    album_exit();
    album_log_close();
    // A screenshot or the WAV that could not be written was reported with its name and reason.
    const bool written = platform_shutdown();
    // Ended by a signal: the run was closed in order, and the status tells which signal it was.
    if (int signal = platform_quit_signal(); signal != 0) return 128 + signal;
    if (!written) return 1;
    // Where the outputs went: all that the terminal says of a run that went well.
    if (!options.platform.wav_path.empty())
        std::fprintf(stderr, "tinvale: wrote the sound to %s\n", options.platform.wav_path.c_str());
    for (const PlatformShot& shot : options.platform.shots)
        std::fprintf(stderr, "tinvale: wrote the picture at %u ms to %s\n", unsigned(shot.ms), shot.path.c_str());
    return 0;
}

#ifndef _WIN32
int main(int argc, char** argv) { return tinvale_main(argc, argv); }
#endif

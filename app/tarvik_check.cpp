// tarvik_check.cpp -- `tarvik check DIR`: an album directory read the way the album reads it,
// file by file: pictures, the hot-spot mask, the glyph sheet and song texts, the modules and the
// playlist's length. It only reads: the files are opened relative to the album's folder (which
// may lie deeper than a whole path can name), and the engine writes no log or list files.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "album/description.h"
#include "album/pages.h"
#include "app/tarvik_commands.h"
#include "app/tarvik_json.h"
#include "authoring/module_convert.h"
#include "engine/config.h"
#include "engine/state_dir.h"
#include "graphics/font.h"
#include "graphics/image.h"
#include "music/classic.h"
#include "music/module.h"
#include "music/player.h"
#include "platform/files.h"

namespace {

const char k_usage[] =
    "usage: tarvik check DIR [--json]\n"
    "\n"
    "Reads the album directory DIR (its config.ini and data/) the way the album does and reports,\n"
    "file by file, what will not play or show as intended: missing files, pictures that do not\n"
    "decode or are not the screen's size, the hot-spot mask's grey levels, song texts with words\n"
    "wider than the column or text that never shows, modules that do not load or never end; and\n"
    "the length of every song and of the playlist. Changes no file.\n"
    "\n"
    "Exit status: 0 when the album will play as intended, 1 with warnings only, 2 with errors.\n"
    "\n"
    "  --json  the report as JSON on standard output\n"
    "  --help  show this text\n";

enum Level { NOTE, WARNING, ERROR };
const char* const k_level_names[] = {"note", "warning", "error"};

struct Finding {
    std::string file;
    Level level;
    std::string message;
};

struct Song {
    std::string file;
    double seconds = -1;  // -1: does not load or never ends
};

// The album's files are named relative to its folder, which is the folder files are read from.
struct Check {
    int width = 640, height = 480;
    int song_pages = PAGE_SONGS;  // the buttons the mask needs: 128 .. 128 + song_pages - 1
    bool screen_opens = true;
    std::vector<Finding> findings;
    std::vector<Song> songs;

    void add(const std::string& file, Level level, const std::string& message) {
        findings.push_back({file, level, message});
    }
};

// Opens a data file as the album does, regular files only, never waiting on a FIFO or device;
// null after reporting why, with what the album does then.
FILE* open_album_file(Check& c, const std::string& file, const std::string& consequence) {
    FileKind kind = FileKind::Missing;
    FILE* f = file_open_regular(file.c_str(), &kind);
    if (f == nullptr)
        c.add(file, ERROR, (kind == FileKind::Missing ? "missing or unreadable: " : "not a regular file: ") + consequence);
    return f;
}

// At most `limit` bytes from the start of the file, as far as a loader reads.
std::vector<uint8_t> read_start(FILE* f, size_t limit) {
    std::vector<uint8_t> out(limit);
    out.resize(std::fread(out.data(), 1, limit, f));
    return out;
}

// The frame type of a JPEG (its first SOF marker), or an empty string for baseline. Reads the
// markers only, skipping each segment's body.
std::string jpeg_frame_kind(FILE* f) {
    if (std::fseek(f, 2, SEEK_SET) != 0) return "";
    for (;;) {
        if (std::fgetc(f) != 0xFF) return "";
        int m = std::fgetc(f);
        while (m == 0xFF) m = std::fgetc(f);
        if (m == EOF) return "";
        if (m == 0xC0) return "";
        if (m == 0xC1) return "an extended sequential JPEG";
        if (m == 0xC2) return "a progressive JPEG";
        if (m == 0xC3) return "a lossless JPEG";
        if (m >= 0xC5 && m <= 0xC7) return "a hierarchical JPEG";
        if (m >= 0xC9 && m <= 0xCB) return "an arithmetic-coded JPEG";
        if (m >= 0xCD && m <= 0xCF) return "an arithmetic-coded hierarchical JPEG";
        if (m == 0xDA) return "";
        const int high = std::fgetc(f), low = std::fgetc(f);
        if (low == EOF || std::fseek(f, long((high << 8) | low) - 2, SEEK_CUR) != 0) return "";
    }
}

// A name as the text report prints it: control characters and backslashes as \xHH, so that a
// line feed in a folder's name cannot start a line of its own.
std::string printable(const std::string& name) {
    std::string out;
    for (char ch : name) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F || u == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string size_text(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

// A JPEG the album loads; returns its size, or false after reporting why it shows as nothing.
bool check_jpeg(Check& c, const std::string& file, int grey, bool screen_sized) {
    FILE* f = open_album_file(c, file, "the album leaves it out");
    if (f == nullptr) return false;
    std::string kind = jpeg_frame_kind(f);
    std::fclose(f);
    if (!kind.empty()) {
        c.add(file, ERROR, kind + ": the album reads baseline JPEG only and leaves it out; re-save it as "
                                  "baseline, e.g. convert " + file + " -interlace none " + file);
        return false;
    }
    Image* img = image_load_jpeg(file.c_str(), grey);
    bool ok = img != nullptr && img->width > 0 && img->height > 0;
    if (!ok) c.add(file, ERROR, "does not decode as a baseline JPEG: the album leaves it out");
    else if (screen_sized && c.screen_opens && (img->width != c.width || img->height != c.height))
        c.add(file, WARNING, "is " + size_text(img->width, img->height) + ", not the screen's " +
                                 size_text(c.width, c.height) + ": it will be stretched");
    if (img != nullptr) image_free(img);
    return ok;
}

void check_mask(Check& c) {
    const std::string file = "data/back_mask.bmp";
    FILE* f = open_album_file(c, file, "no hot spot will react");
    if (f == nullptr) return;
    const std::vector<uint8_t> b = read_start(f, 54);  // the headers; the loader reads the rest
    std::fclose(f);
    auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int k = n - 1; k >= 0; --k) v = v << 8 | (at + size_t(k) < b.size() ? b[at + size_t(k)] : 0);
        return v;
    };
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le(28, 2) != 24 || le(30, 4) != 0) {
        c.add(file, ERROR, "not an uncompressed 24-bit BMP: no hot spot will react; save it with "
                           "convert IN -type TrueColor BMP3:" + file);
        return;
    }
    Image* mask = image_load_bmp(file.c_str(), 1);
    if (mask->pixels == nullptr || mask->width <= 0) {
        c.add(file, ERROR, "does not load: no hot spot will react");
        image_free(mask);
        return;
    }
    if (c.screen_opens && (mask->width != c.width || mask->height != c.height))
        c.add(file, ERROR, "is " + size_text(mask->width, mask->height) + ", not the screen's " +
                               size_text(c.width, c.height) + ": clicks would find the wrong buttons");
    std::vector<uint32_t> count(256, 0);
    for (size_t i = 0; i < size_t(mask->width) * size_t(mask->height); ++i) ++count[mask->pixels[i]];
    image_free(mask);
    for (int n = 0; n < c.song_pages; ++n)
        if (count[size_t(128 + n)] == 0)
            c.add(file, WARNING, "no button for song page " + std::to_string(n) + " (grey level " +
                                     std::to_string(128 + n) + "): that page cannot be opened");
    if (count[254] == 0) c.add(file, WARNING, "no scroll-up button (grey level 254)");
    if (count[255] == 0) c.add(file, WARNING, "no scroll-down button (grey level 255)");
    std::string unused;
    int unused_levels = 0;
    for (int v = 1; v < 256; ++v) {
        if (count[size_t(v)] == 0 || (v >= 128 && v < 128 + c.song_pages) || v >= 254) continue;
        if (++unused_levels <= 8) unused += (unused.empty() ? "" : ", ") + std::to_string(v);
    }
    if (unused_levels)
        c.add(file, NOTE, std::to_string(unused_levels) + " grey levels that no page uses (" + unused +
                              (unused_levels > 8 ? ", ..." : "") + "): highlighted while pressed, no action");
}

void check_text(Check& c, const std::string& file, bool have_font) {
    FILE* f = open_album_file(c, file, "the page shows the previous page's text");
    if (f == nullptr) return;
    const std::vector<uint8_t> bytes = read_start(f, TEXT_BLOCK_SIZE);  // one byte past what shows
    std::fclose(f);
    size_t end = std::min<size_t>(bytes.size(), TEXT_BLOCK_SIZE - 1);
    auto zero = std::find(bytes.begin(), bytes.begin() + long(end), 0);
    if (zero != bytes.begin() + long(end)) {
        c.add(file, WARNING, "a zero byte at offset " + std::to_string(zero - bytes.begin()) +
                                 " ends the text: what follows never shows");
        end = size_t(zero - bytes.begin());
    } else if (bytes.size() > end) {
        c.add(file, WARNING, "longer than 63999 bytes: the rest never shows");
    }
    std::string text(bytes.begin(), bytes.begin() + long(end));
    if (!have_font) return;
    // Words (runs without space, carriage return or line feed) wider than the column: the album
    // breaks them where they no longer fit, so they are noted, not warned about.
    int line = 1, reported = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == '\r' || text[i] == '\n') {
            line += text[i] == '\n';
            ++i;
            continue;
        }
        size_t j = i;
        int32_t width = 0;
        while (j < text.size() && text[j] != ' ' && text[j] != '\r' && text[j] != '\n')
            width += text_advance(uint8_t(text[j++]));
        if (width > TEXT_WRAP && reported++ < 5)
            c.add(file, NOTE, "line " + std::to_string(line) + ": the word '" + text.substr(i, std::min<size_t>(j - i, 40)) +
                                     (j - i > 40 ? "..." : "") + "' is " + std::to_string(width) +
                                     " pixels wide, wider than the " + std::to_string(TEXT_WRAP) +
                                     "-pixel column: it will be broken");
        i = j;
    }
    text_layout(text.c_str(), TEXT_WRAP);
    if (g_text_page.line_count >= TEXT_MAX_LINES)
        c.add(file, WARNING, "more than " + std::to_string(TEXT_MAX_LINES) + " lines: the rest never shows");
}

// The loaded module as the writer's record, for the walk of its song.
ModuleWriter loaded_module(const Module& module) {
    ModuleWriter w;
    w.channels = module.channel_count;
    w.song_length = module.header[MODULE_SONG_LENGTH];
    std::memcpy(w.order, module.header + MODULE_ORDER_TABLE, 128);
    for (int n = 0; n <= module.pattern_count; ++n)
        w.pattern(size_t(n)).assign(module.patterns[n], module.patterns[n] + size_t(w.channels) * MODULE_ROWS * 4);
    return w;
}

void check_module(Check& c, Module* module, const std::string& file) {
    Song song{file};
    FILE* probe = open_album_file(c, file, "the album plays the previous module again");
    if (probe == nullptr) {
        c.songs.push_back(song);
        return;
    }
    std::fclose(probe);
    int result = module_read_file(module, file.c_str());
    if (result == MODULE_BAD_VORBIS) {
        c.add(file, ERROR, "the Vorbis block of sample " + std::to_string(module->error.sample + 1) +
                               " cannot be opened (code " + std::to_string(module->error.vorbis_code) +
                               "): the album ends with status -1 when it loads it");
    } else if (result != MODULE_LOADED) {
        c.add(file, ERROR, "no marker \"END\" at an even offset: not an album module (turn classic modules "
                           "into album modules with tarvik convert)");
    } else if (module->extended != nullptr) {
        // An extended module (converted from S3M) plays by its tracker's rules.
        song.seconds = extended_length_seconds(*module->extended);
        if (song.seconds < 0) c.add(file, ERROR, "plays for more than an hour: the playlist stays on it");
    } else if (module->classic) {
        // Played by the classic tracker's rules, a song ends where it would play a row again in the
        // same state; loops within loops may still take longer than anyone listens.
        auto player = std::make_unique<Player>();
        player_init(player.get());
        if (player_load_file(player.get(), file.c_str()) == MODULE_LOADED) {
            const int64_t frames = classic_song_frames(player.get(), SONG_WALK_MAX_FRAMES);
            if (frames >= 0) song.seconds = double(frames) / 44100.0;
            else c.add(file, ERROR, "plays for more than an hour: the playlist stays on it");
        }
        player_shutdown(player.get());
    } else {
        SongWalk walk = module_song_walk(loaded_module(*module));
        if (walk.ends) song.seconds = double(walk.end_frame) / 44100.0;
        else if (walk.stalls)
            c.add(file, ERROR, "speed 0 (F00) stops the rows: the song never ends and the playlist stays on it");
        else
            c.add(file, ERROR, "never ends (order " + std::to_string(walk.rows[size_t(walk.repeat_from)].order) +
                                   ", row " + std::to_string(walk.rows[size_t(walk.repeat_from)].row) +
                                   " jumps back): the playlist stays on it; tarvik convert --no-loop ends it there");
    }
    c.songs.push_back(song);
}

// The album's framebuffer of width x height pixels of 4 bytes: allocated as the album does.
bool framebuffer_fits(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    void* pixels = std::malloc(size_t(width) * size_t(height) * 4);
    std::free(pixels);
    return pixels != nullptr;
}

void run_checks(Check& c) {
    // config.ini as the album reads it: a key that is not there keeps the default size.
    const FileKind config_kind = file_kind("config.ini");
    if (config_kind == FileKind::Directory || config_kind == FileKind::Other)
        c.add("config.ini", NOTE, "not a regular file: the album reads no settings from it");
    config_load("config.ini");
    if (config_get(CONFIG_WIDTH) != -1) c.width = config_get(CONFIG_WIDTH);
    if (config_get(CONFIG_HEIGHT) != -1) c.height = config_get(CONFIG_HEIGHT);
    if (!framebuffer_fits(c.width, c.height)) {
        c.add("config.ini", ERROR, "a screen of " + size_text(c.width, c.height) +
                                       ": the album cannot allocate its framebuffer and ends with status 1");
        c.screen_opens = false;  // pictures are not compared with a screen that never opens
    }
    // The album's shape: its description's songs, else the demo's ten pages and six modules.
    const AlbumDescription d = album_description_read();
    const bool described = d.present && !d.songs.empty();
    std::vector<PageInfo> pages(g_song_pages, g_song_pages + PAGE_SONGS);
    std::vector<std::string> modules;
    for (int n = 1; n <= 6; ++n) modules.push_back("data/music" + std::to_string(n) + ".mdsq");
    std::vector<std::string> names;  // the described files' paths, which `pages` points into
    if (d.present) {
        const std::string file = ALBUM_DESCRIPTION_FILE;
        for (const AlbumDescription::Problem& p : d.problems) c.add(file, p.serious ? ERROR : WARNING, p.text);
        if (d.sections == 0)
            c.add(file, ERROR, "names no song ([song] sections): the album plays its built-in pages and music");
        else if (d.sections > ALBUM_SONGS_MAX)
            c.add(file, ERROR, std::to_string(d.sections) + " songs: the album plays at most " +
                                   std::to_string(ALBUM_SONGS_MAX) + " (the first " + std::to_string(ALBUM_SONGS_MAX) + ")");
        else if (d.songs.empty())
            c.add(file, ERROR, "no song can be played: the album plays its built-in pages and music");
    }
    if (described) {
        names.reserve(d.songs.size() * 2);
        pages.clear();
        modules.clear();
        for (const AlbumSong& s : d.songs) {
            names.push_back("data/" + s.page);
            const char* page = names.back().c_str();
            names.push_back("data/" + s.text);
            pages.push_back(PageInfo{page, names.back().c_str(), s.odd_grey, s.even_grey});
            modules.push_back("data/" + s.module);
        }
        c.song_pages = int(d.songs.size());
    }
    check_jpeg(c, g_title_page.background, 0, true);
    std::vector<std::string> pictures_seen{g_title_page.background};
    for (const PageInfo& p : pages) {
        if (std::find(pictures_seen.begin(), pictures_seen.end(), p.background) != pictures_seen.end()) continue;
        pictures_seen.push_back(p.background);
        check_jpeg(c, p.background, 0, true);
    }
    check_jpeg(c, "data/fg_color.jpg", 1, true);
    check_jpeg(c, "data/fg_alpha.jpg", 1, true);
    check_mask(c);
    bool have_font = check_jpeg(c, "data/font_211.jpg", 1, false);
    if (have_font) {
        font_load("data/font_211.jpg", 12, 22);
        have_font = g_font.sheet != nullptr;
    }
    for (const PageInfo& p : pages) check_text(c, p.text, have_font);
    auto module = std::make_unique<Module>();
    module_buffers_take(module.get());
    for (const std::string& m : modules) check_module(c, module.get(), m);
    module_buffers_release(module.get());
}

// Runs the checks on dir with the loaders' log lines on standard error (or nowhere when quiet);
// false when dir is not a directory.
bool check_dir(const char* dir, Check& c, bool quiet) {
    if (*dir == 0 || !file_read_dir_set(dir)) return false;
    engine_state_dir_set(nullptr);  // the loaders' memory list files: none
    std::fflush(stdout);
    const int saved_stdout = dup(fileno(stdout));
    FILE* sink = quiet ? std::fopen("/dev/null", "w") : nullptr;
    if (saved_stdout >= 0) dup2(sink != nullptr ? fileno(sink) : fileno(stderr), fileno(stdout));
    run_checks(c);
    std::fflush(stdout);
    if (saved_stdout >= 0) {
        dup2(saved_stdout, fileno(stdout));
        close(saved_stdout);
    }
    if (sink != nullptr) std::fclose(sink);
    engine_state_dir_set("");
    file_read_dir_set(nullptr);
    return true;
}

}  // namespace

int tarvik_check_album(const std::string& dir, std::vector<std::string>* problems) {
    Check c;
    if (!check_dir(dir.c_str(), c, true)) {
        problems->push_back(dir + ": not a directory");
        return 2;
    }
    int status = 0;
    for (const Finding& f : c.findings) {
        if (f.level == NOTE) continue;
        problems->push_back(f.file + ": " + k_level_names[f.level] + ": " + f.message);
        status = std::max(status, f.level == ERROR ? 2 : 1);
    }
    return status;
}

int tarvik_check(int argc, char** argv) {
    const char* dir = nullptr;
    bool json = false;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
            std::fputs(k_usage, stdout);
            return 0;
        } else if (std::strcmp(argv[k], "--json") == 0) {
            json = true;
        } else if (argv[k][0] == '-' || dir != nullptr) {
            std::fprintf(stderr, "tarvik check: unexpected argument '%s'\n\n%s", argv[k], k_usage);
            return TARVIK_EXIT_USAGE;
        } else {
            dir = argv[k];
        }
    }
    if (dir == nullptr) {
        std::fputs(k_usage, stderr);
        return TARVIK_EXIT_USAGE;
    }
    // The loaders' log lines go to standard error while they run: standard output holds the
    // report alone.
    Check c;
    if (!check_dir(dir, c, false)) {
        std::fprintf(stderr, "tarvik check: '%s' is not a directory\n", dir);
        return TARVIK_EXIT_USAGE;
    }

    int errors = 0, warnings = 0;
    for (const Finding& f : c.findings) errors += f.level == ERROR, warnings += f.level == WARNING;
    double total = 0;
    bool all_end = true;
    for (const Song& s : c.songs) {
        if (s.seconds < 0) all_end = false;
        else total += s.seconds;
    }
    const int status = errors ? 2 : warnings ? 1 : 0;

    std::fprintf(stderr, "tarvik check: %s (screen %s)\n", printable(dir).c_str(), size_text(c.width, c.height).c_str());
    for (const Finding& f : c.findings)
        std::fprintf(stderr, "  %s: %s: %s\n", f.file.c_str(), k_level_names[f.level], f.message.c_str());
    std::fprintf(stderr, "songs:\n");
    for (const Song& s : c.songs)
        std::fprintf(stderr, "  %-18s %s\n", s.file.c_str(), s.seconds < 0 ? "-" : minutes_text(s.seconds).c_str());
    std::fprintf(stderr, "  %-18s %s%s\n", "playlist", minutes_text(total).c_str(), all_end ? "" : " (without the songs above that do not play to an end)");
    std::fprintf(stderr, "%d errors, %d warnings: %s\n", errors, warnings,
                 status == 0 ? "the album will play as intended" : status == 1 ? "it plays, with the warnings above" : "it will not play as intended");

    if (json) {
        std::printf("{\n  \"dir\": %s,\n  \"screen\": {\"width\": %d, \"height\": %d},\n  \"findings\": [",
                    json_string(dir).c_str(), c.width, c.height);
        for (size_t k = 0; k < c.findings.size(); ++k)
            std::printf("%s\n    {\"file\": %s, \"level\": \"%s\", \"message\": %s}", k ? "," : "",
                        json_string(c.findings[k].file).c_str(), k_level_names[c.findings[k].level],
                        json_string(c.findings[k].message).c_str());
        std::printf("%s],\n  \"songs\": [", c.findings.empty() ? "" : "\n  ");
        for (size_t k = 0; k < c.songs.size(); ++k) {
            std::printf("%s\n    {\"file\": %s, \"seconds\": ", k ? "," : "", json_string(c.songs[k].file).c_str());
            if (c.songs[k].seconds < 0) std::printf("null}");
            else std::printf("%.3f}", c.songs[k].seconds);
        }
        std::printf("\n  ],\n  \"playlist_seconds\": %.3f,\n  \"errors\": %d,\n  \"warnings\": %d,\n  \"status\": %d\n}\n",
                    total, errors, warnings, status);
    }
    return status;
}

// main.cpp -- make-demo DIR: writes the complete demo album into DIR/data, plus DIR/hotspots.txt,
// DIR/songs.txt and DIR/tour.script. The same bytes on every run.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/version.h"
#include "tools/make_demo/demo.h"

namespace {

// Reads the command line, makes DIR and DIR/data, opens the fonts and runs the picture, glyph,
// text and music makers before writing the three text files beside data/. Each step runs only if
// the one before it succeeded. Two links tie the outputs together: make_music fills the reports
// that songs_text prints, and hotspots_text and tour_text read the same button table as the
// pictures. The exit code is 0 for success, help or version, 1 when a step fails and 2 for a wrong
// command line.
const char k_usage[] =
    "usage: make-demo DIR [--font-dir DIR] [--web]\n"
    "\n"
    "Writes the demo album \"Tinvale #2\" into DIR: DIR/data/ with the pictures, the glyph\n"
    "sheet, the hot-spot mask, ten song texts and six modules, and beside it hotspots.txt\n"
    "(mask value, a point inside, label), songs.txt (each module's length and effects) and\n"
    "tour.script (a headless tour of every page).\n"
    "\n"
    "options:\n"
    "  --font-dir DIR  folder of the DejaVu TrueType fonts (default " TARVIK_DEJAVU_DIR ")\n"
    "  --web           the album for the web page: its title page names the page's buttons,\n"
    "                  not the number keys\n"
    "  --help          show this text\n"
    "  --version       show the version\n";

// Makes only the last part of the path, so the parent must exist already. EEXIST counts as
// success, which lets a second run write into the same DIR.
bool make_dir(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "make-demo: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

std::string hotspots_text() {
    std::string s = "# mask value, centre x y, label\n";
    for (const HotSpot& h : demo_hotspots())
        s += std::to_string(h.mask_value) + " " + std::to_string(h.box.cx()) + " " + std::to_string(h.box.cy()) +
             " " + h.label + "\n";
    return s;
}

std::string songs_text(const std::vector<SongReport>& reports) {
    std::string s = "# file channels seconds effects flags echo samples title\n";
    for (const SongReport& r : reports) {
        // snprintf stops at 511 characters and a terminator; a longer line would lose its tail,
        // newline included. The title comes last because it is free text, after the fields split
        // by spaces.
        char line[512];
        std::snprintf(line, sizeof line, "%s %d %.2f effects=%s flags=%s echo=%s raw=%d vorbis=%d title=%s\n",
                      r.file.c_str(), r.channels, r.seconds, r.effects.c_str(), r.flags.c_str(),
                      r.echo ? "yes" : "no", r.raw_samples, r.vorbis_samples, r.title.c_str());
        s += line;
    }
    return s;
}

// Visits every song page by its button, pages down once on the long text and changes the
// music once. Times are virtual milliseconds.
std::string tour_text() {
    std::string s =
        "# Headless tour of the demo album: the title page, every song page through its button,\n"
        "# one page down on the long text of page 2 (Dornavi) and one change of music (key 2).\n"
        "# Screenshots of every page: --shot 1500:title.png and --shot T:pageN.png at the times\n"
        "# noted below.\n";
    // Indexing by page relies on demo_hotspots() putting the ten song buttons first, in page
    // order, ahead of the arrows and the emblem.
    const auto& spots = demo_hotspots();
    int t = 2000;
    // Pages are 3000 ms apart: page 0 is clicked at 2000 and shot at 3500, page 9 is clicked at
    // 29000, and t leaves the loop at 32000 for the wheel event.
    for (int page = 0; page < 10; ++page, t += 3000) {
        const HotSpot& h = spots[page];
        s += "# page " + std::to_string(page) + " " + h.label + ", shot at " + std::to_string(t + 1500) + "\n";
        s += std::to_string(t) + " click " + std::to_string(h.box.cx()) + " " + std::to_string(h.box.cy()) + "\n";
        // Page 2 is clicked at 8000 and shot at 9500, so paging down at 10000 leaves the shot
        // showing the top of the text.
        if (page == 2) s += std::to_string(t + 2000) + " key PageDown\n";
        if (page == 4) s += std::to_string(t + 1000) + " key 2\n";
    }
    s += std::to_string(t) + " wheel up 400 240\n";
    s += std::to_string(t + 1000) + " key Escape\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, font_dir = TARVIK_DEJAVU_DIR;
    bool web = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(k_usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts(TARVIK_VERSION_LINE("make-demo"));
            return 0;
        }
        // Without a folder after it, --font-dir falls through to the '-' test below and ends in
        // the usage text with code 2, as does a second DIR.
        if (std::strcmp(argv[i], "--font-dir") == 0 && i + 1 < argc) {
            font_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--web") == 0) {
            web = true;
        } else if (argv[i][0] == '-' || !dir.empty()) {
            std::fputs(k_usage, stderr);
            return 2;
        } else {
            dir = argv[i];
        }
    }
    if (dir.empty()) {
        std::fputs(k_usage, stderr);
        return 2;
    }
    const std::string data = dir + "/data";
    // DIR has to come first, since DIR/data is created inside it.
    if (!make_dir(dir) || !make_dir(data)) return 1;
    std::string font_error;
    if (!fonts_open(font_dir, &font_error)) {
        std::fprintf(stderr, "make-demo: %s\n", font_error.c_str());
        return 1;
    }
    std::vector<SongReport> reports;
    // The && chain fixes the order: songs_text(reports) is evaluated only after make_music has
    // filled the reports. A failure skips the rest but leaves files already written in place.
    bool ok = make_pictures(data, web) && make_glyph_sheet(data) && make_texts(data) && make_music(data, &reports) &&
              file_write(dir + "/hotspots.txt", hotspots_text()) && file_write(dir + "/songs.txt", songs_text(reports)) &&
              file_write(dir + "/tour.script", tour_text());
    // Runs whether the chain succeeded or failed, so the fonts are closed before either return.
    fonts_close();
    if (!ok) return 1;
    std::fprintf(stderr, "make-demo: wrote the demo album to %s\n", dir.c_str());
    return 0;
}

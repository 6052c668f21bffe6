// tarvik_new.cpp -- `tarvik new SRC -o ALBUM`: a complete album folder from a folder of the
// musician's files: the title page from the cover, one song per module with its picture and
// words of the same base name, the foreground with a labelled button per song, the hot-spot
// mask, the glyph sheet, the modules converted, and data/album.ini. Everything is made in a
// temporary folder beside ALBUM, checked as `tarvik check` does, and renamed into place only
// when it is complete and clean: on any error nothing is written.
#include "app/tarvik_commands.h"

#if TARVIK_HAVE_NEW

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "album/description.h"
#include "album/text.h"
#include "authoring/classic_module.h"
#include "authoring/drawing.h"
#include "authoring/extended_read.h"
#include "authoring/extended_writer.h"
#include "authoring/module_convert.h"
#include "authoring/picture_fit.h"
#include "authoring/words.h"
#include "music/extended_module.h"
#include "music/module.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// The default font folder is pasted in as text between two string literals, so TARVIK_DEJAVU_DIR
// has to be a string literal macro. tarvik_new prints this to stdout for --help and to stderr when
// the arguments are wrong.
const char k_usage[] =
    "usage: tarvik new SRC -o ALBUM [--font-dir DIR]\n"
    "\n"
    "Makes a complete album folder ALBUM (which must not exist, or be an empty folder) from the\n"
    "folder SRC: cover.jpg or cover.png (else the first picture) is the title page; every module\n"
    "(NAME.mod or another classic module, NAME.s3m, NAME.xm, or NAME.mdsq) is a song, with NAME.jpg or NAME.png as\n"
    "its page (else the cover) and NAME.txt as its words (UTF-8). Songs play in the order of their\n"
    "names; a leading number and separator (01 , 01-, 01_) orders them and is not part of the\n"
    "title. SRC/album.ini may set the album's title (title=...) and, in a section [NAME] per song,\n"
    "its title, module, picture, words and text colours (odd=, even= grey levels 0-255).\n"
    "1 to 10 songs. Pictures are scaled and cropped to 640 x 480; words are written in the\n"
    "album's glyph sheet and wrapped to its text column; modules are converted as tarvik convert\n"
    "does (a song that loops for ever is ended at its first jump back, as with --no-loop).\n"
    "\n"
    "Exit status: 0 when the album was written, 2 for an error in SRC (nothing is written),\n"
    "1 when ALBUM cannot be written.\n"
    "\n"
    "  -o ALBUM        the album folder to make\n"
    "  --font-dir DIR  folder of the DejaVu TrueType fonts (default " TARVIK_DEJAVU_DIR ")\n"
    "  --help          show this text\n";

// An error in the source: the message names the file.
struct SourceError {
    // Printed after "tarvik new: ". Its first words also matter: tarvik_new returns 1 for a
    // message that begins with "cannot write" and TARVIK_EXIT_USAGE for the others, so rewording
    // one can change the exit status.
    std::string message;
};

// The cast comes first because std::tolower is undefined for a negative char, which bytes above
// 127 would be where char is signed.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The comparison is exact, so the caller passes the extension with its dot and already through
// lower().
bool has_extension(const std::string& ext, std::initializer_list<const char*> list) {
    for (const char* e : list)
        if (ext == e) return true;
    return false;
}

// Filled in stages by make_album: the folder scan sets base and module, a section of album.ini may
// replace or add fields, files of the same base name fill those still empty, name_song sets the
// title, and the colours are chosen last.
struct SourceSong {
    std::string base;      // base name in SRC
    std::string title;     // UTF-8
    std::string module, picture, words;  // file names in SRC; picture and words may be empty
    // A value from album.ini is 0 to 255, so a negative one can only mean "not given"; each of the
    // two may be given alone.
    int odd = -1, even = -1;             // -1: chosen for the picture
    int order_number = -1;               // the leading number, when there is one
    std::string order_name;              // the rest of the base name
};

// Reads a regular file of SRC into memory, or throws a SourceError with its name. At most limit
// bytes are read: a longer file yields its first limit bytes and no error.
std::vector<uint8_t> read_source(const fs::path& path, const std::string& name, size_t limit) {
    FileKind kind = FileKind::Missing;
    FILE* f = file_open_regular(path.string().c_str(), &kind);
    if (f == nullptr) throw SourceError{"'" + name + "': cannot be read: " + file_open_error(kind)};
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    // The size test runs before fread, so the subtraction never gives 0 or wraps, and the last
    // read is shortened to what is left: with a limit of 100000 the largest reads are 65536 and
    // then 34464 bytes.
    for (size_t n; bytes.size() < limit && (n = std::fread(buf, 1, std::min(sizeof buf, limit - bytes.size()), f)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it has to
    // be asked before fclose ends the stream.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw SourceError{"'" + name + "': cannot be read: " + std::strerror(EIO)};
    return bytes;
}

// A leading number and separator ("01 ", "01-", "01_", "1. ") orders the songs; the rest, with
// underscores as spaces, is the title.
void name_song(SourceSong& s) {
    // Counting stops at six digits, which keeps stoi within int. "1234567 x" therefore has no
    // order number: the character after the sixth digit is "7", not a separator.
    size_t k = 0;
    while (k < s.base.size() && k < 6 && std::isdigit(static_cast<unsigned char>(s.base[k]))) ++k;
    std::string rest = s.base;
    // Digits alone, as in "01", are a title and not a number, since a separator must follow them.
    // "1999 Summer" does match: number 1999, title "Summer".
    if (k > 0 && k < s.base.size() && std::strchr(" -_.", s.base[k]) != nullptr) {
        s.order_number = std::stoi(s.base.substr(0, k));
        // The whole run of separators goes: in "01 - Intro_two" start moves from 2 to 5, leaving
        // "Intro_two", which becomes "Intro two" below.
        size_t start = k;
        while (start < s.base.size() && std::strchr(" -_.", s.base[start]) != nullptr) ++start;
        rest = s.base.substr(start);
    }
    for (char& c : rest)
        if (c == '_') c = ' ';
    // A name such as "01-" has nothing after its separator, so the full base name serves. A title
    // from album.ini is already set by now and is kept.
    s.order_name = rest.empty() ? s.base : rest;
    if (s.title.empty()) s.title = s.order_name;
}

// Strips spaces and tabs only; a carriage return is left for the caller. A blank string has no
// first character to keep, and the result is then empty.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// SRC/album.ini: `title=` before the sections; [NAME] sections for songs by base name.
struct SourceIni {
    // When empty, make_album takes the title from the name of the SRC folder.
    std::string title;
    struct Section {
        std::string name;
        // Kept for the message about a section that has no module, which can only be decided after
        // the whole file is read.
        int line = 0;
        std::map<std::string, std::string> keys;
    };
    // In file order. Two sections of the same name are both kept, and make_album applies them one
    // after the other to the same song.
    std::vector<Section> sections;
};

// Reads line by line. The only state is whether a section has been opened: before the first one
// just title= is accepted, afterwards each key goes to the last section. An unknown key is an
// error with its line number, so a misspelt one does not pass unnoticed.
SourceIni read_source_ini(const std::string& text) {
    SourceIni ini;
    const std::string file = "'album.ini'";
    int line_number = 0;
    // Skips a UTF-8 byte order mark, which would otherwise stick to the first key or bracket.
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline; it then ends at the end of the text. An empty text
        // gives one blank line and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_number;
        // Needed for files with CRLF line ends: trim leaves the carriage return, and "[NAME]"
        // would then not end in "]".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trim(line);
        // A comment is recognised only at the start of a line; a ";" or "#" further on belongs to
        // the value.
        if (!line.empty() && line[0] != ';' && line[0] != '#') {
            if (line[0] == '[') {
                if (line.back() != ']' || line.size() < 3)
                    throw SourceError{file + " line " + std::to_string(line_number) + ": a section is [NAME], the base name of a song"};
                ini.sections.push_back({trim(line.substr(1, line.size() - 2)), line_number, {}});
            } else {
                // The first "=" divides key from value, so "title=A=B" gives the title "A=B".
                size_t eq = line.find('=');
                if (eq == std::string::npos)
                    throw SourceError{file + " line " + std::to_string(line_number) + ": not a key=value line"};
                const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
                static const char* const k_song_keys[] = {"title", "module", "picture", "words", "odd", "even"};
                if (ini.sections.empty()) {
                    if (key != "title")
                        throw SourceError{file + " line " + std::to_string(line_number) + ": unknown key '" + key +
                                          "' (before the songs' sections only title= is known)"};
                    ini.title = value;
                } else if (std::find(std::begin(k_song_keys), std::end(k_song_keys), key) == std::end(k_song_keys)) {
                    throw SourceError{file + " line " + std::to_string(line_number) + ": unknown key '" + key +
                                      "' (a song knows title, module, picture, words, odd, even)"};
                } else {
                    // A key repeated within a section takes its last value.
                    ini.sections.back().keys[key] = value;
                }
            }
        }
        // This ends the loop after the last line. A text that ends in a newline gets one more pass
        // with an empty line, which does nothing.
        if (end == text.size()) break;
    }
    return ini;
}

// Collected while the album is made and printed only after the rename has worked; on an error
// neither list is shown.
struct Report {
    std::vector<std::string> lines;     // what was made
    std::vector<std::string> warnings;  // what the musician may want to change
};

// The text column's contrast with a pair of line greys: the tenth of its pixels that contrast
// least, as a ratio of relative luminances (1 to 21).
double column_contrast(const RgbPicture& page, int odd, int even) {
    // The sRGB transfer curve, which turns a stored value of 0 to 255 into linear light of 0 to 1.
    // Luminance has to be summed in linear light.
    auto linear = [](double v) {
        v /= 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    double table[256];
    // The power function is worked out 256 times here instead of three times per pixel. odd and
    // even index this table too, so both must lie in 0 to 255.
    for (int v = 0; v < 256; ++v) table[v] = linear(v);
    const double lo = std::min(table[odd], table[even]), hi = std::max(table[odd], table[even]);
    std::vector<float> ratios;
    // A quarter is enough because every second row and every second column are sampled. The page
    // must reach to TEXT_X1, which the pages from load_picture and plain_picture do at screen
    // width.
    ratios.reserve(size_t(TEXT_X1 - TEXT_X0) * size_t(page.height) / 4);
    for (int y = 0; y < page.height; y += 2)
        for (int x = TEXT_X0; x < TEXT_X1; x += 2) {
            const uint8_t* p = &page.rgb[(size_t(y) * size_t(page.width) + size_t(x)) * 3];
            const double l = 0.2126 * table[p[0]] + 0.7152 * table[p[1]] + 0.0722 * table[p[2]];
            // The line colour that contrasts least with this pixel decides.
            const double a = (std::max(l, lo) + 0.05) / (std::min(l, lo) + 0.05);
            // On a white pixel (l = 1) with lines of grey 40 and 0, a is 1.05 / 0.05 = 21 and b is
            // 1.05 / 0.071, about 14.7, so 14.7 counts. On a black pixel the same pair gives 1, as
            // black lines vanish there.
            const double b = (std::max(l, hi) + 0.05) / (std::min(l, hi) + 0.05);
            ratios.push_back(float(std::min(a, b)));
        }
    const size_t tenth = ratios.size() / 10;
    // Puts the value that a full sort would place at this index there, without sorting the rest.
    // With 48000 samples that is index 4800: nine tenths of the samples contrast at least as much.
    // A tenth, and not the minimum, keeps a few stray pixels from deciding.
    std::nth_element(ratios.begin(), ratios.begin() + long(tenth), ratios.end());
    return ratios[tenth];
}

// Falling below this only adds a warning; the album is still made.
constexpr double CONTRAST_LEAST = 3.0;  // below this the words are hard to read

// The album under construction in a temporary folder beside ALBUM.
struct Build {
    // src is the musician's folder and is only read; data is the "data" folder inside the
    // temporary one, where write_data puts its files.
    fs::path src, data;
    Report report;
    // The keys have the form "data/song1.txt", matching the start of the checker's messages, so
    // that make_album can name the musician's own file. The value is empty for a page made without
    // any picture.
    std::map<std::string, std::string> source_of;  // data/ file -> the source file it came from
};

// The result has the screen's size whatever the file's was, which column_contrast relies on. Up to
// 512 MiB of the file are read.
RgbPicture load_picture(const Build& b, const std::string& name) {
    const std::vector<uint8_t> bytes = read_source(b.src / name, name, size_t(512) << 20);
    RgbPicture decoded;
    std::string why;
    if (!picture_decode(bytes, SCREEN_W, SCREEN_H, &decoded, &why)) throw SourceError{"'" + name + "': " + why};
    return picture_fit(decoded, SCREEN_W, SCREEN_H);
}

// A plain dark picture for an album without any picture.
RgbPicture plain_picture() {
    RgbPicture p;
    p.width = SCREEN_W, p.height = SCREEN_H;
    p.rgb.resize(size_t(SCREEN_W) * SCREEN_H * 3);
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            uint8_t* o = &p.rgb[(size_t(y) * SCREEN_W + size_t(x)) * 3];
            // A shade that brightens downwards: from 24, 28, 52 in the top row to 47, 47, 81 in
            // row 479 of 480, the integer division rounding down.
            o[0] = uint8_t(24 + y * 24 / SCREEN_H), o[1] = uint8_t(28 + y * 20 / SCREEN_H), o[2] = uint8_t(52 + y * 30 / SCREEN_H);
        }
    return p;
}

// The pages, words, modules, mask and album.ini all pass through here. The message must go on
// beginning with "cannot write", since tarvik_new tells a failed write from an error in SRC by
// those words.
void write_data(Build& b, const std::string& name, const std::vector<uint8_t>& bytes) {
    int error = 0;
    if (!file_write_whole((b.data / name).string(), std::string(bytes.begin(), bytes.end()), &error))
        throw SourceError{"cannot write '" + (b.data / name).string() + "': " + std::strerror(error)};
}

void write_page(Build& b, const std::string& name, const RgbPicture& p) {
    // Reduced chroma resolution is acceptable for a full-screen picture; the foreground pair uses
    // other settings because its values must survive exactly.
    write_data(b, name, jpeg_encode_rgb(p.width, p.height, p.rgb, JpegOptions{90, SAMPLING_420, false}));
}

// An extended module (S3M, XM) in its stored form, played by its tracker's rules.
void make_extended_module(Build& b, const SourceSong& s, const std::string& out_name, const std::vector<uint8_t>& bytes) {
    // Reads the module, measures its length and stores it, keeping its own format instead of
    // passing through module_convert. Nothing is written before both the reading and the length
    // test have succeeded.
    ExtendedModule module;
    std::vector<std::string> warnings;
    std::string refusal;
    if (!extended_read(bytes, &module, &warnings, &refusal)) throw SourceError{"'" + s.module + "' " + refusal};
    const double seconds = extended_length_seconds(module);
    // A negative length is the signal that the song passes the time limit, not a duration.
    if (seconds < 0) throw SourceError{"'" + s.module + "': the song plays for more than an hour"};
    write_data(b, out_name, extended_write(module, ExtendedWriteOptions{}));
    char length[64];
    // Minutes, then seconds padded to four characters: 125.5 seconds is shown as "2:05.5".
    std::snprintf(length, sizeof length, "%d:%04.1f", int(seconds) / 60, std::fmod(seconds, 60.0));
    b.report.lines.push_back("  " + s.module + ": " + extended_format_name(module.format) + ", " +
                             std::to_string(module.channels) + " channels, " + length);
    for (const std::string& w : warnings) b.report.warnings.push_back("'" + s.module + "': " + w);
}

// The module as the album plays it: converted from a classic or S3M module, or an album module as is.
void make_module(Build& b, const SourceSong& s, const std::string& out_name) {
    // The extension chooses the size limit and whether the file is copied as it is; for the others
    // the bytes choose the reader.
    const std::string ext = lower(fs::path(s.module).extension().string());
    const bool whole = has_extension(ext, {".mdsq", ".s3m", ".xm", ".it"});
    std::vector<uint8_t> bytes = read_source(b.src / s.module, s.module, whole ? EXTENDED_SIZE_MAX : CLASSIC_SIZE_MAX);
    // Recorded before the branches, so that a fault the final check finds in the output names this
    // file whichever way it was made.
    b.source_of["data/" + out_name] = s.module;
    // Copied without being parsed here; tarvik_check_album looks at the result at the end of
    // make_album.
    if (ext == ".mdsq") {
        write_data(b, out_name, bytes);
        b.report.lines.push_back("  " + s.module + ": an album module, copied");
        return;
    }
    // Decided by content, so an extended module under a classic extension is still recognised. A
    // format that is not recognised, or that extended_format_plays turns down, goes on to
    // classic_read, which gives the refusal.
    if (const int format = extended_format_of(bytes); format != 0 && extended_format_plays(format))
        return make_extended_module(b, s, out_name, bytes);
    ClassicModule module;
    std::string what;
    if (const ClassicStatus status = classic_read(bytes, &module, &what); status != CLASSIC_OK)
        throw SourceError{classic_refusal(status, s.module, what)};
    ConvertOptions options;
    ModuleWriter writer;
    ConvertReport report;
    std::string error;
    if (!module_convert(module, options, &writer, &report, &error)) throw SourceError{"'" + s.module + "': " + error};
    bool ended_at_loop = false;
    // Whether a song loops is known only after a conversion, hence the second run. Writer and
    // report are replaced first, so that nothing of the first run remains in the output or the
    // counts.
    if (report.loops_forever) {
        options.no_loop = true;
        writer = ModuleWriter();
        report = ConvertReport();
        if (!module_convert(module, options, &writer, &report, &error)) throw SourceError{"'" + s.module + "': " + error};
        // Ending at the first jump back did not help, so there is no finite song to store.
        if (report.loops_forever) throw SourceError{"'" + s.module + "': the song never ends, not even at its first jump back"};
        ended_at_loop = true;
    }
    write_data(b, out_name, writer.bytes());
    char length[64];
    std::snprintf(length, sizeof length, "%d:%04.1f", int(report.seconds) / 60, std::fmod(report.seconds, 60.0));
    std::string line = "  " + s.module + ": " + std::to_string(report.channels) + " channels, " + length;
    if (ended_at_loop) line += ", loops for ever: ended at its first jump back (--no-loop)";
    if (!report.effects.empty())
        line += ", " + std::to_string(report.effects.size()) + " effects play differently (tarvik convert shows them)";
    b.report.lines.push_back(line);
    for (const std::string& w : report.warnings) b.report.warnings.push_back("'" + s.module + "': " + w);
}

// The words in the glyph sheet's bytes, wrapped to the column, under the title and a rule.
void make_words(Build& b, const SourceSong& s, const std::string& out_name) {
    // The title is put in front before wrapping, so it is wrapped like the words and counts
    // towards the limits below. A song without a words file still gets a text with its title.
    WordsResult title;
    words_transcode(s.title, &title);
    std::string text = title.bytes + "^\r\n";
    if (!s.words.empty()) {
        const std::vector<uint8_t> bytes = read_source(b.src / s.words, s.words, size_t(16) << 20);
        WordsResult words;
        if (!words_transcode(std::string(bytes.begin(), bytes.end()), &words)) throw SourceError{"'" + s.words + "': " + words.error};
        for (const std::string& w : words.warnings) b.report.warnings.push_back("'" + s.words + "' " + w);
        text += words.bytes;
    }
    // Both limits are tested after this step, because wrapping can change the number of lines and
    // bytes.
    text = words_wrap(text, TEXT_WRAP, glyph_advance);
    if (text.size() > size_t(TEXT_BLOCK_SIZE - 1))
        throw SourceError{"'" + (s.words.empty() ? s.base : s.words) + "': " + std::to_string(text.size()) +
                          " bytes of words; the album shows at most " + std::to_string(TEXT_BLOCK_SIZE - 1)};
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    // The bounds differ: a text of exactly TEXT_BLOCK_SIZE - 1 bytes passes, while exactly
    // TEXT_MAX_LINES line ends are refused.
    if (lines >= size_t(TEXT_MAX_LINES))
        throw SourceError{"'" + s.words + "': " + std::to_string(lines) + " lines; the album shows fewer than " +
                          std::to_string(TEXT_MAX_LINES)};
    write_data(b, out_name, std::vector<uint8_t>(text.begin(), text.end()));
}

// The foreground pair and the mask: the panels, the album's title, a button per song, the
// scroll buttons; the text column, the page number's corner and the oscilloscope stay clear.
void make_foreground(Build& b, const std::string& album_title, const std::vector<SourceSong>& songs) {
    // Two canvases of the same size: colour holds the grey to show and alpha its weight. Both
    // start at 0, so what is never drawn on stays fully transparent. Later fills replace earlier
    // ones, so panels come first, then edges, the oscilloscope, texts and buttons.
    GreyCanvas colour(SCREEN_W, SCREEN_H, 0), alpha(SCREEN_W, SCREEN_H, 0);
    auto fill = [&](Rect r, uint8_t g, uint8_t a) {
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x) colour.at(x, y) = g, alpha.at(x, y) = a;
    };
    const Rect scope{0, 18, 154, 90};  // the oscilloscope draws rows 22..85, columns 0..149
    // x1 and y1 are exclusive: the left panel covers columns 0 to 195 and its bright edge 195 and
    // 196. On the right the edge is 602 and 603. Columns 197 to 601 stay clear for the text, as do
    // the top 34 rows on the right.
    fill({0, 0, 196, SCREEN_H}, 44, 160);
    fill({195, 0, 197, SCREEN_H}, 170, 220);
    fill({603, 34, SCREEN_W, SCREEN_H}, 44, 160);
    fill({602, 34, 604, SCREEN_H}, 170, 220);
    fill(scope, 8, 235);
    // The frame has a top, a bottom and a right side; on the left the box touches the edge of the
    // screen.
    fill({scope.x0, scope.y0, scope.x1, scope.y0 + 1}, 150, 235);
    fill({scope.x0, scope.y1 - 1, scope.x1, scope.y1}, 150, 235);
    fill({scope.x1 - 1, scope.y0, scope.x1, scope.y1}, 150, 235);
    // The album's title above the oscilloscope, cut to the panel's width.
    std::string name = album_title;
    // Drops one whole UTF-8 character at a time until the title fits 180 pixels. Bytes of the form
    // 10xxxxxx continue a character, so for "é" (C3 A9) the inner loop steps back from A9 to C3
    // and both are erased; half a character is never left.
    while (!name.empty() && font_text_width(FACE_SANS_BOLD, 11, name) > 180) {
        size_t end = name.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        name.erase(end);
    }
    // Each text is drawn twice at the same place, in grey and in weight; without the second it
    // would only have the panel's weight.
    grey_text(colour, FACE_SANS_BOLD, 11, 8, 13, name, 220);
    grey_text(alpha, FACE_SANS_BOLD, 11, 8, 13, name, 240);
    grey_text(colour, FACE_SANS, 10, 8, 100, "songs", 190);
    grey_text(alpha, FACE_SANS, 10, 8, 100, "songs", 230);
    std::vector<HotSpot> spots;
    // The index is the song's place in the sorted list, the same order in which make_album writes
    // the [song] sections. The two have to agree for a button to belong to its song.
    for (size_t i = 0; i < songs.size(); ++i) spots.push_back(song_button(int(i), songs[i].title));
    spots.push_back(scroll_button(true));
    spots.push_back(scroll_button(false));
    // The drawn buttons and the mask written below come from the same list, so what is seen and
    // what can be clicked stay in step.
    for (const HotSpot& h : spots) foreground_button(colour, alpha, h);
    auto grey_jpeg = [](const GreyCanvas& c) {
        std::vector<uint8_t> rgb(c.px.size() * 3);
        for (size_t i = 0; i < c.px.size(); ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = c.px[i];
        // Quality 100 and full chroma keep the weight at exactly 0 over the text column.
        return jpeg_encode_rgb(c.w, c.h, rgb, JpegOptions{100, SAMPLING_444, false});
    };
    write_data(b, "fg_color.jpg", grey_jpeg(colour));
    write_data(b, "fg_alpha.jpg", grey_jpeg(alpha));
    write_data(b, "back_mask.bmp", mask_bmp_bytes(mask_of(spots)));
}

// Keeps a value on one line: "A\nB" becomes "A B". A line break left in a title would start a new
// line of its own in the written album.ini.
std::string ini_value(const std::string& v) {
    std::string out;
    for (char c : v) out += (c == '\r' || c == '\n') ? ' ' : c;
    return trim(out);
}

struct Made {
    std::string title;
    size_t songs = 0;
};

// Gathers the songs, then makes the files: scan SRC, apply album.ini, fill gaps by base name, name
// and sort, then glyph sheet, pages, words, modules, foreground and album.ini, and last the check
// of the whole. Errors leave as exceptions and the caller removes temp; out_report is set only on
// success.
Made make_album(const fs::path& src, const fs::path& temp, const std::string& font_dir, Report* out_report) {
    Build b;
    b.src = src;
    b.data = temp / "data";
    // The source folder's files, by kind.
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms do not throw. A failure while stepping ends the loop and is reported
    // after it, so a folder read halfway is not taken for a complete one. Subfolders are passed
    // over.
    for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        if (it->is_regular_file(kind_ec)) names.push_back(it->path().filename().string());
    }
    if (ec) throw SourceError{"'" + src.string() + "': cannot be read: " + ec.message()};
    // The order in which a folder lists its files is unspecified. Sorting makes the result
    // repeatable, as it decides the first picture and which of NAME.jpg and NAME.png is used.
    std::sort(names.begin(), names.end());
    std::map<std::string, SourceSong> songs;
    std::vector<std::string> pictures;
    std::map<std::string, std::string> words_by_base;
    std::map<std::string, std::string> picture_by_base;
    bool have_ini = false;
    for (const std::string& n : names) {
        const fs::path p(n);
        const std::string ext = lower(p.extension().string()), base = p.stem().string();
        if (lower(n) == "album.ini") {
            have_ini = true;
        } else if (has_extension(ext, {".mod", ".nst", ".stk", ".m15", ".wow", ".s3m", ".xm", ".it", ".mdsq"})) {
            // Looking up a new base name creates its entry, so a module already set means a second
            // one: "x.mod" beside "x.xm" is refused, as neither has a better claim.
            SourceSong& s = songs[base];
            if (!s.module.empty())
                throw SourceError{"'" + s.module + "' and '" + n + "': two modules for the song '" + base + "'"};
            s.base = base;
            s.module = n;
        } else if (has_extension(ext, {".jpg", ".jpeg", ".png"})) {
            pictures.push_back(n);
            if (picture_by_base.count(base) == 0) picture_by_base[base] = n;
            else b.report.warnings.push_back("'" + n + "': '" + picture_by_base[base] + "' is the picture of '" + base + "'");
        } else if (ext == ".txt") {
            words_by_base[base] = n;
        }
    }
    SourceIni ini;
    if (have_ini) {
        const std::vector<uint8_t> bytes = read_source(src / "album.ini", "album.ini", 1 << 20);
        ini = read_source_ini(std::string(bytes.begin(), bytes.end()));
        for (const SourceIni::Section& sec : ini.sections) {
            // May create a song that the scan did not find, for a section whose name matches no
            // module file; it then needs a module= key.
            SourceSong& s = songs[sec.name];
            s.base = sec.name;
            // A missing key leaves the field as it was. The value must pass album_plain_file_name
            // and be a regular file in SRC.
            auto file_key = [&](const char* key, std::string* field) {
                auto it = sec.keys.find(key);
                if (it == sec.keys.end()) return;
                if (!album_plain_file_name(it->second) || !fs::is_regular_file(src / it->second))
                    throw SourceError{"'album.ini' [" + sec.name + "]: " + key + "=" + it->second + " is not a file in " + src.string()};
                *field = it->second;
            };
            file_key("module", &s.module);
            file_key("picture", &s.picture);
            file_key("words", &s.words);
            if (auto it = sec.keys.find("title"); it != sec.keys.end()) s.title = ini_value(it->second);
            for (const char* key : {"odd", "even"}) {
                auto it = sec.keys.find(key);
                if (it == sec.keys.end()) continue;
                const std::string& v = it->second;
                // The length and digit tests come before stoi, which could otherwise throw; "256"
                // passes them and is stopped by the last test.
                if (v.empty() || v.size() > 3 || v.find_first_not_of("0123456789") != std::string::npos || std::stoi(v) > 255)
                    throw SourceError{"'album.ini' [" + sec.name + "]: " + key + "=" + v + " is not a grey level 0 to 255"};
                (std::strcmp(key, "odd") == 0 ? s.odd : s.even) = std::stoi(v);
            }
            // Tested after the keys are applied, since module= may have supplied what the scan did
            // not.
            if (s.module.empty())
                throw SourceError{"'album.ini' line " + std::to_string(sec.line) + ": [" + sec.name + "] names no song (no module " +
                                  sec.name + ".mod and no module= key)"};
        }
    }
    std::vector<SourceSong> list;
    for (auto& [base, s] : songs) {
        // Names given in album.ini win; files of the same base name only fill what is still empty.
        if (s.picture.empty() && picture_by_base.count(base)) s.picture = picture_by_base[base];
        if (s.words.empty() && words_by_base.count(base)) s.words = words_by_base[base];
        // Runs after album.ini is applied, so a title given there stays, while the order number
        // still comes from the base name.
        name_song(s);
        list.push_back(s);
    }
    for (const auto& [base, file] : words_by_base)
        if (songs.count(base) == 0) b.report.warnings.push_back("'" + file + "': no module of that name: not a song");
    if (list.empty()) throw SourceError{"'" + src.string() + "': no module (NAME.mod, NAME.s3m, NAME.xm or NAME.mdsq): an album needs 1 to 10 songs"};
    if (list.size() > size_t(ALBUM_SONGS_MAX))
        throw SourceError{"'" + src.string() + "': " + std::to_string(list.size()) + " songs; an album holds at most " +
                          std::to_string(ALBUM_SONGS_MAX)};
    std::stable_sort(list.begin(), list.end(), [](const SourceSong& a, const SourceSong& b) {
        // Numbers compare as numbers, so "2-b" precedes "10-a", which sorting as text would
        // reverse. A song without a number counts as 2 to the power 40, above any six-digit
        // number, and follows the numbered ones. Equal numbers go by base name.
        const long na = a.order_number < 0 ? 1L << 40 : a.order_number, nb = b.order_number < 0 ? 1L << 40 : b.order_number;
        return na != nb ? na < nb : a.base < b.base;
    });
    const std::string album_title = ini.title.empty() ? fs::absolute(src).lexically_normal().filename().string() : ini_value(ini.title);
    std::string title_shown = album_title;
    // A path with a trailing slash has an empty last part: for "/x/music/" the parent is
    // "/x/music", whose last part gives "music".
    if (title_shown.empty()) title_shown = fs::absolute(src).lexically_normal().parent_path().filename().string();

    std::string font_error;
    if (!fonts_open(font_dir, &font_error)) throw SourceError{font_error};
    // Closes the fonts on every way out from here, exceptions included. It is declared after the
    // test, so a failed fonts_open is not followed by a close.
    struct FontsClose {
        ~FontsClose() { fonts_close(); }
    } fonts_closer;
    // The data folder has to exist before the glyph sheet or any other file is written to it.
    fs::create_directories(b.data);
    if (!make_glyph_sheet(b.data.string())) throw SourceError{"cannot make the glyph sheet"};

    // The title page.
    std::string cover;
    // The comparison ignores case and the loop does not stop at a match, so with two covers the
    // last in sorted order is used.
    for (const std::string& n : pictures)
        if (lower(fs::path(n).stem().string()) == "cover") cover = n;
    if (cover.empty() && !pictures.empty()) cover = pictures.front();
    const RgbPicture cover_page = cover.empty() ? plain_picture() : load_picture(b, cover);
    write_page(b, "back.jpg", cover_page);
    b.report.lines.push_back("title page: " + (cover.empty() ? std::string("a plain picture (no picture in the folder)") : cover));

    std::string ini_text = "; written by tarvik new\ntitle=" + title_shown + "\n";
    for (size_t i = 0; i < list.size(); ++i) {
        SourceSong& s = list[i];
        const std::string n = std::to_string(i + 1);
        b.report.lines.push_back("song " + n + ": " + s.title);
        std::string page_name = "back.jpg";
        RgbPicture page = cover_page;
        // A song without a picture of its own, or with the cover as its picture, shares back.jpg;
        // no second copy is written.
        if (!s.picture.empty() && s.picture != cover) {
            page = load_picture(b, s.picture);
            page_name = "song" + n + ".jpg";
            write_page(b, page_name, page);
        }
        b.source_of["data/" + page_name] = s.picture.empty() ? cover : s.picture;
        b.report.lines.push_back("  page: " + (s.picture.empty() ? (cover.empty() ? "the plain picture" : cover + " (the cover)") : s.picture));
        // Text colours: dark or light lines, whichever reads better on the column; given ones
        // are checked.
        if (s.odd < 0 || s.even < 0) {
            const double dark = column_contrast(page, s.odd < 0 ? 40 : s.odd, s.even < 0 ? 0 : s.even);
            const double light = column_contrast(page, s.odd < 0 ? 220 : s.odd, s.even < 0 ? 255 : s.even);
            const bool use_light = light > dark;
            if (s.odd < 0) s.odd = use_light ? 220 : 40;
            if (s.even < 0) s.even = use_light ? 255 : 0;
        }
        // Measured again for the final pair, because greys that were both given have not been
        // tested yet.
        const double contrast = column_contrast(page, s.odd, s.even);
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.1f:1", contrast);
        b.report.lines.push_back("  words: " + (s.words.empty() ? std::string("none (the title only)") : s.words) +
                                 ", lines grey " + std::to_string(s.odd) + " and " + std::to_string(s.even) +
                                 " (contrast at least " + ratio + " on nine tenths of the column)");
        if (contrast < CONTRAST_LEAST)
            b.report.warnings.push_back("'" + (s.picture.empty() ? (cover.empty() ? s.base : cover) : s.picture) +
                                        "': the words of '" + s.title + "' will be hard to read on it (contrast " + ratio +
                                        " on a tenth of the text column, x 200 to 600); a calmer, darker or lighter "
                                        "picture there reads better");
        const std::string words_name = "song" + n + ".txt", module_name = "song" + n + ".mdsq";
        // Without a words file the text holds only the title, so a fault in it is traced to the
        // module.
        b.source_of["data/" + words_name] = s.words.empty() ? s.module : s.words;
        make_words(b, s, words_name);
        make_module(b, s, module_name);
        ini_text += "[song]\ntitle=" + ini_value(s.title) + "\npage=" + page_name + "\ntext=" + words_name + "\nmodule=" +
                    module_name + "\nodd=" + std::to_string(s.odd) + "\neven=" + std::to_string(s.even) + "\n";
    }
    make_foreground(b, title_shown, list);
    write_data(b, "album.ini", std::vector<uint8_t>(ini_text.begin(), ini_text.end()));

    // The album as the album reads it: any warning or error is a fault of the source.
    std::vector<std::string> problems;
    // Must come after album.ini is written, since the folder is checked as a complete album.
    // Anything but 0 abandons it.
    if (tarvik_check_album(temp.string(), &problems) != 0) {
        std::string message;
        for (const std::string& p : problems) {
            // The part before the first colon is looked up: a problem starting "data/song1.mdsq:"
            // is reported under the module it was made from. One without a known file is shown
            // unchanged.
            const std::string file = p.substr(0, p.find(':'));
            auto it = b.source_of.find(file);
            message += "\n  " + (it != b.source_of.end() && !it->second.empty() ? "'" + it->second + "' (" + p + ")" : p);
        }
        throw SourceError{"the album made does not check clean:" + message};
    }
    *out_report = b.report;
    return Made{title_shown, list.size()};
}

}  // namespace

// Checks the arguments and both folders before anything is created, makes a temporary folder, lets
// make_album fill it, and then either renames it to ALBUM or removes it.
int tarvik_new(int argc, char** argv) {
    const char* src_arg = nullptr;
    const char* out_arg = nullptr;
    std::string font_dir = TARVIK_DEJAVU_DIR;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
            std::fputs(k_usage, stdout);
            return 0;
        } else if (std::strcmp(argv[k], "-o") == 0 && k + 1 < argc) {
            out_arg = argv[++k];
        } else if (std::strcmp(argv[k], "--font-dir") == 0 && k + 1 < argc) {
            font_dir = argv[++k];
        } else if (argv[k][0] == '-' || src_arg != nullptr) {
            std::fprintf(stderr, "tarvik new: unexpected argument '%s'\n\n%s", argv[k], k_usage);
            return TARVIK_EXIT_USAGE;
        } else {
            src_arg = argv[k];
        }
    }
    if (src_arg == nullptr || out_arg == nullptr || *src_arg == 0 || *out_arg == 0) {
        std::fputs(k_usage, stderr);
        return TARVIK_EXIT_USAGE;
    }
    const fs::path src(src_arg), album(out_arg);
    std::error_code ec;
    if (!fs::is_directory(src, ec)) {
        std::fprintf(stderr, "tarvik new: '%s' is not a folder\n", src_arg);
        return TARVIK_EXIT_USAGE;
    }
    // symlink_status does not follow links, so a link at ALBUM counts as existing even when its
    // target is missing or is an empty folder.
    const fs::file_status album_status = fs::symlink_status(album, ec);
    const bool album_empty_dir = fs::is_directory(album_status) && fs::is_empty(album, ec) && !ec;
    if (fs::exists(album_status) && !album_empty_dir) {
        std::fprintf(stderr, "tarvik new: '%s' already exists: give a new folder (nothing is replaced)\n", out_arg);
        return TARVIK_EXIT_USAGE;
    }
    // The temporary folder lies beside ALBUM, so that the last step is a rename.
    fs::path parent = album.parent_path();
    // A bare name such as "night" has no parent part; the album then goes into the current folder.
    if (parent.empty()) parent = ".";
    if (!fs::is_directory(parent, ec)) {
        std::fprintf(stderr, "tarvik new: '%s' is not a folder to make the album in\n", parent.string().c_str());
        return 1;
    }
    fs::path temp;
    for (int n = 0; n < 1000 && temp.empty(); ++n) {
        // For "albums/night" and process 4321 the first try is "albums/.night.new-4321-0".
        // create_directory returns false for a name already there, so a leftover folder is never
        // reused and the next number is tried.
        fs::path candidate = parent / ("." + album.filename().string() + ".new-" + std::to_string(getpid()) + "-" + std::to_string(n));
        if (fs::create_directory(candidate, ec)) temp = candidate;
    }
    if (temp.empty()) {
        std::fprintf(stderr, "tarvik new: cannot make a folder in '%s': %s\n", parent.string().c_str(), ec.message().c_str());
        return 1;
    }
    Report report;
    Made made;
    int status = 0;
    try {
        made = make_album(src, temp, font_dir, &report);
    } catch (const SourceError& e) {
        std::fprintf(stderr, "tarvik new: %s\n", e.message.c_str());
        // A failed write is a fault of the destination and gives 1; the other messages concern
        // SRC.
        status = e.message.rfind("cannot write", 0) == 0 ? 1 : TARVIK_EXIT_USAGE;
    } catch (const std::exception& e) {
        // Covers what is not a SourceError, such as the exceptions of std::filesystem or a lack of
        // memory, so that the clean-up below still runs.
        std::fprintf(stderr, "tarvik new: %s\n", e.what());
        status = 1;
    }
    if (status == 0) {
        // The empty folder gives way only now, after a successful build. The error of the removal
        // is not looked at: rename sets ec again, and its result decides.
        if (album_empty_dir) fs::remove(album, ec);
        fs::rename(temp, album, ec);
        if (ec) {
            std::fprintf(stderr, "tarvik new: cannot make '%s': %s\n", out_arg, ec.message().c_str());
            status = 1;
        }
    }
    // The one place where failures after the temporary folder was made end up, a failed rename
    // included.
    if (status != 0) {
        fs::remove_all(temp, ec);
        return status;
    }
    // The report goes to stderr as well; stdout is used only for the --help text.
    std::fprintf(stderr, "tarvik new: %s -> %s: \"%s\", %zu song%s\n", src_arg, out_arg, made.title.c_str(), made.songs,
                 made.songs == 1 ? "" : "s");
    for (const std::string& l : report.lines) std::fprintf(stderr, "  %s\n", l.c_str());
    for (const std::string& w : report.warnings) std::fprintf(stderr, "  warning: %s\n", w.c_str());
    std::fprintf(stderr, "the album checks clean: play it with tinvale '%s'\n", out_arg);
    return 0;
}

#else

#include <cstdio>

// Stands in under the same name and signature when TARVIK_HAVE_NEW is off, so callers need no
// condition of their own. It ignores its arguments and fails with the usage status.
int tarvik_new(int, char**) {
    std::fputs("tarvik new: this build has no picture and font libraries; make albums with the Linux tarvik\n", stderr);
    return TARVIK_EXIT_USAGE;
}

#endif

// tarvik_convert.cpp -- `tarvik convert`: a classic tracker module into an album module, or an S3M
// module into the stored form of extended modules, with a report of what the album plays
// otherwise (standard error, and JSON on standard output).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/tarvik_commands.h"
#include "app/tarvik_json.h"
#include "authoring/classic_module.h"
#include "authoring/extended_read.h"
#include "authoring/extended_writer.h"
#include "authoring/module_convert.h"
#include "authoring/s3m_module.h"
#include "music/extended_module.h"
#include "music/player.h"
#include "platform/files.h"

namespace {

// Turns a command line into one converted output file plus a report. tarvik_convert parses the
// options, checks the paths and loads the input into memory, then its leading bytes decide the
// route: a playable extended format goes to convert_extended, anything else to the classic reader
// and module_convert. Both routes build the whole output in memory, write it in one call and print
// the report after the write has succeeded. The text report goes to standard error and the JSON to
// standard output, so the two can be separated by redirection. Exit status 2 means bad arguments
// or unusable input, 1 a failed write.
const char k_usage[] =
    "usage: tarvik convert IN -o OUT.mdsq [--echo DELAY,LEVEL] [--flags N=LETTERS] [--send N=LEVEL]\n"
    "                      [--vorbis QUALITY] [--no-loop] [--classic=no] [--json]\n"
    "\n"
    "Turns a classic module (31 samples with a tag such as M.K., 6CHN, 8CHN, FLT8 or 12CH, or 15\n"
    "samples without a tag) into an album module that the album plays as the classic trackers do,\n"
    "or an S3M module into an extended one that it plays as the multi-sample tracker does, and\n"
    "reports the channels, the length, and what the album still plays differently. For S3M only\n"
    "--vorbis, --no-loop (which changes nothing) and --json apply.\n"
    "\n"
    "  -o FILE              output file (written under a temporary name, renamed when complete)\n"
    "  --classic=no         rewrite the effects into the album's own meanings instead (the album's\n"
    "                       sound: 4 echo level, 6 sweep, 7 cutoff, 8 second position)\n"
    "  --echo DELAY,LEVEL   the echo: delay 1..24 ticks, feedback level 1..255 (default 24,100)\n"
    "  --flags N=LETTERS    sample N (1..31) gets the effect letters A S D C R W; repeatable\n"
    "  --send N=LEVEL       sample N sends LEVEL (0..32) to the echo; repeatable; none by default\n"
    "  --vorbis QUALITY     store samples as Ogg Vorbis at QUALITY (-0.1..1) where that is smaller\n"
    "  --no-loop            with --classic=no: end the song at its first jump back instead of\n"
    "                       looping for ever (classic playback ends a song where it would repeat)\n"
    "  --json               the report as JSON on standard output\n"
    "  --help               show this text\n";

// "N=VALUE" with N a sample number 1..31.
bool parse_sample_option(const char* text, int* sample, std::string* value) {
    // Splits at the first '='. For "3=AS", strtol stops exactly at the '=', so *sample becomes 2
    // (counted from zero) and *value "AS". Both outputs stay untouched on failure.
    const char* eq = std::strchr(text, '=');
    if (eq == nullptr) return false;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    // end != eq rejects text between the number and the '=', as in "3x=AS". An absent number, as
    // in "=AS", converts to 0 and fails the lower bound.
    if (end != eq || n < 1 || n > 31) return false;
    *sample = int(n) - 1;
    *value = eq + 1;
    return true;
}

// Accepts a whole decimal number within low..high, both ends included, and leaves *out alone
// otherwise.
bool parse_int(const std::string& text, int low, int high, int* out) {
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol gives 0 with *end at the terminator, which would pass
    // wherever low is 0, as for --send.
    if (errno != 0 || text.empty() || *end != '\0' || v < low || v > high) return false;
    *out = int(v);
    return true;
}

// loops_forever has two meanings: under classic playback the song exceeds an hour, and with the
// album's own effects it really has no end. In both cases r.seconds is not used. Otherwise a
// length of 185 seconds gets " (185.0 s)" after its minutes form.
std::string length_text(const ConvertReport& r) {
    if (r.loops_forever) return r.classic ? "more than an hour" : "loops forever";
    char buf[32];
    std::snprintf(buf, sizeof buf, " (%.1f s)", r.seconds);
    return minutes_text(r.seconds) + buf;
}

// The sample count alone decides the wording, because the 15-sample layout carries no tag to show.
std::string format_text(const ClassicModule& m) {
    if (m.sample_count == 15) return "15 samples, no tag";
    return "31 samples, tag " + m.tag;
}

// Everything goes to standard error, which leaves standard output free for print_json. Channels
// are stored from zero and shown from one, so channel 0 reads as "channel 1"; order, pattern and
// row are printed as stored.
void print_text(const char* in, const char* out, const ClassicModule& m, const ConvertReport& r) {
    std::fprintf(stderr, "tarvik convert: %s -> %s\n", in, out);
    std::fprintf(stderr, "  format:   %s, %d channels\n", format_text(m).c_str(), r.channels_in);
    std::fprintf(stderr, "  channels: %d\n", r.channels);
    std::fprintf(stderr, "  playback: %s\n", r.classic ? "classic" : "the album's own effects (--classic=no)");
    std::fprintf(stderr, "  length:   %s\n", length_text(r).c_str());
    std::fprintf(stderr, "  samples:  %d raw, %d Vorbis\n", r.raw_samples, r.vorbis_samples);
    for (const std::string& c : r.changes) std::fprintf(stderr, "  changed:  %s\n", c.c_str());
    for (const std::string& w : r.warnings) std::fprintf(stderr, "  warning:  %s\n", w.c_str());
    // The two endless cases need different advice: --no-loop has its effect with --classic=no, so
    // it is suggested only there.
    if (r.loops_forever && r.classic)
        std::fprintf(stderr, "  warning:  the song plays for more than an hour (pattern loops within loops), "
                             "so the album would stay on it\n");
    else if (r.loops_forever)
        std::fprintf(stderr, "  warning:  the song never ends, so the album would not move on (try --no-loop)\n");
    // The early return keeps the heading for differing effects from appearing above an empty list.
    if (r.effects.empty()) {
        std::fprintf(stderr, "  effects:  all play as in a classic tracker\n");
        return;
    }
    std::fprintf(stderr, "  effects played differently or not at all:\n");
    for (const EffectNote& e : r.effects)
        std::fprintf(stderr, "    %-38s %5d x, first at order %d (pattern %d) row %d channel %d: %s%s\n",
                     e.effect.c_str(), e.count, e.order, e.pattern, e.row, e.channel + 1, e.how.c_str(),
                     e.timing ? " [timing]" : "");
}

// Writes one JSON object by hand, so each piece is responsible for its own commas. Text taken from
// paths or the module passes through json_string, which supplies the quotes as well as the
// escapes.
void print_json(const char* in, const char* out, const ClassicModule& m, const ConvertReport& r) {
    std::printf("{\n  \"file\": %s,\n  \"output\": %s,\n", json_string(in).c_str(), json_string(out).c_str());
    // An absent tag becomes the bare word null, not a quoted string. The temporary from
    // json_string lives until printf returns, so its c_str() stays valid for the call.
    std::printf("  \"format\": {\"samples\": %d, \"tag\": %s},\n", m.sample_count,
                m.tag.empty() ? "null" : json_string(m.tag).c_str());
    std::printf("  \"channels_in\": %d,\n  \"channels\": %d,\n", r.channels_in, r.channels);
    std::printf("  \"classic\": %s,\n", r.classic ? "true" : "false");
    // "length" is always a string for people to read, while "seconds" is a number, or null when
    // the song has no measured end.
    if (r.loops_forever) std::printf("  \"length\": %s,\n  \"seconds\": null,\n", json_string(length_text(r)).c_str());
    else std::printf("  \"length\": %s,\n  \"seconds\": %.3f,\n", json_string(length_text(r)).c_str(), r.seconds);
    std::printf("  \"raw_samples\": %d,\n  \"vorbis_samples\": %d,\n", r.raw_samples, r.vorbis_samples);
    // Ends every array with a comma, so it can only be used where another member follows;
    // "effects" closes the object below.
    auto list = [](const char* name, const std::vector<std::string>& items) {
        std::printf("  \"%s\": [", name);
        for (size_t k = 0; k < items.size(); ++k) std::printf("%s%s", k ? ", " : "", json_string(items[k]).c_str());
        std::printf("],\n");
    };
    list("changes", r.changes);
    list("warnings", r.warnings);
    std::printf("  \"effects\": [");
    for (size_t k = 0; k < r.effects.size(); ++k) {
        const EffectNote& e = r.effects[k];
        // The separator comes before each entry except the first, which avoids a trailing comma.
        // The channel is raised by one to agree with the text report.
        std::printf("%s\n    {\"effect\": %s, \"how\": %s, \"timing\": %s, \"count\": %d, "
                    "\"first\": {\"order\": %d, \"pattern\": %d, \"row\": %d, \"channel\": %d}}",
                    k ? "," : "", json_string(e.effect).c_str(), json_string(e.how).c_str(),
                    e.timing ? "true" : "false", e.count, e.order, e.pattern, e.row, e.channel + 1);
    }
    // With entries the bracket goes on its own line; without them the result is a plain [].
    std::printf("%s]\n}\n", r.effects.empty() ? "" : "\n  ");
}

// The input up to `limit` bytes (the rest is never part of a module); false with the reason in
// *why when it is not a regular file or cannot be read.
bool read_file(const char* path, size_t limit, std::vector<uint8_t>* bytes, std::string* why) {
    // Cleared first, so a second call with a larger limit starts again from the beginning of the
    // file instead of appending to the earlier bytes.
    bytes->clear();
    FileKind kind = FileKind::Missing;
    FILE* f = file_open_regular(path, &kind);
    if (f == nullptr) {
        *why = file_open_error(kind);
        return false;
    }
    uint8_t buf[65536];
    // Each read asks for no more than the room left: with a limit of 100000 the requests are at
    // most 65536 and then 34464 bytes. A longer file is cut at the limit and still counts as
    // success, so the caller must compare the size with the limit to notice.
    for (size_t n; bytes->size() < limit && (n = std::fread(buf, 1, std::min(sizeof buf, limit - bytes->size()), f)) > 0;)
        bytes->insert(bytes->end(), buf, buf + n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart. The
    // stream is closed either way.
    bool ok = std::ferror(f) == 0;
    if (!ok) *why = std::strerror(errno);
    std::fclose(f);
    return ok;
}

// What an S3M conversion did, for the report.
struct ExtendedReport {
    // Points to text the report does not own; convert_extended replaces it with the name of the
    // format it read.
    const char* format = "S3M";
    int channels_in = 0;
    int channels = 0;
    std::vector<std::string> changes;
    std::vector<std::string> warnings;
    double seconds = -1;  // -1: plays on for more than an hour
    ExtendedWriteReport stored;
};

// The S3M's channels that are not marked unused (0xFF), for the report.
int s3m_channels_in(const std::vector<uint8_t>& bytes) {
    // The S3M header holds 32 channel settings, one byte each, at offsets 64 to 95. The size test
    // keeps a short input from being read past its end.
    int n = 0;
    for (size_t c = 64; c < 96 && c < bytes.size(); ++c) n += bytes[c] != 0xFF;
    return n;
}

// The counterpart of print_text for extended modules. It has no effects section, and a negative
// r.seconds selects the "more than an hour" wording.
void print_extended_text(const char* in, const char* out, const ExtendedReport& r) {
    std::fprintf(stderr, "tarvik convert: %s -> %s\n", in, out);
    std::fprintf(stderr, "  format:   %s, %d channels\n", r.format, r.channels_in);
    std::fprintf(stderr, "  channels: %d\n", r.channels);
    std::fprintf(stderr, "  playback: extended (the multi-sample tracker's rules)\n");
    if (r.seconds >= 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " (%.1f s)", r.seconds);
        std::fprintf(stderr, "  length:   %s%s\n", minutes_text(r.seconds).c_str(), buf);
    } else {
        std::fprintf(stderr, "  length:   more than an hour\n");
    }
    std::fprintf(stderr, "  samples:  %d raw, %d Vorbis\n", r.stored.raw_samples, r.stored.vorbis_samples);
    for (const std::string& c : r.changes) std::fprintf(stderr, "  changed:  %s\n", c.c_str());
    for (const std::string& w : r.warnings) std::fprintf(stderr, "  warning:  %s\n", w.c_str());
}

// Shares most keys with print_json, but "format" holds a type instead of samples and tag, and
// there is no "length" string. r.format is inserted without escaping, so format names must contain
// no quote or backslash.
void print_extended_json(const char* in, const char* out, const ExtendedReport& r) {
    std::printf("{\n  \"file\": %s,\n  \"output\": %s,\n", json_string(in).c_str(), json_string(out).c_str());
    std::printf("  \"format\": {\"type\": \"%s\"},\n", r.format);
    std::printf("  \"channels_in\": %d,\n  \"channels\": %d,\n", r.channels_in, r.channels);
    std::printf("  \"classic\": false,\n  \"playback\": \"extended\",\n");
    if (r.seconds >= 0) std::printf("  \"seconds\": %.3f,\n", r.seconds);
    else std::printf("  \"seconds\": null,\n");
    std::printf("  \"raw_samples\": %d,\n  \"vorbis_samples\": %d,\n", r.stored.raw_samples, r.stored.vorbis_samples);
    auto list = [](const char* name, const std::vector<std::string>& items) {
        std::printf("  \"%s\": [", name);
        for (size_t k = 0; k < items.size(); ++k) std::printf("%s%s", k ? ", " : "", json_string(items[k]).c_str());
        std::printf("],\n");
    };
    list("changes", r.changes);
    list("warnings", r.warnings);
    // The empty list keeps the "effects" key present for readers that handle both kinds of report.
    std::printf("  \"effects\": []\n}\n");
}

// An extended module (S3M, XM, IT) into its stored form. Returns the exit status.
int convert_extended(const char* in_path, const char* out_path, const std::vector<uint8_t>& bytes, const ConvertOptions& options,
                bool json) {
    ExtendedModule module;
    ExtendedReport report;
    std::string refusal;
    // A refusal ends the conversion before anything is written. The reader's warnings go straight
    // into the report and appear only if the conversion succeeds.
    if (!extended_read(bytes, &module, &report.warnings, &refusal)) {
        std::fprintf(stderr, "tarvik convert: '%s' %s\n", in_path, refusal.c_str());
        return TARVIK_EXIT_USAGE;
    }
    report.format = extended_format_name(module.format);
    // An S3M is counted from its raw header, because module.channels holds the number after unused
    // ones are dropped. With 16 channels in the header and 12 in the module, the report says 4
    // were dropped. For other formats both counts are equal, so that message does not arise.
    report.channels_in = module.format == EXTENDED_S3M ? s3m_channels_in(bytes) : module.channels;
    report.channels = module.channels;
    if (report.channels < report.channels_in)
        report.changes.push_back(std::to_string(report.channels_in - report.channels) +
                                 " channels that play nothing here (disabled or AdLib) dropped; the others keep their order");
    int stereo = 0;
    // Adds one for each sample whose stereo bit is set; the comparison makes the sum count samples
    // rather than add up flag values.
    for (const ExtendedSample& s : module.samples) stereo += (s.flags & SAMPLE_STEREO) != 0;
    if (stereo) report.changes.push_back(std::to_string(stereo) + " stereo sample" + (stereo == 1 ? "" : "s") +
                                         " mixed to one channel");
    // Only the Vorbis settings carry over from the command line; the caller has already refused
    // the options that apply to classic modules alone.
    ExtendedWriteOptions write_options;
    write_options.vorbis = options.vorbis;
    write_options.vorbis_quality = options.vorbis_quality;
    const std::vector<uint8_t> out = extended_write(module, write_options, &report.stored);
    report.seconds = extended_length_seconds(module);
    int write_error = 0;
    // Reports are printed after this succeeds, so a JSON report on standard output implies that
    // the output was written.
    if (!file_write_whole(out_path, std::string(out.begin(), out.end()), &write_error)) {
        std::fprintf(stderr, "tarvik convert: cannot write '%s': %s\n", out_path, std::strerror(write_error));
        return 1;
    }
    print_extended_text(in_path, out_path, report);
    if (json) print_extended_json(in_path, out_path, report);
    return 0;
}

}  // namespace

// Walks the song with a Player of its own and converts the frame count at 44100 frames per second:
// 441000 frames give 10.0 seconds. A negative count, meaning the walk found no end within
// SONG_WALK_MAX_FRAMES, becomes -1.
double extended_length_seconds(const ExtendedModule& module) {
    Module borrowed;
    borrowed.extended = const_cast<ExtendedModule*>(&module);  // only read: the walker lets go of it
    auto walker = std::make_unique<Player>();
    const int64_t frames = player_song_frames(borrowed, walker.get(), SONG_WALK_MAX_FRAMES);
    // The caller still owns the module, so the pointer is taken back before borrowed is destroyed.
    borrowed.extended = nullptr;
    return frames >= 0 ? double(frames) / 44100.0 : -1;
}

// Options may come in any order, and a later one replaces an earlier one of the same kind. Paths
// are checked after the whole line is parsed, and the input is read only once they pass.
int tarvik_convert(int argc, char** argv) {
    const char* in_path = nullptr;
    const char* out_path = nullptr;
    bool json = false;
    ConvertOptions options;
    auto usage_error = [](const std::string& message) {
        std::fprintf(stderr, "tarvik convert: %s\n", message.c_str());
        return TARVIK_EXIT_USAGE;
    };
    for (int k = 1; k < argc; ++k) {
        const char* a = argv[k];
        // An option that needs a value but stands last matches none of the value branches and ends
        // up as an unexpected argument.
        bool has_value = k + 1 < argc;
        int sample = 0;
        std::string value;
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(k_usage, stdout);
            return 0;
        } else if (std::strcmp(a, "-o") == 0 && has_value) {
            out_path = argv[++k];
        } else if (std::strcmp(a, "--json") == 0) {
            json = true;
        } else if (std::strcmp(a, "--classic=no") == 0 || std::strcmp(a, "--classic=yes") == 0) {
            // "--classic=" is 10 characters long, so index 10 is the first letter of the value,
            // 'n' or 'y'.
            options.classic = a[10] == 'y';
        } else if (std::strcmp(a, "--no-loop") == 0) {
            options.no_loop = true;
        } else if (std::strcmp(a, "--echo") == 0 && has_value) {
            std::string v = argv[++k];
            size_t comma = v.find(',');
            // "12,80" splits into delay 12 and level 80. A second comma stays in the level text
            // and makes parse_int fail.
            if (comma == std::string::npos || !parse_int(v.substr(0, comma), 1, 24, &options.echo_delay) ||
                !parse_int(v.substr(comma + 1), 1, 255, &options.echo_level))
                return usage_error("--echo wants DELAY,LEVEL: a delay of 1 to 24 ticks and a level of 1 to 255");
        } else if (std::strcmp(a, "--flags") == 0 && has_value) {
            // Letters may repeat, up to 18 in total, but must be capitals from the set. The sample
            // index is 0 to 30 after parsing, which matches the arrays in options.
            if (!parse_sample_option(argv[++k], &sample, &value) || value.empty() ||
                value.find_first_not_of("ASDCRW") != std::string::npos || value.size() > 18)
                return usage_error("--flags wants N=LETTERS: a sample 1 to 31 and letters of A S D C R W");
            options.flags[sample] = value;
        } else if (std::strcmp(a, "--send") == 0 && has_value) {
            // The order matters: sample is set by the first call before the second uses it as an
            // index.
            if (!parse_sample_option(argv[++k], &sample, &value) || !parse_int(value, 0, 32, &options.send[sample]))
                return usage_error("--send wants N=LEVEL: a sample 1 to 31 and a level of 0 to 32");
        } else if (std::strcmp(a, "--vorbis") == 0 && has_value) {
            char* end = nullptr;
            options.vorbis_quality = std::strtof(argv[++k], &end);
            // Written as a negated range so that "nan", which strtof accepts, is refused too: its
            // comparisons are all false. end == argv[k] catches text with no number at all.
            if (end == argv[k] || *end != '\0' || !(options.vorbis_quality >= -0.1f && options.vorbis_quality <= 1.0f))
                return usage_error("--vorbis wants a quality from -0.1 to 1");
#if TARVIK_NO_VORBIS_ENCODER
            return usage_error("--vorbis needs the Vorbis encoder, which this build does not have");
#endif
            options.vorbis = true;
        } else if (a[0] == '-' || in_path != nullptr) {
            // Reached by unknown options, by options lacking their value and by a second input
            // path. A lone "-" lands here as well, so standard input cannot be named that way.
            std::fprintf(stderr, "tarvik convert: unexpected argument '%s'\n\n%s", a, k_usage);
            return TARVIK_EXIT_USAGE;
        } else {
            in_path = a;
        }
    }
    if (in_path == nullptr || out_path == nullptr) {
        std::fputs(k_usage, stderr);
        return TARVIK_EXIT_USAGE;
    }

    if (file_kind(out_path) == FileKind::Directory) return usage_error(std::string("'").append(out_path) + "': is a directory");
    // Compared before any writing, since the finished output would otherwise replace the module it
    // was made from.
    if (file_same(in_path, out_path)) return usage_error("the output '" + std::string(out_path) + "' is the input");
    std::vector<uint8_t> bytes;
    std::string why;
    // As much as a classic module can have; an S3M module that fills it is read again up to its own limit.
    bool read = read_file(in_path, CLASSIC_SIZE_MAX, &bytes, &why);
    // A buffer filled exactly to the classic limit may be cut short, so an extended module is read
    // again from the start with the larger limit. The format can be judged from the bytes already
    // held.
    if (read && bytes.size() == CLASSIC_SIZE_MAX && extended_format_of(bytes) != 0)
        read = read_file(in_path, EXTENDED_SIZE_MAX, &bytes, &why);
    // One test covers both reads, because the second stores its result in the same variable.
    if (!read) {
        std::fprintf(stderr, "tarvik convert: cannot read '%s': %s\n", in_path, why.c_str());
        return TARVIK_EXIT_USAGE;
    }
    // A format that is recognised but not playable does not enter this branch; it goes on to
    // classic_read like any other input.
    if (const int format = extended_format_of(bytes); format != 0 && extended_format_plays(format)) {
        // The options of album modules have no meaning for the extended kind.
        const char* classic_only = !options.classic ? "--classic=no" : options.echo_delay ? "--echo" : nullptr;
        for (int i = 0; i < 31 && classic_only == nullptr; ++i)
            if (!options.flags[i].empty()) classic_only = "--flags";
            else if (options.send[i]) classic_only = "--send";
        if (classic_only != nullptr)
            return usage_error("'" + std::string(in_path) + "' is an " + extended_format_name(format) + " module: " + classic_only +
                               " applies to classic modules only");
        return convert_extended(in_path, out_path, bytes, options, json);
    }
    ClassicModule module;
    std::string what;
    // what receives the detail for the message. For CLASSIC_OTHER_FORMAT it names the format
    // found, and the general refusal is replaced by one listing what can be converted.
    if (const ClassicStatus status = classic_read(bytes, &module, &what); status != CLASSIC_OK) {
        std::string message = classic_refusal(status, in_path, what);
        if (status == CLASSIC_OTHER_FORMAT)
            message = "'" + std::string(in_path) + "' is " + what + ", not a classic module; only classic, S3M and XM modules convert";
        std::fprintf(stderr, "tarvik convert: %s\n", message.c_str());
        return TARVIK_EXIT_USAGE;
    }

    ModuleWriter writer;
    ConvertReport report;
    std::string error;
    // The output is assembled in writer, so a failure here leaves the output path untouched.
    if (!module_convert(module, options, &writer, &report, &error)) {
        std::fprintf(stderr, "tarvik convert: '%s': %s\n", in_path, error.c_str());
        return TARVIK_EXIT_USAGE;
    }
    std::vector<uint8_t> out = writer.bytes();
    int write_error = 0;
    // A failed write returns 1 rather than 2, which lets a script tell an output problem from bad
    // arguments or a bad module.
    if (!file_write_whole(out_path, std::string(out.begin(), out.end()), &write_error)) {
        std::fprintf(stderr, "tarvik convert: cannot write '%s': %s\n", out_path, std::strerror(write_error));
        return 1;
    }
    print_text(in_path, out_path, module, report);
    if (json) print_json(in_path, out_path, module, report);
    return 0;
}

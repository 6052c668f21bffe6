// tarvik_music.cpp -- `tarvik info` (a module as a table or JSON) and `tarvik render` (a module
// played by a player of its own, set up as the album sets up its player, into a WAV or raw file).
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/tarvik_commands.h"
#include "music/channel.h"
#include "music/classic.h"
#include "authoring/extended_read.h"
#include "music/extended_module.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

// Loads a module into a private Player and either prints what it holds or plays it into files.
// Both commands go through load_module, which prints its own errors and returns the exit status.
// tarvik_info then picks the printers for extended modules or those that read the classic header.
// tarvik_render builds one RenderTrack per output, checks the names against each other, opens all
// outputs and then steps the players block by block together. The first track, the full mix,
// decides when the loop ends, and a failure or signal abandons all outputs.
constexpr int k_exit_bad_data = 65;
// Frames per second of the output, used to turn seconds into frames: the default 600 seconds are
// 26460000 frames.
constexpr uint32_t k_rate = 44100;

const char k_info_usage[] =
    "usage: tarvik info FILE [--json]\n"
    "\n"
    "Shows a module: title, channels, playback (classic or album), song length, order table,\n"
    "highest pattern, echo, and one row per sample (name, flags, echo send, length, loop,\n"
    "finetune, volume, raw or Vorbis). An extended module (converted from S3M): its format,\n"
    "title, channels, orders, patterns, and one row per sample (name, length, loop, 16-bit,\n"
    "C-5 speed, volume).\n"
    "\n"
    "  --json  the same as JSON\n"
    "  --help  show this text\n";

const char k_render_usage[] =
    "usage: tarvik render FILE -o OUT.wav|OUT.raw [--stems DIR] [--block N] [--max-seconds S]\n"
    "                   [--volume V]\n"
    "\n"
    "Plays a module from its start until the song ends and writes 44100 Hz 16-bit stereo:\n"
    "a WAV file, or raw little-endian interleaved samples for a name ending in .raw. A song\n"
    "with the classic mark ends the files at its end; any other at the end of its last block.\n"
    "\n"
    "  -o FILE          output file (written under a temporary name, renamed when complete;\n"
    "                   a device or FIFO is written directly)\n"
    "  --stems DIR      also one WAV file per channel, DIR/01.wav, DIR/02.wav, ...: the channel\n"
    "                   alone through the same mixer, with its own echo (a warning says when\n"
    "                   the echo line saturated: the stems then do not add up to the mix);\n"
    "                   without -o the full mix goes to DIR/mix.wav\n"
    "  --block N        frames per mixer call (default 8192)\n"
    "  --max-seconds S  stop after the block that reaches S seconds (default 600)\n"
    "  --volume V       master volume, 256 = unity (default 50, as in the album)\n"
    "  --help           show this text\n";

// Case matters here: "mix.WAV" does not end with ".wav". The size test comes first so that
// s.size() - n cannot wrap around.
bool ends_with(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Accepts a decimal number only if it fills the text to its end and lies from low to high, both
// included. "12x", an empty text and a value too large for long are refused, and *out then keeps
// its earlier value.
bool parse_long(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so it must be zero
    // before the call.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

// A player of the command's own, on the heap, with its module buffers while it lives.
struct CommandPlayer {
    std::unique_ptr<Player> player = std::make_unique<Player>();
    CommandPlayer() { player_init(player.get()); }
    ~CommandPlayer() { player_shutdown(player.get()); }
    // A copy would have two owners shutting down the same player, so tracks hold this struct
    // behind a pointer instead of copying it.
    CommandPlayer(const CommandPlayer&) = delete;
    CommandPlayer& operator=(const CommandPlayer&) = delete;
};

// Loads FILE into the player. Returns 0, or the exit status after printing the error.
int load_module(Player* player, const char* path, const char* command) {
    FileKind kind = FileKind::Missing;
    // Opened once just to report a missing or unsuitable file by its kind; the player then opens
    // the path itself.
    FILE* probe = file_open_regular(path, &kind);
    if (probe == nullptr) {
        std::fprintf(stderr, "tarvik %s: cannot open '%s': %s\n", command, path, file_open_error(kind));
        return TARVIK_EXIT_USAGE;
    }
    std::fclose(probe);
    int result = player_load_file(player, path);
    if (result == MODULE_BAD_VORBIS) {
        const ModuleError& error = player->module.error;
        // error.sample counts from 0, while the tables number samples from 1.
        std::fprintf(stderr, "tarvik %s: '%s': sample %d: the Vorbis block cannot be opened (code %d)\n",
                     command, path, error.sample + 1, error.vorbis_code);
        return k_exit_bad_data;
    }
    if (result != MODULE_LOADED) {
        std::fprintf(stderr, "tarvik %s: '%s' is not a module: no marker \"END\" at an even offset\n",
                     command, path);
        return TARVIK_EXIT_USAGE;
    }
    return 0;
}

// Reads at most 21 bytes and stops at a zero, so a name that fills its field needs no terminator.
// Bytes outside printable ASCII become dots, and trailing spaces are cut.
std::string sample_name(const uint8_t* h) {
    std::string name;
    for (int k = 0; k < 21 && h[k] != 0; ++k) name += (h[k] >= 32 && h[k] < 127) ? char(h[k]) : '.';
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// Bit 0 gives the first letter and bit 5 the last: flags 5, bits 0 and 2, give "AD". Higher bits
// are ignored.
std::string flag_letters(uint32_t flags) {
    static const char k_letters[] = "ASDCRW";
    std::string s;
    for (int b = 0; b < 6; ++b) {
        if (flags & (1u << b)) s += k_letters[b];
    }
    return s;
}

// One sample's values as both the table and the JSON show them, so the two forms cannot drift
// apart.
struct SampleRow {
    std::string name;
    std::string flags;
    uint32_t echo_send;
    uint32_t length, loop_start, loop_length, finetune, volume;
    // Points at a string literal chosen in sample_row, so nothing has to free it.
    const char* data;
    uint32_t bytes;
};

SampleRow sample_row(const Module& module, int i) {
    const uint8_t* h = module_sample_header(module.header, i);
    SampleRow r;
    r.name = sample_name(h);
    r.flags = flag_letters(channel_name_flags(h));
    // The byte straight after the 21 of the name. Values above 32 are shown as 0: 32 stays 32, 33
    // becomes 0.
    r.echo_send = h[21] > 32 ? 0 : h[21];
    r.length = module_sample_length(h);
    r.loop_start = module_sample_loop_start(h);
    r.loop_length = module_sample_loop_length(h);
    r.finetune = h[24];
    r.volume = h[25];
    const ModuleBlock& b = module.blocks[i];
    // Block type 0 is raw and 1 is Vorbis; any other value is shown as "none".
    r.data = b.type == 0 ? "raw" : (b.type == 1 ? "vorbis" : "none");
    r.bytes = b.bytes;
    return r;
}

void print_info_text(const Player& player, const char* path) {
    const Module& module = player.module;
    uint32_t song_length = module.header[MODULE_SONG_LENGTH];
    std::string title;
    for (int k = 0; k < 18 && module.header[k] != 0; ++k)
        title += (module.header[k] >= 32 && module.header[k] < 127) ? char(module.header[k]) : '.';
    std::printf("file:            %s\n", path);
    std::printf("title:           %s\n", title.c_str());
    std::printf("channels:        %d\n", module.channel_count);
    std::printf("playback:        %s\n", module.classic ? "classic" : "album");
    std::printf("song length:     %u\n", song_length);
    std::printf("order table:    ");
    // A song length above 128 is printed as stored, but the list stops at 128 entries so that
    // reading does not run past the order table.
    for (uint32_t k = 0; k < song_length && k < 128; ++k)
        std::printf(" %u", module.header[MODULE_ORDER_TABLE + k]);
    std::printf("\n");
    std::printf("highest pattern: %u\n", module.pattern_count);
    std::printf("echo:            delay %u ticks, level %u\n", player.echo_delay, player.echo_level);
    std::printf("\n %2s  %-21s %-6s %4s %6s %6s %6s %4s %4s  %s\n", "#", "name", "flags", "send",
                "length", "loop", "looplen", "fine", "vol", "data");
    for (int i = 0; i < MODULE_SAMPLES; ++i) {
        SampleRow r = sample_row(module, i);
        std::printf(" %2d  %-21s %-6s %4u %6u %6u %6u %4u %4u  %s", i + 1, r.name.c_str(),
                    r.flags.empty() ? "-" : r.flags.c_str(), r.echo_send, r.length, r.loop_start,
                    r.loop_length, r.finetune, r.volume, r.data);
        // "vorbis" is the only data text that starts with v, so the compressed size is shown just
        // for those samples.
        if (r.data[0] == 'v') std::printf(" (%u bytes)", r.bytes);
        std::printf("\n");
    }
}

// Prints the same values as print_info_text. The path, title, names and flags go through
// json_string because they need quoting; the remaining texts are fixed words and are quoted in the
// format.
void print_info_json(const Player& player, const char* path) {
    const Module& module = player.module;
    uint32_t song_length = module.header[MODULE_SONG_LENGTH];
    std::string title;
    for (int k = 0; k < 18 && module.header[k] != 0; ++k)
        title += (module.header[k] >= 32 && module.header[k] < 127) ? char(module.header[k]) : '.';
    std::printf("{\n  \"file\": %s,\n  \"title\": %s,\n  \"channels\": %d,\n  \"playback\": \"%s\",\n"
                "  \"song_length\": %u,\n",
                json_string(path).c_str(), json_string(title).c_str(), module.channel_count,
                module.classic ? "classic" : "album", song_length);
    std::printf("  \"order_table\": [");
    for (uint32_t k = 0; k < song_length && k < 128; ++k)
        std::printf("%s%u", k ? ", " : "", module.header[MODULE_ORDER_TABLE + k]);
    std::printf("],\n  \"highest_pattern\": %u,\n  \"echo_delay\": %u,\n  \"echo_level\": %u,\n",
                module.pattern_count, player.echo_delay, player.echo_level);
    std::printf("  \"samples\": [\n");
    for (int i = 0; i < MODULE_SAMPLES; ++i) {
        SampleRow r = sample_row(module, i);
        std::printf("    {\"number\": %d, \"name\": %s, \"flags\": %s, \"echo_send\": %u, "
                    "\"length\": %u, \"loop_start\": %u, \"loop_length\": %u, \"finetune\": %u, "
                    "\"volume\": %u, \"data\": \"%s\"",
                    i + 1, json_string(r.name).c_str(), json_string(r.flags).c_str(), r.echo_send,
                    r.length, r.loop_start, r.loop_length, r.finetune, r.volume, r.data);
        if (r.data[0] == 'v') std::printf(", \"compressed_size\": %u", r.bytes);
        // JSON allows no comma after the last element.
        std::printf("}%s\n", i + 1 < MODULE_SAMPLES ? "," : "");
    }
    std::printf("  ]\n}\n");
}

// Cleans a text of an extended module for output. Unlike sample_name it does not stop at a zero
// byte, which becomes a dot like other unprintable bytes.
std::string printable(const std::string& s) {
    std::string out;
    // The cast makes bytes from 128 up compare as large values even where char is signed, so a
    // two-byte UTF-8 letter becomes two dots.
    for (char ch : s) out += (uint8_t(ch) >= 32 && uint8_t(ch) < 127) ? ch : '.';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The two marker values are shown as signs, since as plain numbers they would read like pattern
// numbers.
std::string order_text(uint8_t o) {
    return o == EXTENDED_ORDER_SKIP ? "+++" : o == EXTENDED_ORDER_END ? "---" : std::to_string(o);
}

// The loop of a sample as "START-END" (frames, the end past the last frame looped), "-" for none.
std::string loop_text(const ExtendedSample& s) {
    if (!(s.flags & SAMPLE_LOOP)) return "-";
    // A ping-pong loop from 100 to 900 reads "100-900 pp".
    return std::to_string(s.loop_start) + "-" + std::to_string(s.loop_end) + ((s.flags & SAMPLE_PINGPONG) ? " pp" : "");
}

void print_extended_text(const ExtendedModule& m, const char* path) {
    std::printf("file:            %s\n", path);
    std::printf("format:          %s\n", extended_format_name(m.format));
    std::printf("title:           %s\n", printable(m.title).c_str());
    std::printf("channels:        %d\n", m.channels);
    std::printf("playback:        extended\n");
    std::printf("speed, tempo:    %u, %u\n", m.initial_speed, m.initial_tempo);
    std::printf("global volume:   %u\n", m.global_volume);
    std::printf("orders:          %zu\n", m.orders.size());
    std::printf("order table:    ");
    for (uint8_t o : m.orders) std::printf(" %s", order_text(o).c_str());
    std::printf("\n");
    std::printf("patterns:        %zu\n", m.patterns.size());
    // The table leaves this line out for a module without instruments; the JSON form prints the
    // count in both cases.
    if (m.instruments) std::printf("instruments:     %zu\n", m.instruments_list.size());
    std::printf("\n %3s  %-28s %8s %17s %6s %6s %4s\n", "#", "name", "length", "loop", "16-bit", "c5", "vol");
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const ExtendedSample& s = m.samples[i];
        std::printf(" %3zu  %-28s %8u %17s %6s %6u %4u\n", i + 1, printable(s.name).c_str(), s.length,
                    loop_text(s).c_str(), (s.flags & SAMPLE_16BIT) ? "yes" : "no", s.c5_speed, s.volume);
    }
}

void print_extended_json(const ExtendedModule& m, const char* path) {
    std::printf("{\n  \"file\": %s,\n  \"format\": \"%s\",\n  \"title\": %s,\n  \"channels\": %d,\n"
                "  \"playback\": \"extended\",\n  \"speed\": %u,\n  \"tempo\": %u,\n  \"global_volume\": %u,\n",
                json_string(path).c_str(), extended_format_name(m.format), json_string(printable(m.title)).c_str(), m.channels,
                m.initial_speed, m.initial_tempo, m.global_volume);
    std::printf("  \"orders\": [");
    // Orders are written as raw numbers here, so the skip and end markers appear as their values
    // and not as the signs of order_text.
    for (size_t k = 0; k < m.orders.size(); ++k) std::printf("%s%u", k ? ", " : "", m.orders[k]);
    std::printf("],\n  \"patterns\": %zu,\n  \"instruments\": %zu,\n  \"samples\": [", m.patterns.size(),
                m.instruments_list.size());
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const ExtendedSample& s = m.samples[i];
        // The comma goes before each element but the first. loop_start and loop_end are written
        // even when "loop" is false, so a reader must look at that field first.
        std::printf("%s\n    {\"number\": %zu, \"name\": %s, \"length\": %u, \"loop\": %s, \"loop_start\": %u, "
                    "\"loop_end\": %u, \"pingpong\": %s, \"bits16\": %s, \"c5_speed\": %u, \"volume\": %u}",
                    i ? "," : "", i + 1, json_string(printable(s.name)).c_str(), s.length,
                    (s.flags & SAMPLE_LOOP) ? "true" : "false", s.loop_start, s.loop_end,
                    (s.flags & SAMPLE_PINGPONG) ? "true" : "false", (s.flags & SAMPLE_16BIT) ? "true" : "false",
                    s.c5_speed, s.volume);
    }
    // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its own.
    std::printf("%s]\n}\n", m.samples.empty() ? "" : "\n  ");
}

// Redraws one line on stderr: the carriage return goes back to its start, and the caller prints
// the newline once rendering is over.
void progress(const Player& player, uint32_t frames) {
    const Module& module = player.module;
    uint32_t song_length = module.header[MODULE_SONG_LENGTH];
    uint32_t order = player.order_pos;
    int width = 40;
    // Order 16 of 64 fills 16 * 40 / 64 = 10 of the 40 cells. A song length of 0 gives an empty
    // bar instead of a division by zero.
    int filled = song_length ? int(uint64_t(order) * width / song_length) : 0;
    // Without this limit width - filled could go negative and turn into a huge string length.
    if (filled > width) filled = width;
    std::fprintf(stderr, "\r[%s%s] order %3u/%-3u %7.1f s", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(width - filled), '.').c_str(), order, song_length,
                 double(frames) / k_rate);
}

}  // namespace

int tarvik_info(int argc, char** argv) {
    const char* path = nullptr;
    bool json = false;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
            std::fputs(k_info_usage, stdout);
            return 0;
        } else if (std::strcmp(argv[k], "--json") == 0) {
            json = true;
        } else if (argv[k][0] == '-' || path != nullptr) {
            std::fprintf(stderr, "tarvik info: unexpected argument '%s'\n\n%s", argv[k], k_info_usage);
            return TARVIK_EXIT_USAGE;
        } else {
            path = argv[k];
        }
    }
    if (path == nullptr) {
        std::fputs(k_info_usage, stderr);
        return TARVIK_EXIT_USAGE;
    }
    // The destructor shuts the player down on each return below, so no path needs its own cleanup.
    CommandPlayer context;
    int status = load_module(context.player.get(), path, "info");
    if (status != 0) return status;
    // Extended modules have printers of their own, which read the ExtendedModule; the other pair
    // reads the header bytes.
    if (const ExtendedModule* m = context.player->module.extended) {
        if (json) print_extended_json(*m, path);
        else print_extended_text(*m, path);
        return 0;
    }
    if (json) print_info_json(*context.player, path);
    else print_info_text(*context.player, path);
    return 0;
}

namespace {

// One output of a render: a player of its own (the full mix, or one channel heard alone) and
// the file it writes.
struct RenderTrack {
    CommandPlayer context;
    std::string name;
    // Set for headerless output. Stems keep false, so they are WAV files even when the mix is raw.
    bool raw = false;
    FileOut out;
};

// The frames that the song of a loaded module with the classic mark or of an extended module
// plays, walked on a player that borrows the module; -1 for an album module or a song that plays on
// past max_frames.
int64_t render_song_frames(const Player& loaded, int64_t max_frames) {
    if (!loaded.module.classic && loaded.module.extended == nullptr) return -1;
    // The walk uses a second player so that the loaded one stays at the song's start for the
    // rendering.
    auto walker = std::make_unique<Player>();
    return player_song_frames(loaded.module, walker.get(), max_frames);
}

}  // namespace

// Works in a fixed order: arguments, checks on paths, loading, stem names, folders, opening,
// rendering, finishing. Nothing is created on disk before the module has loaded and the output
// names have been compared.
int tarvik_render(int argc, char** argv) {
    const char* path = nullptr;
    const char* out_path = nullptr;
    const char* stems_dir = nullptr;
    long block = 8192;
    long volume = 50;
    double max_seconds = 600;
    for (int k = 1; k < argc; ++k) {
        const char* a = argv[k];
        bool has_value = k + 1 < argc;
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(k_render_usage, stdout);
            return 0;
        } else if (std::strcmp(a, "-o") == 0 && has_value) {
            out_path = argv[++k];
        } else if (std::strcmp(a, "--stems") == 0 && has_value) {
            stems_dir = argv[++k];
        } else if (std::strcmp(a, "--block") == 0 && has_value) {
            // The upper limit 1 << 24 is the 16777216 named in the message; at four bytes per
            // frame such a block fills 64 MiB in each of the two buffers.
            if (!parse_long(argv[++k], 1, 1 << 24, &block)) {
                std::fprintf(stderr, "tarvik render: --block wants a frame count from 1 to 16777216\n");
                return TARVIK_EXIT_USAGE;
            }
        } else if (std::strcmp(a, "--volume") == 0 && has_value) {
            if (!parse_long(argv[++k], 0, 32767, &volume)) {
                std::fprintf(stderr, "tarvik render: --volume wants a number from 0 to 32767\n");
                return TARVIK_EXIT_USAGE;
            }
        } else if (std::strcmp(a, "--max-seconds") == 0 && has_value) {
            char* end = nullptr;
            max_seconds = std::strtod(argv[++k], &end);
            // Written as !(max_seconds > 0) so that "nan", which strtod accepts, is refused too;
            // the upper limit also catches "inf".
            if (end == argv[k] || *end != '\0' || !(max_seconds > 0) || max_seconds > 1e6) {
                std::fprintf(stderr, "tarvik render: --max-seconds wants a positive number of seconds\n");
                return TARVIK_EXIT_USAGE;
            }
        } else if (a[0] == '-' || path != nullptr) {
            std::fprintf(stderr, "tarvik render: unexpected argument '%s'\n\n%s", a, k_render_usage);
            return TARVIK_EXIT_USAGE;
        } else {
            path = a;
        }
    }
    if (path == nullptr || (out_path == nullptr && stems_dir == nullptr)) {
        std::fputs(k_render_usage, stderr);
        return TARVIK_EXIT_USAGE;
    }
    // An empty folder name would turn "/mix.wav" and "/01.wav" into paths at the root of the file
    // system.
    if (stems_dir != nullptr && *stems_dir == '\0') {
        std::fprintf(stderr, "tarvik render: --stems wants a folder\n");
        return TARVIK_EXIT_USAGE;
    }
    // An explicit -o wins; with --stems alone the mix joins the stems in their folder.
    std::string out_name = out_path != nullptr ? out_path : std::string(stems_dir) + "/mix.wav";
    bool raw = ends_with(out_name, ".raw");
    if (!raw && !ends_with(out_name, ".wav")) {
        std::fprintf(stderr, "tarvik render: the output name must end in .wav or .raw\n");
        return TARVIK_EXIT_USAGE;
    }

    if (out_path != nullptr && file_kind(out_path) == FileKind::Directory) {
        std::fprintf(stderr, "tarvik render: '%s': is a directory\n", out_path);
        return TARVIK_EXIT_USAGE;
    }
    if (file_same(path, out_name)) {
        std::fprintf(stderr, "tarvik render: the output '%s' is the input\n", out_name.c_str());
        return TARVIK_EXIT_USAGE;
    }
    if (stems_dir != nullptr) {
        const FileKind kind = file_kind(stems_dir);
        // A missing folder is accepted at this point because it is made after the module has
        // loaded.
        if (kind != FileKind::Missing && kind != FileKind::Directory) {
            std::fprintf(stderr, "tarvik render: --stems '%s': not a folder\n", stems_dir);
            return TARVIK_EXIT_USAGE;
        }
    }

    // SIGTERM, SIGINT and SIGHUP stop the rendering between blocks: the temporaries are removed,
    // the targets left as they were, and the status is the album's (128 + the signal's number).
    platform_end_signals_catch();
    // The full mix first, then with --stems one player per channel, each hearing only its own.
    // Every output is named, and checked against the input and the others, once the module
    // has loaded; the stems' folder is made only then.
    std::vector<std::unique_ptr<RenderTrack>> tracks;
    // Tracks are held by pointer because the loop below adds to the vector while it holds a
    // reference to a track's player; growing the vector moves the pointers but not the players.
    tracks.push_back(std::make_unique<RenderTrack>());
    tracks[0]->name = out_name;
    tracks[0]->raw = raw;
    // The size is read again on each pass: the first pass loads the mix, learns the channel count
    // and adds the stems. A module with 4 channels ends with 5 tracks.
    for (size_t t = 0; t < tracks.size(); ++t) {
        Player& player = *tracks[t]->context.player;
        // parse_long has limited the volume to 32767, so it fits int16_t.
        player.master_volume = int16_t(volume);
        int status = load_module(&player, path, "render");
        if (status != 0) return status;
        if (t == 0 && stems_dir != nullptr) {
            for (uint32_t c = 0; c < player.channel_count; ++c) {
                // Large enough for any 32-bit number: a slash, ten digits, ".wav" and the
                // terminator make 16.
                char name[16];
                std::snprintf(name, sizeof name, "/%02u.wav", unsigned(c + 1));
                tracks.push_back(std::make_unique<RenderTrack>());
                tracks.back()->name = std::string(stems_dir) + name;
            }
            for (size_t k = 1; k < tracks.size(); ++k) {
                const std::string& stem = tracks[k]->name;
                if (file_same(path, stem)) {
                    std::fprintf(stderr, "tarvik render: the stem '%s' is the input\n", stem.c_str());
                    return TARVIK_EXIT_USAGE;
                }
                // Starts at 0 to include the mix: with "-o DIR/01.wav --stems DIR" the first stem
                // would write to the same file as the mix.
                for (size_t j = 0; j < k; ++j) {
                    if (file_same(tracks[j]->name, stem)) {
                        std::fprintf(stderr, "tarvik render: the stem '%s' is the output '%s'\n", stem.c_str(),
                                     tracks[j]->name.c_str());
                        return TARVIK_EXIT_USAGE;
                    }
                }
            }
        }
        // A set bit silences a channel. For t = 3 the mask is ~(1 << 2), which leaves only channel
        // 3 heard; track 0 keeps its mask and plays the full mix.
        if (t > 0) player.unheard = ~(1u << (t - 1));
        player_start(&player);
    }
    // The folders the run makes for the stems, outermost first: removed again (when empty)
    // if the run writes nothing.
    std::vector<std::filesystem::path> made;
    if (stems_dir != nullptr) {
        std::filesystem::path folder = std::filesystem::path(stems_dir).lexically_normal();
        // "out/" has an empty file name, and its parent path is "out"; without this step the walk
        // would start at a path with no name of its own.
        if (!folder.has_filename()) folder = folder.parent_path();  // a trailing separator
        // Climbs from the folder to the first part that exists. For "a/b/c" with "a" present, made
        // becomes "a/b", "a/b/c", as each parent is inserted in front.
        for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
            if (file_kind(p.string().c_str()) != FileKind::Missing) break;
            made.insert(made.begin(), p);
            // Stops at a root, whose parent path is itself, so the walk cannot go on forever.
            if (p == p.parent_path() || !p.has_relative_path()) break;
        }
        std::error_code ec;
        std::filesystem::create_directories(stems_dir, ec);
        // The message uses ec before the removal loop below overwrites it.
        if (ec || file_kind(stems_dir) != FileKind::Directory) {
            std::fprintf(stderr, "tarvik render: --stems '%s': %s\n", stems_dir,
                         ec ? ec.message().c_str() : "not a folder");
            // Goes from the innermost folder outwards, since remove takes away a directory only
            // when it is empty.
            for (auto it = made.rbegin(); it != made.rend(); ++it) std::filesystem::remove(*it, ec);
            return TARVIK_EXIT_USAGE;
        }
    }

    auto abandon_all = [&tracks, &made]() {
        // Outputs are dropped before the folders: a file left in a stems folder would keep that
        // folder from being removed.
        for (auto& track : tracks) file_out_abandon(&track->out);
        std::error_code ec;
        for (auto it = made.rbegin(); it != made.rend(); ++it) std::filesystem::remove(*it, ec);
    };
    for (auto& track : tracks) {
        // All outputs are opened before the first block, so a path that cannot be written is
        // reported before time goes into rendering. A WAV also gets its beginning here, ahead of
        // the samples.
        if (!file_out_open(&track->out, track->name) || (!track->raw && !wav_begin(&track->out))) {
            std::fprintf(stderr, "tarvik render: cannot write '%s': %s\n", track->name.c_str(),
                         std::strerror(track->out.error));
            abandon_all();
            return 1;
        }
    }
    // The mix's player stands for all tracks when the loop asks whether the song has ended.
    const Player& player = *tracks[0]->context.player;
    const RenderTrack* failed = nullptr;
    // A song with the classic mark or an extended one ends at a tick inside a block: the files end
    // there, at the length its playback gives every tool (the rest of the block is silence).
    const int64_t song_frames = render_song_frames(player, int64_t(max_seconds * k_rate) + block);

    // The bar is drawn only on a terminal, so a redirected stderr holds just the messages.
    const bool bar = isatty(fileno(stderr)) != 0;
    const uint64_t max_frames = uint64_t(max_seconds * k_rate);
    // Two samples per frame, left and right, and two bytes per sample below, hence the factor 4
    // between frames and file bytes.
    std::vector<int16_t> samples(size_t(block) * 2);
    std::vector<uint8_t> bytes(samples.size() * 2);
    uint64_t frames = 0;
    while (failed == nullptr) {
        uint64_t keep = uint64_t(block);
        // Cuts the last block at the song's end: with 20000 frames and blocks of 8192 the files
        // get 8192, 8192 and 3616. Since keep is limited to the remainder, frames does not pass
        // song_frames and the unsigned subtraction cannot wrap.
        if (song_frames >= 0 && uint64_t(song_frames) - frames < keep) keep = uint64_t(song_frames) - frames;
        for (auto& track : tracks) {
            // The tracks share this buffer, so it is cleared to leave nothing of the previous
            // track in it when the mixer starts.
            std::fill(samples.begin(), samples.end(), 0);
            // Renders the whole block even when keep is smaller, so all players advance by equal
            // steps; the surplus is simply not written.
            mixer_render(track->context.player.get(), samples.data(), uint32_t(block));
            for (size_t k = 0; k < samples.size(); ++k) {
                // Splits each sample into bytes by hand so that the file is little-endian on any
                // host: -2 is 0xFFFE and becomes FE FF.
                uint16_t v = uint16_t(samples[k]);
                bytes[2 * k] = uint8_t(v);
                bytes[2 * k + 1] = uint8_t(v >> 8);
            }
            errno = 0;
            if (std::fwrite(bytes.data(), 1, size_t(keep) * 4, track->out.file) != size_t(keep) * 4) {
                track->out.error = errno != 0 ? errno : EIO;
                // The break leaves only the loop over the tracks; the condition of the outer loop
                // then ends the rendering.
                failed = track.get();
                break;
            }
        }
        frames += keep;
        // With full blocks this redraws every 16th one, which at 8192 frames is about every 3
        // seconds of sound.
        if (bar && (frames / uint64_t(block)) % 16 == 0) progress(player, uint32_t(frames));
        // Tested after the block is written, so the output can go past the time limit by up to one
        // block unless the song's end cuts it.
        if (player.state.load(std::memory_order_acquire) == 0 || frames >= max_frames) break;
        if (platform_quit_signal() != 0) break;
    }
    // Tested before failed, so a run that was interrupted returns the signal's status even if a
    // write failed too.
    if (const int signal = platform_quit_signal(); signal != 0) {
        if (bar) std::fputc('\n', stderr);
        abandon_all();
        std::fprintf(stderr, "tarvik render: stopped by signal %d; '%s' not written\n", signal, out_name.c_str());
        return 128 + signal;
    }
    if (bar) {
        progress(player, uint32_t(frames));
        std::fputc('\n', stderr);
    }
    for (auto& track : tracks) {
        if (failed != nullptr) break;
        // A raw file has no header and is just completed; a WAV is given its data size, frames * 4
        // bytes, which was not known when it was begun.
        if (!(track->raw ? file_out_finish(&track->out) : wav_finish(&track->out, frames * 4))) failed = track.get();
    }
    if (failed != nullptr) abandon_all();
    // Released only after the outputs have been finished or abandoned, so a signal during that
    // work does not cut it short.
    platform_end_signals_release();
    if (const int signal = platform_quit_signal(); signal != 0) return 128 + signal;  // came while finishing
    if (failed != nullptr) {
        std::fprintf(stderr, "tarvik render: cannot write '%s': %s\n", failed->name.c_str(),
                     std::strerror(failed->out.error));
        return 1;
    }
    // A clipped echo line no longer adds up: a channel's echo alone is not its share of the mix's.
    for (const auto& track : tracks) {
        // Looks for the first saturated track and leaves the loop after it, so the warning appears
        // once however many tracks clipped.
        if (!track->context.player->echo.saturated) continue;
        std::fprintf(stderr, "tarvik render: warning: the echo line saturated (values clipped)%s\n",
                     tracks.size() > 1 ? "; the stems do not add up to the mix where it did" : "");
        break;
    }
    return 0;
}

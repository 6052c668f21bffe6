// module_convert.cpp -- classic module to album module, with the effect report and the walk of
// the song as the album plays it.
#include "authoring/module_convert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "authoring/vorbis_encode.h"
#include "music/channel.h"
#include "music/classic.h"
#include "music/module.h"
#include "music/player.h"

namespace {

constexpr int k_max_words = 32767;  // the loader doubles word counts modulo 65536

struct Cell {
    int sample, period, effect, param;
};

Cell cell_get(const uint8_t* p) {
    return {(p[0] & 0xF0) | (p[2] >> 4), ((p[0] & 0x0F) << 8) | p[1], p[2] & 0x0F, p[3]};
}

int album_channels(int c) {
    for (int n : {4, 6, 8, 12, 16})
        if (c <= n) return n;
    return 0;
}

const char* album_tag(int c) {
    switch (c) {
    case 6: return "6CHN";
    case 8: return "8CHN";
    case 12: return "CCHN";
    case 16: return "XCHN";
    default: return "M.K.";
    }
}

// The tag of a module for classic playback: the channel count's letter, then the mark.
void classic_tag(int c, char tag[4]) {
    tag[0] = album_tag(c)[0];
    std::memcpy(tag + 1, MODULE_CLASSIC_MARK, 3);
}

// The nearest period of finetune row 0, which is all that the album recognises in a cell.
int snap_period(int p) {
    int best = g_period_table[0];
    for (int n = 0; n < 60; ++n)
        if (std::abs(int(g_period_table[n]) - p) < std::abs(best - p)) best = g_period_table[n];
    return best;
}

// The effects the album plays otherwise, by classic command. Effects not listed play alike.
enum EffectKind {
    FX_ARPEGGIO, FX_SLIDE, FX_PORTAMENTO, FX_VIBRATO, FX_PORTA_VOLUME, FX_VIBRATO_VOLUME, FX_TREMOLO,
    FX_PANNING, FX_OFFSET_MEMORY, FX_VOLUME_SLIDE, FX_JUMP_AND_BREAK, FX_STOP, FX_FILTER, FX_GLISSANDO,
    FX_WAVEFORM, FX_FINETUNE, FX_PATTERN_LOOP, FX_E8, FX_RETRIGGER, FX_NOTE_CUT, FX_NOTE_DELAY,
    FX_PATTERN_DELAY, FX_INVERT_LOOP, FX_KINDS
};

struct EffectKindInfo {
    const char* effect;
    const char* how;
    bool timing;
};

const EffectKindInfo k_kinds[FX_KINDS] = {
    {"0xy arpeggio", "not played", false},
    {"1xx/2xx portamento up/down", "slides on every tick of the row (speed times, not speed - 1), between periods 54 and 1814", false},
    {"3xx tone portamento", "slides on every tick of the row; its memory is shared with 1xx and 2xx", false},
    {"4xy vibrato", "not played (removed: 4 sets the echo level here)", false},
    {"5xy tone portamento and volume slide", "not played", false},
    {"6xy vibrato and volume slide", "not played (removed: 6 sets the filter sweep here)", false},
    {"7xy tremolo", "not played (removed: 7 sets the filter cutoff here)", false},
    {"8xx panning", "not played (removed: 8 starts a second playing position here)", false},
    {"900 sample offset memory", "starts the sample at its beginning", false},
    {"Axy volume slide", "slides on every tick of the row (speed times), both nibbles at once, up to 63", false},
    {"Bxx with Dxx on one row", "the break goes one entry past the jump", true},
    {"F00 stop", "ends the song through a short silent ending", false},
    {"E0x filter", "not played", false},
    {"E3x glissando", "not played", false},
    {"E4x/E7x waveform", "not played", false},
    {"E5x set finetune", "not played", false},
    {"E6x pattern loop", "not played: the rows are not repeated", true},
    {"E8x", "not played", false},
    {"E9x retrigger", "not played", false},
    {"ECx note cut", "not played", false},
    {"EDx note delay", "not played: the note starts at the row", false},
    {"EEx pattern delay", "not played: the row is not held", true},
    {"EFx invert loop", "not played", false},
};

int extended_kind(int x) {
    switch (x >> 4) {
    case 0x0: return FX_FILTER;
    case 0x3: return FX_GLISSANDO;
    case 0x4: case 0x7: return FX_WAVEFORM;
    case 0x5: return FX_FINETUNE;
    case 0x6: return FX_PATTERN_LOOP;
    case 0x8: return FX_E8;
    case 0x9: return FX_RETRIGGER;
    case 0xC: return FX_NOTE_CUT;
    case 0xD: return FX_NOTE_DELAY;
    case 0xE: return FX_PATTERN_DELAY;
    case 0xF: return FX_INVERT_LOOP;
    default: return -1;  // E1 E2 EA EB play alike
    }
}

struct Converter {
    const ClassicModule& in;
    const ConvertOptions& options;
    ModuleWriter& w;
    ConvertReport& report;
    EffectNote notes[FX_KINDS];
    int snapped = 0, lowered_volumes = 0, decimal_breaks = 0;

    void note(int kind, int order, int pattern, int row, int channel) {
        EffectNote& n = notes[kind];
        if (n.count++ == 0) n.order = order, n.pattern = pattern, n.row = row, n.channel = channel;
    }

    // Rewrites one pattern's cells for the album; `order` is the first order entry that plays it
    // (-1 when none does: it is rewritten but not reported).
    void convert_pattern(int number, int order) {
        if (options.classic) return copy_pattern(number, order);
        const std::vector<uint8_t>& src = in.patterns[size_t(number)];
        for (int r = 0; r < 64; ++r) {
            int jump = -1, brk = -1;  // channels of the row's B and D
            for (int c = 0; c < in.channels; ++c) {
                Cell cell = cell_get(src.data() + (size_t(r) * in.channels + c) * 4);
                int e = cell.effect, x = cell.param;
                if (cell.period != 0 && snap_period(cell.period) != cell.period) {
                    cell.period = snap_period(cell.period);
                    if (order >= 0) ++snapped;
                }
                int kind = -1;
                switch (e) {
                case 0x0: if (x) kind = FX_ARPEGGIO; break;
                case 0x1: case 0x2:
                    if (x == 0) e = 0;  // a classic slide of 0 does nothing; here it would repeat the last
                    else kind = FX_SLIDE;
                    break;
                case 0x3: kind = FX_PORTAMENTO; break;
                case 0x4: kind = FX_VIBRATO, e = x = 0; break;
                case 0x5: kind = FX_PORTA_VOLUME; break;
                case 0x6: kind = FX_VIBRATO_VOLUME, e = x = 0; break;
                case 0x7: kind = FX_TREMOLO, e = x = 0; break;
                case 0x8: kind = FX_PANNING, e = x = 0; break;
                case 0x9: if (x == 0) kind = FX_OFFSET_MEMORY; break;
                case 0xA: if (x) kind = FX_VOLUME_SLIDE; break;
                case 0xB: jump = c; break;
                case 0xC:
                    if (x > 64) x = 64, ++lowered_volumes;
                    break;
                case 0xD: {
                    // Two decimal digits in a classic module, the row itself here.
                    int row = (x >> 4) * 10 + (x & 15);
                    if (row != x && order >= 0) ++decimal_breaks;
                    x = row < 64 ? row : 0;
                    brk = c;
                    break;
                }
                case 0xE: kind = extended_kind(x); break;
                case 0xF: if (x == 0) kind = FX_STOP; break;
                }
                if (kind >= 0 && order >= 0) note(kind, order, number, r, c);
                module_cell_put(w.pattern(size_t(number)).data() + (size_t(r) * w.channels + c) * 4, cell.sample,
                                cell.period, e, x);
            }
            if (jump >= 0 && brk >= 0) fix_jump_and_break(number, order, r, jump, brk);
        }
    }

    // For classic playback the cells stay as they are; only what that playback still does
    // otherwise is noted.
    void copy_pattern(int number, int order) {
        const std::vector<uint8_t>& src = in.patterns[size_t(number)];
        uint8_t* dest = w.pattern(size_t(number)).data();
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < in.channels; ++c) {
                const uint8_t* p = src.data() + (size_t(r) * in.channels + c) * 4;
                std::memcpy(dest + (size_t(r) * w.channels + c) * 4, p, 4);
                Cell cell = cell_get(p);
                int kind = -1;
                if (cell.effect == 0xE && (cell.param >> 4) == 0) kind = FX_FILTER;
                if (cell.effect == 0xF && cell.param == 0) kind = FX_STOP;
                if (kind >= 0 && order >= 0) note(kind, order, number, r, c);
            }
    }

    // A classic row with B and then D goes to row D of entry B (D read before B leaves row 0, as
    // here). Here D moves one entry on from where B has put the position: so B names the entry
    // before its target.
    void fix_jump_and_break(int number, int order, int r, int jump, int brk) {
        if (jump > brk) return;
        uint8_t* b = w.pattern(size_t(number)).data() + (size_t(r) * w.channels + jump) * 4;
        int target = b[3];
        if (target >= in.song_length) {
            if (order >= 0) note(FX_JUMP_AND_BREAK, order, number, r, jump);
            return;
        }
        b[3] = uint8_t((target + in.song_length - 1) % in.song_length);
    }

    bool convert_samples(std::string* error) {
        for (int i = 0; i < 31; ++i) {
            const ClassicSample& cs = in.samples[i];
            WriterSample& s = w.samples[i];
            s = WriterSample{};
            s.volume = cs.volume;
            s.finetune = cs.finetune;
            // Name bytes 0..20; an at sign at the start would be read as flags.
            std::string name(reinterpret_cast<const char*>(cs.name), 21);
            name.resize(std::strlen(name.c_str()));
            if (!name.empty() && name[0] == '@') name[0] = '_';
            if (!options.flags[i].empty()) name = ("@" + options.flags[i] + "@" + name).substr(0, 21);
            s.name = name;
            s.echo_send_byte = options.send[i];
            uint32_t words = cs.length_words;
            if (words > uint32_t(k_max_words)) {
                report.warnings.push_back("sample " + std::to_string(i + 1) + " is " + std::to_string(words * 2) +
                                          " bytes long; cut to " + std::to_string(k_max_words * 2) +
                                          ", the most the album holds");
                words = k_max_words;
            }
            s.length_words = uint16_t(words);
            uint32_t loop_start = cs.loop_start_words, loop_length = cs.loop_length_words;
            if (loop_length > 1 && loop_start < words) {
                loop_length = std::min(loop_length, words - loop_start);
            } else {
                loop_start = 0;
                loop_length = words ? 1 : 0;
            }
            s.loop_start_words = uint16_t(loop_start);
            s.loop_length_words = uint16_t(loop_length);
            if (words == 0) continue;
            std::vector<int8_t> data(cs.data.begin(), cs.data.begin() + long(words) * 2);
            s.type = 0;
            s.data.assign(data.begin(), data.end());
            if (options.vorbis) {
#if TARVIK_NO_VORBIS_ENCODER
                std::vector<uint8_t> ogg;  // this build has no encoder
#else
                std::vector<uint8_t> ogg = vorbis_encode(data, 1000 + i, options.vorbis_quality);
#endif
                if (ogg.empty()) {
                    *error = "the Vorbis encoder refuses quality " + std::to_string(options.vorbis_quality);
                    return false;
                }
                // Only a block that the album's decoder opens, and only where it is smaller.
                std::vector<int8_t> check(data.size());
                if (ogg.size() < data.size() &&
                    sample_decode_vorbis(ogg.data(), uint32_t(ogg.size()), check.data(), uint32_t(check.size())) == 0) {
                    s.type = 1;
                    s.data = std::move(ogg);
                }
            }
            ++(s.type == 1 ? report.vorbis_samples : report.raw_samples);
        }
        return true;
    }

    // A pattern number that no order entry and no earlier addition uses, or -1.
    int free_pattern() {
        std::set<int> used(w.order, w.order + 128);
        for (int n = 0; n < MODULE_PATTERNS; ++n)
            if (!used.count(n) && size_t(n) >= w.patterns.size()) return n;
        return -1;
    }

    // Order entry just past the song with a short silent pattern: a jump there ends the song
    // after its rows (64 ticks at speed 1 and tempo 255, about 0.63 s).
    int ending_entry() {
        if (ending >= 0) return ending_order;
        int entry = w.song_length;
        if (entry >= 128) return -1;
        int n = free_pattern();
        if (n < 0) return -1;
        w.pattern(size_t(n));
        uint8_t* p = w.patterns[size_t(n)].data();
        for (int c = 0; c < w.channels; ++c) module_cell_put(p + c * 4, 0, 0, 0xC, 0);
        module_cell_put(p, 0, 0, 0xF, 1);
        module_cell_put(p + 4, 0, 0, 0xF, 255);
        module_cell_put(p + w.channels * 4, 0, 0, 0xC, 0);
        module_cell_put(p + w.channels * 4 + 4, 0, 0, 0xC, 0);
        w.order[entry] = uint8_t(n);
        ending = n;
        ending_order = entry;
        // Classic playback takes a jump past the song's last entry back to its start: the
        // ending becomes the song's last entry (the song runs into it where it ended before).
        if (options.classic) w.song_length = uint8_t(entry + 1);
        return entry;
    }
    int ending = -1, ending_order = -1;  // the silent ending's pattern and order entry

    // The pattern that order entry `order` plays, made its own when other entries share it.
    uint8_t* own_pattern(int order) {
        int n = w.order[order];
        int sharing = 0;
        for (int k = 0; k < w.song_length; ++k) sharing += w.order[k] == n;
        if (sharing > 1) {
            int copy = free_pattern();
            if (copy >= 0) {
                // Made first: making it may move every pattern, the one copied too.
                std::vector<uint8_t>& target = w.pattern(size_t(copy));
                target = w.patterns[size_t(n)];
                w.order[order] = uint8_t(copy);
                n = copy;
            } else {
                report.warnings.push_back("no free pattern for a copy of pattern " + std::to_string(n) +
                                          ": its ending applies wherever it plays");
            }
        }
        return w.patterns[size_t(n)].data();
    }

    // Every F00 jumps to the silent ending instead (F00 would stall the album for ever).
    void end_at_stops() {
        if (notes[FX_STOP].count == 0) return;
        int entry = ending_entry();
        if (entry < 0) {
            report.warnings.push_back("no room for the ending that F00 asks for: the song stalls there");
            return;
        }
        for (size_t n = 0; n < w.patterns.size(); ++n) {
            if (int(n) == ending) continue;
            uint8_t* p = w.patterns[n].data();
            for (size_t k = 0; k < w.patterns[n].size(); k += 4)
                if ((p[k + 2] & 15) == 0xF && p[k + 3] == 0) p[k + 2] = uint8_t((p[k + 2] & 0xF0) | 0xB), p[k + 3] = uint8_t(entry);
        }
    }

    // The row that jumps back jumps to the silent ending instead: with --no-loop whatever the
    // jump, and always for a lone break at the last order entry, which ends a classic song
    // where the album would start it again.
    void end_at_first_jump_back(bool last_break_only) {
        SongWalk walk = module_song_walk(w);
        if (walk.ends || walk.repeat_from < 0) return;
        const SongRow& at = walk.rows[size_t(walk.repeat_from)];
        if (last_break_only) {
            if (at.order != in.song_length - 1) return;
            const uint8_t* p = w.patterns[w.order[at.order]].data() + size_t(at.row) * w.channels * 4;
            bool jump = false, brk = false;
            for (int c = 0; c < w.channels; ++c) jump |= (p[c * 4 + 2] & 15) == 0xB, brk |= (p[c * 4 + 2] & 15) == 0xD;
            if (jump || !brk) return;
        }
        int entry = ending_entry();
        if (entry < 0) {
            report.warnings.push_back("no room for an ending: the song still loops");
            return;
        }
        uint8_t* row = own_pattern(at.order) + size_t(at.row) * w.channels * 4;
        bool placed = false;
        for (int c = 0; c < w.channels; ++c) {
            uint8_t* p = row + c * 4;
            int e = p[2] & 15;
            if (e != 0xB && e != 0xD) continue;
            p[2] = uint8_t((p[2] & 0xF0) | (placed ? 0 : 0xB));
            p[3] = uint8_t(placed ? 0 : entry);
            placed = true;
        }
        if (!placed) {
            report.warnings.push_back("the song comes back to order " + std::to_string(at.order) +
                                      " without a jump: it still loops");
            return;
        }
        const std::string where = "order " + std::to_string(at.order) + ", row " + std::to_string(at.row);
        report.changes.push_back(last_break_only ? "the break at the last order entry (" + where +
                                                       ") ends the song, as in a classic player"
                                                 : "the jump back at " + where + " ends the song instead (--no-loop)");
    }
};

}  // namespace

bool module_convert(const ClassicModule& in, const ConvertOptions& options, ModuleWriter* out,
                    ConvertReport* report, std::string* error) {
    *report = ConvertReport{};
    *out = ModuleWriter{};
    ModuleWriter& w = *out;
    report->channels_in = in.channels;
    report->samples_in = in.sample_count;
    report->classic = options.classic;
    w.channels = album_channels(in.channels);
    if (w.channels == 0) {
        *error = std::to_string(in.channels) + " channels: the album plays at most 16";
        return false;
    }
    report->channels = w.channels;
    if (options.classic) classic_tag(w.channels, w.tag);
    else std::memcpy(w.tag, album_tag(w.channels), 4);
    w.title = std::string(reinterpret_cast<const char*>(in.title), MODULE_TITLE_BYTES);
    w.title.resize(std::strlen(w.title.c_str()));
    w.echo_delay = uint8_t(options.echo_delay);
    w.echo_level = uint8_t(options.echo_level);
    w.song_length = uint8_t(in.song_length);
    w.restart = 127;
    std::memcpy(w.order, in.order, 128);
    for (uint8_t& o : w.order)
        if (o >= in.patterns.size()) o = 0;  // an entry whose pattern is not in the file
    if (in.channels_by_size)
        report->changes.push_back("read as 8 channels under the tag " + in.tag + ": the file's size says so");
    if (in.early)
        report->changes.push_back("read as an early 15-sample module (1xy arpeggio, 2xy pitch bend): " +
                                  std::to_string(in.early_cells) + " cells given the later numbers 0xy, 1xx and 2xx");
    if (in.loops_in_bytes)
        report->changes.push_back("the loop start of " + std::to_string(in.loops_in_bytes) +
                                  " sample(s) read in bytes, as the 15-sample trackers wrote it");
    if (in.unknown_tag)
        report->warnings.push_back("the tag '" + in.tag +
                                   "' is not one the reader knows; read as 4 channels, as its 31-sample layout fits");
    if (in.adpcm_samples)
        report->changes.push_back("decoded " + std::to_string(in.adpcm_samples) +
                                  " sample(s) stored as 4-bit ADPCM");
    if (in.missing_bytes)
        report->warnings.push_back("the file ends " + std::to_string(in.missing_bytes) +
                                   " bytes early; the missing pattern and sample bytes are 0");

    Converter cv{in, options, w, *report, {}};
    // Patterns in song order first, so that each effect's first position is its first use.
    std::vector<int> first_order(in.patterns.size(), -1);
    for (int k = 0; k < in.song_length; ++k)
        if (first_order[w.order[k]] < 0) first_order[w.order[k]] = k;
    for (size_t n = 0; n < in.patterns.size(); ++n) w.pattern(n);
    std::vector<int> by_order;
    for (int k = 0; k < in.song_length; ++k)
        if (first_order[w.order[k]] == k) by_order.push_back(w.order[k]);
    for (size_t n = 0; n < in.patterns.size(); ++n)
        if (first_order[n] < 0) by_order.push_back(int(n));
    for (int n : by_order) cv.convert_pattern(n, first_order[size_t(n)]);
    if (!cv.convert_samples(error)) return false;

    if (in.channels != w.channels)
        report->changes.push_back("widened from " + std::to_string(in.channels) + " to " +
                                  std::to_string(w.channels) + " channels (the added ones are empty)");
    if (cv.snapped)
        report->changes.push_back(std::to_string(cv.snapped) + " note periods moved to the nearest note of the table");
    if (cv.lowered_volumes)
        report->changes.push_back(std::to_string(cv.lowered_volumes) + " volumes above 64 (Cxx) lowered to 64");
    if (cv.decimal_breaks)
        report->changes.push_back(std::to_string(cv.decimal_breaks) + " pattern breaks (Dxx) read as decimal rows");
    // Classic playback ends a song where it would play a row again, ignores F00 and plays no
    // entry past the song: its song needs no ending of its own.
    if (!options.classic) {
        cv.end_at_stops();
        cv.end_at_first_jump_back(true);
        if (options.no_loop) cv.end_at_first_jump_back(false);
    }
    for (int k = 0; k < FX_KINDS; ++k) {
        EffectNote n = cv.notes[k];
        if (n.count == 0) continue;
        n.effect = k_kinds[k].effect;
        n.how = k_kinds[k].how;
        n.timing = k_kinds[k].timing;
        if (options.classic && k == FX_STOP) n.how = "ignored, as the reference players do: the song plays on";
        report->effects.push_back(n);
    }
    SongWalk walk = options.classic ? module_classic_walk(w, false) : module_song_walk(w);
    report->loops_forever = !walk.ends;
    report->seconds = walk.ends ? double(walk.end_frame) / 44100.0 : 0;
    return true;
}

namespace {

// Tells a walk of each row the classic song reads.
void classic_row_seen(void* context, uint32_t order, uint32_t row, int64_t frame) {
    static_cast<SongWalk*>(context)->rows.push_back({int(order), int(row), uint64_t(frame)});
}

}  // namespace

void module_writer_load(const ModuleWriter& w, Player* player) {
    const std::vector<uint8_t> b = w.bytes();
    Module& m = player->module;
    size_t at = w.prefix.size() + 4;
    std::memcpy(m.header, b.data() + at, MODULE_HEADER_SIZE);
    at += MODULE_HEADER_SIZE;
    m.channel_count = module_channel_count(m.header[MODULE_TAG]);
    m.classic = module_is_classic(m.header);
    m.pattern_count = std::min<uint16_t>(*std::max_element(m.header + MODULE_ORDER_TABLE, m.header + MODULE_ORDER_TABLE + 128),
                                         MODULE_PATTERNS - 1);
    // The patterns as the loader reads them: one after the other, channel_count * 256 bytes each.
    const size_t pattern_bytes = size_t(m.channel_count) * MODULE_ROWS * MODULE_CELL_BYTES;
    for (size_t n = 0; n <= m.pattern_count; ++n, at += pattern_bytes) {
        std::memset(m.patterns[n], 0, pattern_bytes);
        if (at < b.size()) std::memcpy(m.patterns[n], b.data() + at, std::min(pattern_bytes, b.size() - at));
    }
    for (int i = 0; i < MODULE_SAMPLES; ++i) module_sample_header_to_bytes(module_sample_header(m.header, i));
    player_adopt(player);
}

SongWalk module_classic_walk(const ModuleWriter& w, bool rows) {
    auto player = std::make_unique<Player>();
    player_init(player.get());
    module_writer_load(w, player.get());
    SongWalk walk;
    const int64_t frames = classic_song_walk(player.get(), SONG_WALK_MAX_FRAMES, rows ? classic_row_seen : nullptr, &walk);
    player_shutdown(player.get());
    walk.ends = frames >= 0;
    walk.end_frame = walk.ends ? uint64_t(frames) : 0;
    return walk;
}

SongWalk module_song_walk(const ModuleWriter& w) {
    if (std::memcmp(w.tag + 1, MODULE_CLASSIC_MARK, 3) == 0) return module_classic_walk(w, true);
    SongWalk walk;
    const int channels = w.channels;
    const int length = w.song_length;
    std::vector<uint8_t> seen(128 * 64, 0);
    int32_t tick_len = 44100 * 6400 / 1250, tick_pos = tick_len + 1, tick_count = 2, speed = 6;
    int order = 0, row = 0;
    uint64_t frames = 0;
    static const std::vector<uint8_t> k_empty(16 * 64 * 4, 0);
    for (uint64_t ticks = 0; ticks < 50000000; ++ticks) {
        int32_t c = (tick_len - tick_pos) / 256 + 1;
        if (c < 0) c = 0;
        frames += uint64_t(c);
        tick_pos += c * 256;
        if (tick_pos <= tick_len) continue;
        tick_pos -= tick_len;
        int32_t t = tick_count;
        tick_count = t - 1;
        if (t != 1) {
            if (tick_count < -1) {
                walk.stalls = true;
                return walk;
            }
            continue;
        }
        tick_count = speed;
        int state = order * 64 + row;
        if (order < 128 && seen[size_t(state)]) {
            walk.repeat_from = int(walk.rows.size()) - 1;
            return walk;
        }
        if (order < 128) seen[size_t(state)] = 1;
        walk.rows.push_back({order, row, frames});
        const uint8_t* pattern = k_empty.data();
        if (order < 128) {
            size_t n = w.order[order];
            if (n < w.patterns.size() && n < size_t(MODULE_PATTERNS)) pattern = w.patterns[n].data();
        }
        int next_row = row + 1;
        for (int k = 0; k < channels; ++k) {
            const uint8_t* p = pattern + (size_t(row) * channels + k) * 4;
            int e = p[2] & 15, x = p[3];
            if (e == 0xF) {
                if (x <= 31) speed = tick_count = x;
                else tick_len = 44100 * 6400 / (x * 10);
            } else if (e == 0xB) {
                order = x < 128 ? x : 0;
                next_row = 0;
            } else if (e == 0xD) {
                order = order + 1 >= length ? 0 : order + 1;
                next_row = x < 64 ? x : 0;
            }
        }
        row = next_row;
        if (row >= 64) {
            row = 0;
            if (++order >= length) {
                walk.ends = true;
                walk.end_frame = frames;
                return walk;
            }
        }
    }
    walk.stalls = true;
    return walk;
}

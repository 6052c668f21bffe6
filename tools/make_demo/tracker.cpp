// tracker.cpp -- compiles the song notation of tracker.h into a module file: the leading part
// with the "END" marker, the 1084-byte header, the patterns and the raw or Vorbis sample
// blocks. It also walks the song as the replayer does to find its length.
#include "tools/make_demo/tracker.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "authoring/module_writer.h"
#include "authoring/vorbis_encode.h"
#include "tools/make_demo/synth.h"

namespace {


// One grid position as the notation describes it. parse_atom resets it to these defaults first, so
// a row that says nothing carries no sample, no note and effect 0.
struct Cell {
    int sample = 0;  // 1..31, 0 = none
    int note = -1;   // 0..59, -1 = none
    int effect = 0;
    int param = 0;
};

// An instrument from a sample statement: its header settings plus the sound that synth_make
// produced. Its place in Parser::samples, counted from 1, is the sample number that cells store.
struct SampleDef {
    std::string name, kind, flags;
    int volume = 64, send = 0, finetune = 0;
    bool vorbis = false;
    SynthSample synth;
};

// The cells lie row by row, so row r of channel c (both from 0) is at r * channels + c. With 4
// channels, row 2 of the third channel is cell 2 * 4 + 2 = 10.
struct Pattern {
    std::string name;
    std::vector<Cell> cells;  // 64 rows x channels
    std::vector<int> cursor;  // next row per channel while the pattern is being written
};

// Holds everything read so far while statements are carried out in text order. Names are looked up
// at once, so a sample must be defined before rows use it, and a pattern before an order or a copy
// names it.
struct Parser {
    std::string title;
    int channels = 4;
    int echo_delay = 0, echo_level = 0;
    std::vector<SampleDef> samples;
    std::vector<Pattern> patterns;
    // Indexes into patterns, from 0, in playing order.
    std::vector<int> order;
    int line_no = 0;
    std::string error;

    // Keeps only the first message, so a later failure can't hide the original cause. The constant
    // false lets callers report and give up in one return statement.
    bool fail(const std::string& what) {
        if (error.empty()) error = "line " + std::to_string(line_no) + ": " + what;
        return false;
    }
    // Returns the 1-based number that goes into cells, which leaves 0 free to mean not found. If
    // two samples share a name, the first one wins.
    int sample_index(const std::string& name) const {
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i].name == name) return int(i) + 1;
        return 0;
    }
    // Counts from 0, unlike sample_index, so not found has to be -1.
    int pattern_index(const std::string& name) const {
        for (size_t i = 0; i < patterns.size(); ++i)
            if (patterns[i].name == name) return int(i);
        return -1;
    }

    // Reads letter, optional accidental and one octave digit from position *i, and leaves *i on
    // the character after them. C4 gives (4 - 2) * 12 + 0 = 24 and Bb5 gives 3 * 12 + 11 - 1 = 46.
    bool parse_note(const std::string& s, size_t* i, int* note) {
        static const int k_semitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
        char l = s[*i];
        if (l < 'A' || l > 'G') return fail("bad note in '" + s + "'");
        int semi = k_semitone[l - 'A'];
        ++*i;
        if (*i < s.size() && s[*i] == '#') semi += 1, ++*i;
        else if (*i < s.size() && s[*i] == 'b') semi -= 1, ++*i;
        if (*i >= s.size() || !std::isdigit(uint8_t(s[*i]))) return fail("note without octave in '" + s + "'");
        int octave = s[*i] - '0';
        ++*i;
        *note = (octave - 2) * 12 + semi;
        // The accidental is already included, so the outer edges are caught here: Cb2 comes to -1
        // and B#6 to 60, and both are refused, while C2 (0) and B6 (59) pass.
        if (*note < 0 || *note > 59) return fail("note out of range in '" + s + "'");
        return true;
    }

    // Reads one token left to right: note, then :SAMPLE, then @VOLUME or an effect. Index i marks
    // how much has been understood, and anything left at the end is an error.
    bool parse_atom(const std::string& s, int default_sample, Cell* c) {
        *c = Cell{};
        if (s == "." || s == "-") return true;
        if (s == "=") {
            // Effect C with the parameter left at 0 sets the volume to 0; no note or sample is
            // stored.
            c->effect = 0xC;
            return true;
        }
        size_t i = 0;
        if (s[0] != '!') {
            if (s[0] == 'x') {
                // The base note belongs to the sample, and a :SAMPLE later in the token may still
                // replace the default one, so -2 holds the place until the sample is settled.
                c->note = -2;  // the sample's base note, resolved below
                i = 1;
            } else if (!parse_note(s, &i, &c->note)) {
                return false;
            }
            c->sample = default_sample;
            if (i < s.size() && s[i] == ':') {
                size_t j = i + 1;
                while (j < s.size() && (std::isalnum(uint8_t(s[j])) || s[j] == '_')) ++j;
                c->sample = sample_index(s.substr(i + 1, j - i - 1));
                if (c->sample == 0) return fail("unknown sample in '" + s + "'");
                i = j;
            }
            // Reached when the channel line named no default sample and the token has no :SAMPLE.
            // The check also protects the lookup below, which indexes with sample - 1.
            if (c->sample == 0) return fail("note without a sample: '" + s + "'");
            if (c->note == -2) c->note = samples[size_t(c->sample - 1)].synth.base_note;
        }
        if (i < s.size() && s[i] == '@') {
            int v = std::atoi(s.c_str() + i + 1);
            if (v < 0 || v > 64) return fail("volume out of range in '" + s + "'");
            c->effect = 0xC, c->param = v;
            // Steps over the @ and then the digits that atoi has read. For C4@40, i goes from 2 to
            // 5, the end of the token.
            while (++i < s.size() && std::isdigit(uint8_t(s[i]))) {
            }
        }
        if (i < s.size() && s[i] == '!') {
            // A cell has room for one effect, and @VOLUME has already used it as effect C, so
            // C4@40!E93 is refused.
            if (c->effect != 0) return fail("two effects in '" + s + "'");
            // The length test comes first so that the three digit tests stay inside the string. It
            // also means an effect must end its token. !E93 becomes effect 14 with parameter 0x93
            // = 147.
            if (s.size() != i + 4 || !std::isxdigit(uint8_t(s[i + 1])) || !std::isxdigit(uint8_t(s[i + 2])) ||
                !std::isxdigit(uint8_t(s[i + 3])))
                return fail("an effect is one hex digit and two hex digits: '" + s + "'");
            c->effect = int(std::stoul(s.substr(i + 1, 1), nullptr, 16));
            c->param = int(std::stoul(s.substr(i + 2, 2), nullptr, 16));
            i += 4;
        }
        if (i != s.size()) return fail("cannot read '" + s + "'");
        return true;
    }

    // Expands repetitions into one atom per row.
    bool expand(const std::vector<std::string>& tokens, size_t* i, std::vector<std::string>* out, int depth) {
        // Each nested call handles one bracket level and stops on its closing bracket without
        // consuming it. The caller can then tell a closed group from a list that ran out. For
        // example, ( C4 . )*2 expands to C4 . C4 . and fills four rows.
        while (*i < tokens.size()) {
            const std::string& t = tokens[*i];
            if (t == "(") {
                ++*i;
                std::vector<std::string> inner;
                if (!expand(tokens, i, &inner, depth + 1)) return false;
                if (*i >= tokens.size() || tokens[*i] != ")") return fail("missing ')'");
                ++*i;
                int times = 1;
                // The count is a token of its own because channel_line puts blanks around
                // brackets. Without a count the group is used once.
                if (*i < tokens.size() && tokens[*i][0] == '*') times = std::atoi(tokens[(*i)++].c_str() + 1);
                for (int k = 0; k < times; ++k) out->insert(out->end(), inner.begin(), inner.end());
            } else if (t == ")") {
                // At depth 0 no group is open, so the bracket has no partner.
                return depth > 0 ? true : fail("unexpected ')'");
            } else if (t == "|") {
                ++*i;
            } else {
                // A single token carries its count attached: C4*3 yields C4 three times, and the
                // note is struck again on each row. The part from the star on is cut off before
                // parse_atom sees it.
                size_t star = t.find('*');
                int times = star == std::string::npos ? 1 : std::atoi(t.c_str() + star + 1);
                for (int k = 0; k < times; ++k) out->push_back(t.substr(0, star));
                ++*i;
            }
        }
        return true;
    }

    bool channel_line(const std::string& head, const std::string& body) {
        if (patterns.empty()) return fail("rows before the first pattern");
        std::istringstream hs(head);
        int ch = 0;
        std::string def;
        hs >> ch >> def;
        if (ch < 1 || ch > channels) return fail("no channel " + std::to_string(ch));
        int default_sample = 0;
        // Leaving out the default sample is allowed and keeps 0; each note on the line then has to
        // name its own sample.
        if (!def.empty() && (default_sample = sample_index(def)) == 0) return fail("unknown sample " + def);
        std::string spaced;
        // Blanks around brackets make them separate tokens when the stream splits the text, even
        // when written tight against a note.
        for (char c : body) {
            if (c == '(') spaced += " ( ";
            else if (c == ')') spaced += " ) ";
            else spaced += c;
        }
        std::istringstream bs(spaced);
        std::vector<std::string> tokens;
        for (std::string t; bs >> t;) tokens.push_back(t);
        std::vector<std::string> atoms;
        size_t i = 0;
        if (!expand(tokens, &i, &atoms, 0)) return false;
        Pattern& p = patterns.back();
        // A reference, so the position outlasts this call and the next line for the same channel
        // carries on where this one stopped.
        int& row = p.cursor[size_t(ch - 1)];
        if (row < 0) {  // first line for this channel: replace what the pattern copied
            // The whole column is cleared, not just the rows this line fills. A channel rewritten
            // in a copied pattern therefore keeps nothing of the original, while channels that are
            // not mentioned keep their copied rows.
            for (int r = 0; r < 64; ++r) p.cells[size_t(r * channels + ch - 1)] = Cell{};
            row = 0;
        }
        for (const std::string& a : atoms) {
            if (row >= 64) return fail("channel " + std::to_string(ch) + " has more than 64 rows");
            if (!parse_atom(a, default_sample, &p.cells[size_t(row * channels + ch - 1)])) return false;
            ++row;
        }
        return true;
    }

    // Carries out one line according to its first word. A line that starts with no keyword must be
    // a channel line, recognised by a leading digit and a colon.
    bool statement(const std::string& line) {
        std::istringstream ss(line);
        std::string word;
        ss >> word;
        if (word == "title") {
            // Takes the rest of the line, so a title may contain blanks.
            std::getline(ss >> std::ws, title);
        } else if (word == "channels") {
            ss >> channels;
            if (channels != 4 && channels != 6 && channels != 8 && channels != 12) return fail("channels must be 4, 6, 8 or 12");
        } else if (word == "echo") {
            ss >> echo_delay >> echo_level;
        } else if (word == "sample") {
            SampleDef d;
            ss >> d.name >> d.kind;
            // Options may come in any order; a repeated one overrides the earlier value.
            for (std::string opt; ss >> opt;) {
                if (opt.rfind("vol=", 0) == 0) d.volume = std::atoi(opt.c_str() + 4);
                else if (opt.rfind("flags=", 0) == 0) d.flags = opt.substr(6);
                else if (opt.rfind("send=", 0) == 0) d.send = std::atoi(opt.c_str() + 5);
                else if (opt.rfind("finetune=", 0) == 0) d.finetune = std::atoi(opt.c_str() + 9);
                else if (opt == "vorbis") d.vorbis = true;
                else return fail("unknown sample option " + opt);
            }
            if (d.flags.find_first_not_of("ASDCRW") != std::string::npos) return fail("flags are A S D C R W");
            if (d.send < 0 || d.send > 32) return fail("echo send is 0..32");
            if (!synth_make(d.kind, &d.synth)) return fail("unknown instrument " + d.kind);
            // Tested before the append, so the 31st sample is accepted and the 32nd refused. This
            // keeps sample numbers within 1 to 31.
            if (samples.size() == 31) return fail("more than 31 samples");
            samples.push_back(std::move(d));
        } else if (word == "pattern") {
            Pattern p;
            std::string from;
            ss >> p.name >> from;
            p.cells.assign(size_t(64 * channels), Cell{});
            if (from == "from") {
                std::string other;
                ss >> other;
                // The new pattern is not in the list yet, so the search sees only earlier ones.
                // The cells are copied by value, and later edits to either pattern leave the other
                // alone.
                int k = pattern_index(other);
                if (k < 0) return fail("unknown pattern " + other);
                p.cells = patterns[size_t(k)].cells;
            }
            // -1 marks a channel that still holds copied rows, which its first line will wipe. A
            // fresh pattern is already empty and starts at row 0.
            p.cursor.assign(size_t(channels), from == "from" ? -1 : 0);
            if (patterns.size() == 64) return fail("more than 64 patterns");
            patterns.push_back(std::move(p));
        } else if (word == "order") {
            for (std::string n; ss >> n;) {
                int k = pattern_index(n);
                if (k < 0) return fail("unknown pattern " + n);
                order.push_back(k);
            }
        } else {
            size_t colon = line.find(':');
            // The colon test must come first: once a colon is known to exist, the search for a
            // non-blank character is bound to find one.
            if (colon == std::string::npos || !std::isdigit(uint8_t(line[line.find_first_not_of(' ')])))
                return fail("cannot read the line");
            return channel_line(line.substr(0, colon), line.substr(colon + 1));
        }
        return true;
    }
};

// Walks the song as the tick engine does: the first row after two ticks, then `speed` ticks
// per row, F/B/D applied in channel order; the song ends when a pattern ends at the last order
// entry. Returns the frame at which the last row is read, or -1 when the song never ends.
double song_frames(const Parser& p) {
    double frames = 1 + 225792.0 / 256;  // the first tick falls after one frame, the row a tick later
    int speed = 6, tick_len = 225792, pos = 0, row = 0;
    const int length = int(p.order.size());
    // A song that loops never reaches the return inside, so the walk gives up after 200000 rows
    // and reports it as endless.
    for (long guard = 0; guard < 200000; ++guard) {
        const Pattern& pat = p.patterns[size_t(p.order[size_t(pos)])];
        int ticks = speed, next_pos = pos, next_row = row + 1;
        bool jumped = false;
        for (int ch = 0; ch < p.channels; ++ch) {
            const Cell& c = pat.cells[size_t(row * p.channels + ch)];
            // Changing ticks as well as speed makes the new speed count for the row that holds the
            // command. Parameter 0 leaves no ticks, which the test below turns into -1.
            if (c.effect == 0xF && c.param <= 31) speed = ticks = c.param;
            // Tick length is kept in 1/256 of a frame. Parameter 125 gives 282240000 / 1250 =
            // 225792, or 882 frames, the starting value; at speed 6 a row then lasts 5292 frames,
            // 0.12 seconds.
            if (c.effect == 0xF && c.param >= 32) tick_len = 44100 * 6400 / (c.param * 10);
            if (c.effect == 0xB) next_pos = c.param, next_row = 0, jumped = true;
            if (c.effect == 0xD) {
                // From the last order entry this goes back to the first one, so a break there does
                // not count as the end of the song.
                next_pos = next_pos + 1 >= length ? 0 : next_pos + 1;
                next_row = c.param, jumped = true;
            }
        }
        // Only running off row 63 without a jump moves on by itself, and only this path can end
        // the song. The last row's own ticks are not added, since the return comes before the sum.
        if (!jumped && next_row == 64) {
            next_row = 0;
            if (++next_pos >= length) return frames;  // the song has ended
        }
        if (ticks <= 0) return -1;
        frames += double(ticks) * tick_len / 256.0;
        pos = next_pos, row = next_row;
        // A B command may name a position beyond the order table; stopping here keeps the next
        // round from indexing past its end.
        if (pos >= length) return -1;
    }
    return -1;
}

std::string hex_digit(int e) { return std::string(1, "0123456789ABCDEF"[e & 15]); }

}  // namespace

// Works in three stages: parse the text, fill the module writer, then work out the report.
// out->file is assigned only on success, but the report may already be partly filled when a later
// check fails.
bool song_compile(const std::string& text, const std::string& file_name, int serial_base, CompiledSong* out,
                  std::string* error) {
    Parser p;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        ++p.line_no;
        // "#" starts a comment at the start of a line or after a blank; C#4 is a note.
        for (size_t k = 0; k < line.size(); ++k)
            if (line[k] == '#' && (k == 0 || line[k - 1] == ' ' || line[k - 1] == '\t')) {
                line.resize(k);
                break;
            }
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // Parsing stops at the first bad statement; its message is already in p.error and is
        // picked up below.
        if (!p.statement(line)) break;
    }
    // song_frames reads the first order entry without checking, so an empty order has to be
    // refused before it runs.
    if (p.error.empty() && p.order.empty()) p.fail("no order");
    if (!p.error.empty()) {
        *error = file_name + ": " + p.error;
        return false;
    }

    // Leading part (even, so that the marker lands at an even offset), then the module.
    ModuleWriter w;
    std::string lead = "tinvale #2 demo module, made by make-demo";
    // The text has 41 characters, so one blank is added to make 42.
    if (lead.size() % 2) lead += ' ';
    w.prefix.assign(lead.begin(), lead.end());
    w.title = p.title;
    w.echo_delay = uint8_t(p.echo_delay);
    w.echo_level = uint8_t(p.echo_level);
    w.channels = p.channels;
    w.song_length = uint8_t(p.order.size());
    w.restart = 127;
    int highest = 0;
    for (size_t i = 0; i < p.order.size(); ++i) {
        w.order[i] = uint8_t(p.order[i]);
        highest = std::max(highest, p.order[i]);
    }
    const char* tag = p.channels == 6 ? "6CHN" : p.channels == 8 ? "8CHN" : p.channels == 12 ? "CCHN" : "M.K.";
    std::copy(tag, tag + 4, w.tag);

    std::set<int> used_patterns(p.order.begin(), p.order.end());
    std::set<std::string> effects;
    std::set<int> used_samples;
    // The order table refers to patterns by number, so every pattern up to the highest one used is
    // written, even those never played. Patterns defined after that one are left out.
    for (int n = 0; n <= highest; ++n) {
        const Pattern& pat = p.patterns[size_t(n)];
        for (size_t k = 0; k < pat.cells.size(); ++k) {
            const Cell& c = pat.cells[k];
            int period = c.note >= 0 ? k_note_periods[c.note] : 0;
            w.cell(size_t(n), int(k) / p.channels, int(k) % p.channels, c.sample, period, c.effect, c.param);
            // Unplayed patterns go into the file but must not add effects or samples to the
            // report.
            if (!used_patterns.count(n)) continue;
            // Effect E is listed together with the high digit of its parameter, which selects the
            // subcommand: parameter 0x93 appears as E9.
            effects.insert(c.effect == 0xE ? "E" + hex_digit(c.param >> 4) : hex_digit(c.effect));
            if (c.sample) used_samples.insert(c.sample);
        }
    }

    SongReport& r = out->report;
    r = SongReport{};
    for (WriterSample& unused : w.samples) unused.volume = 0;  // headers without a sample stay zero
    for (size_t s = 0; s < p.samples.size(); ++s) {
        const SampleDef& d = p.samples[s];
        // The limit applies to the synthesised data, so it holds for Vorbis samples too. 65534
        // bytes are 32767 words, which fit the 16-bit length field.
        if (d.synth.data.size() > 65534) {
            *error = file_name + ": sample " + d.name + " is longer than 65534 bytes";
            return false;
        }
        WriterSample& ws = w.samples[s];
        std::string name = d.flags.empty() ? d.name : "@" + d.flags + "@" + d.name;
        // Flags stand in front of the name, as in @SD@bass, so when the text is too long the cut
        // takes the end of the name first. The send value is handed over separately.
        ws.name = name.substr(0, SAMPLE_ECHO_SEND);
        ws.echo_send_byte = d.send;
        ws.length_words = uint16_t(d.synth.data.size() / 2);
        ws.finetune = uint8_t(d.finetune);
        ws.volume = uint8_t(d.volume);
        // Header fields count words of two bytes. A sample without a loop gets start 0 and length
        // 1.
        ws.loop_start_words = uint16_t(d.synth.loop_length ? d.synth.loop_start / 2 : 0);
        ws.loop_length_words = uint16_t(d.synth.loop_length ? d.synth.loop_length / 2 : 1);
        if (d.vorbis) {
            ws.type = 1;
            // At most 31 samples exist, so s stays below 100 and songs with different bases never
            // share a number.
            ws.data = vorbis_encode(d.synth.data, serial_base * 100 + int(s), 0.6f);
            ++r.vorbis_samples;
        } else {
            ws.type = 0;
            ws.data.assign(d.synth.data.begin(), d.synth.data.end());
            ++r.raw_samples;
        }
    }

    double frames = song_frames(p);
    if (frames < 0) {
        *error = file_name + ": the song never ends";
        return false;
    }
    r.file = file_name;
    r.title = p.title;
    // Keeps the title a single word in the report.
    std::replace(r.title.begin(), r.title.end(), ' ', '_');
    r.channels = p.channels;
    r.seconds = frames / 44100.0;
    for (const std::string& e : effects) r.effects += (r.effects.empty() ? "" : ",") + e;
    std::set<char> flags;
    for (int s : used_samples)
        for (char c : p.samples[size_t(s - 1)].flags) flags.insert(c);
    // Going through this fixed string lists the flags in the notation's order, where the set alone
    // would give them alphabetically.
    for (char c : std::string("ASDCRW"))
        if (flags.count(c)) r.flags += (r.flags.empty() ? "" : ",") + std::string(1, c);
    if (r.flags.empty()) r.flags = "-";
    bool any_send = false;
    // Only samples that a played pattern uses count, so a send on an unused instrument does not
    // mark the song as having echo.
    for (int s : used_samples) any_send = any_send || p.samples[size_t(s - 1)].send > 0;
    r.echo = any_send;
    out->file = w.bytes();
    return true;
}

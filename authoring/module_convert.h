// module_convert.h -- turns a classic module into an album module: channels widened to a count
// the album plays, sample lengths and loops kept inside what the album holds. By default the
// module is marked for classic playback and keeps its cells; without it the cells are rewritten
// into the album's own effect meanings. Reports what the album still plays differently. Also the
// walk of a song as the album plays it, for its length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/classic_module.h"
#include "authoring/module_writer.h"
#include "music/module.h"


struct ConvertOptions {
    bool classic = true;          // mark for classic playback; false: rewrite into the album's effects
    int echo_delay = 0;           // header bytes 18 and 19 (0 and 0: the album's defaults)
    int echo_level = 0;
    std::string flags[31];        // sample-name flag letters per sample
    int send[31] = {};            // echo send 0..32 per sample
    bool vorbis = false;          // store a sample as Vorbis where that is smaller
    float vorbis_quality = 0.4f;  // -0.1 .. 1
    bool no_loop = false;         // end the song at its first jump back (the album's effects only:
                                  // classic playback ends a song where it would repeat)
};

// One kind of effect that plays differently or not at all, with where it first appears.
struct EffectNote {
    std::string effect;   // the classic command, e.g. "4xy vibrato"
    std::string how;      // what the album does instead
    bool timing = false;  // it changes the song's timing, so lengths differ from a classic player
    int count = 0;
    int order = -1, pattern = 0, row = 0, channel = 0;  // first use, in song order
};

struct ConvertReport {
    int channels_in = 4;
    int channels = 4;
    int samples_in = 31;
    bool classic = true;               // marked for classic playback
    std::vector<std::string> warnings;
    std::vector<std::string> changes;  // what was rewritten so that it plays as intended
    std::vector<EffectNote> effects;
    bool loops_forever = false;        // after --no-loop, when that was asked (classic: longer than
                                       // SONG_WALK_MAX_FRAMES)
    double seconds = 0;                // when it ends: until its last row is read (classic: until
                                       // the song ends, as classic playback plays it)
    int vorbis_samples = 0;
    int raw_samples = 0;
};

// Fills the writer (the module as the album reads it) and the report. Returns false with a
// message when an option cannot be applied.
bool module_convert(const ClassicModule& in, const ConvertOptions& options, ModuleWriter* out,
                    ConvertReport* report, std::string* error);

// The song as the album plays it from player_start: the frame (44100 Hz) before which each row is
// read, in playing order. A module without the classic mark is walked by the album's tick engine
// until its last row has been read or a row is read again; a module with the classic mark is
// played by classic playback itself (module_classic_walk).
struct SongRow {
    int order = 0;
    int row = 0;
    uint64_t frame = 0;
};
struct SongWalk {
    bool ends = false;        // the last pattern ran out at the last order entry (classic: it ended)
    bool stalls = false;      // speed 0: no further row is ever read
    std::vector<SongRow> rows;
    uint64_t end_frame = 0;   // when it ends: the frame at which the last row is read (classic: at
                              // which the song ends, after its last row)
    int repeat_from = -1;     // when it loops: index into rows of the row that jumps back
};
SongWalk module_song_walk(const ModuleWriter& w);

// The longest song the tools walk to its end: an hour. Classic playback always ends a song (where
// a row would be played again in the same state), but loops within loops can take longer.
constexpr int64_t SONG_WALK_MAX_FRAMES = int64_t(3600) * 44100;

struct Player;
// The writer's module in the player as the loader leaves it, but for the sample data, which the
// song's timing does not depend on (left as it was). The player must have been player_init'ed.
void module_writer_load(const ModuleWriter& w, Player* player);
// The song of a module with the classic mark as classic playback plays it (classic_song_walk), up
// to SONG_WALK_MAX_FRAMES: its end, and with `rows` each row it reads.
SongWalk module_classic_walk(const ModuleWriter& w, bool rows);

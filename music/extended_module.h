// extended_module.h -- the third kind of module the album plays, beside its own and the classic
// one: the songs of the multi-sample, extended and impulse trackers (S3M, XM, IT), converted by
// `tarvik convert` into a stored form of their own and played under their tracker's rules
// (music/extended.h). This is the module as loaded: its song, patterns, instruments and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The tracker whose rules play the song.
enum ExtendedFormat : uint8_t {
    EXTENDED_S3M = 1,
    EXTENDED_XM = 2,
    EXTENDED_IT = 3,
};

constexpr int EXTENDED_CHANNELS_MAX = 64;
constexpr int EXTENDED_ORDERS_MAX = 256;
constexpr int EXTENDED_PATTERNS_MAX = 256;
constexpr int EXTENDED_ROWS_MAX = 256;
constexpr int EXTENDED_INSTRUMENTS_MAX = 255;
constexpr int EXTENDED_SAMPLES_MAX = 255;
constexpr int EXTENDED_NOTES = 120;              // C-0 to B-9

// Order entries that are not patterns.
constexpr uint8_t EXTENDED_ORDER_SKIP = 254;     // "+++": go on to the next entry
constexpr uint8_t EXTENDED_ORDER_END = 255;      // "---": the end of the song

// A cell's note: 0 none, 1..120 C-0..B-9, or one of these.
constexpr uint8_t EXTENDED_NOTE_FADE = 253;      // IT's note fade
constexpr uint8_t EXTENDED_NOTE_CUT = 254;       // "^^": S3M and IT's note cut
constexpr uint8_t EXTENDED_NOTE_OFF = 255;       // "==": key off

// The volume column, one meaning whatever the format wrote.
enum ExtendedVolumeCommand : uint8_t {
    VOLCMD_NONE = 0,
    VOLCMD_VOLUME,          // 0..64
    VOLCMD_PANNING,         // 0..64
    VOLCMD_SLIDE_DOWN,      // per tick
    VOLCMD_SLIDE_UP,
    VOLCMD_FINE_DOWN,       // once, on the row's first tick
    VOLCMD_FINE_UP,
    VOLCMD_VIBRATO_SPEED,
    VOLCMD_VIBRATO_DEPTH,
    VOLCMD_PAN_SLIDE_LEFT,
    VOLCMD_PAN_SLIDE_RIGHT,
    VOLCMD_TONE_PORTAMENTO,
    VOLCMD_PORTA_DOWN,      // IT's Ex and Fx in the volume column
    VOLCMD_PORTA_UP,
};

// One cell of a pattern, unpacked. `effect` is the format's own command: S3M and IT number their
// letters A = 1 .. Z = 26; XM numbers 0..9 then A = 10 .. Z = 35, with effect 0 and param 0 being
// no effect. An empty cell is all zero (an XM cell holding effect 0 with a param is arpeggio).
struct ExtendedCell {
    uint8_t note = 0;
    uint8_t instrument = 0;      // 1..255, 0 none
    uint8_t volcmd = VOLCMD_NONE;
    uint8_t volparam = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
    bool operator==(const ExtendedCell&) const = default;
};

// A pattern, packed as it is stored: for each row, the cells that are not empty, each a byte
// holding its channel (0..63), a mask byte (bit 0 note, 1 instrument, 2 volume column, 3 effect)
// and the fields the mask names in ExtendedCell's order (volume column and effect two bytes each);
// 0xFF ends the row. Read a row at a time (extended_pattern_row).
struct ExtendedPattern {
    uint16_t rows = 64;               // 1..256
    std::vector<uint8_t> packed;
};

// An envelope of XM and IT instruments: points of (tick, value 0..64; panning and pitch -32..32).
struct ExtendedEnvelope {
    bool on = false;
    bool loop = false;
    bool sustain = false;
    bool carry = false;               // IT: the envelope goes on from where the last note left it
    bool filter = false;              // IT pitch envelope: moves the filter's cutoff instead
    uint8_t count = 0;                // points, 0..25
    uint8_t loop_start = 0, loop_end = 0;
    uint8_t sustain_start = 0, sustain_end = 0;
    uint16_t ticks[25] = {};
    int8_t values[25] = {};
};

enum ExtendedNewNote : uint8_t { NNA_CUT = 0, NNA_CONTINUE = 1, NNA_OFF = 2, NNA_FADE = 3 };
enum ExtendedDuplicateCheck : uint8_t { DCT_OFF = 0, DCT_NOTE = 1, DCT_SAMPLE = 2, DCT_INSTRUMENT = 3 };

// An instrument of XM and IT (S3M has none: its instrument numbers name samples directly).
struct ExtendedInstrument {
    std::string name;
    uint8_t sample_of[EXTENDED_NOTES] = {};  // per note, the sample 1..255 it plays, 0 none
    uint8_t note_of[EXTENDED_NOTES] = {};    // per note, the note it plays (IT's key map; XM: itself)
    ExtendedEnvelope volume, panning, pitch;
    uint16_t fadeout = 0;                   // XM 0..4095, IT 0..1024 (as the formats give them)
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;  // XM auto-vibrato
    uint8_t global_volume = 128;            // IT 0..128
    int16_t default_pan = -1;               // IT 0..64, -1 none
    uint8_t pitch_pan_separation = 0;       // IT: signed
    uint8_t pitch_pan_center = 60;
    uint8_t random_volume = 0, random_pan = 0;
    uint8_t new_note = NNA_CUT;
    uint8_t duplicate_check = DCT_OFF;
    uint8_t duplicate_action = 0;           // 0 cut, 1 off, 2 fade
    uint8_t filter_cutoff = 0;              // IT: bit 7 set when used
    uint8_t filter_resonance = 0;
};

// Sample flags.
constexpr uint8_t SAMPLE_16BIT = 1;         // as stored in the tracker's file; data is 16-bit here always
constexpr uint8_t SAMPLE_LOOP = 2;
constexpr uint8_t SAMPLE_PINGPONG = 4;
constexpr uint8_t SAMPLE_SUSTAIN = 8;
constexpr uint8_t SAMPLE_SUSTAIN_PINGPONG = 16;
constexpr uint8_t SAMPLE_STEREO = 32;       // the file held two channels; data holds their mix

struct ExtendedSample {
    std::string name;
    uint8_t flags = 0;
    uint32_t length = 0;                    // frames
    uint32_t loop_start = 0, loop_end = 0;  // frames, loop_end past the last frame looped
    uint32_t sustain_start = 0, sustain_end = 0;
    uint32_t c5_speed = 8363;               // Hz at C-5 (S3M, IT); XM: from relative note and finetune
    int8_t relative_note = 0;               // XM
    int8_t finetune = 0;                    // XM, -128..127
    uint8_t volume = 64;                    // 0..64
    uint8_t global_volume = 64;             // IT 0..64
    int16_t pan = -1;                       // when the sample sets it (XM always): 0..255, IT 0..256; -1 none
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;  // IT auto-vibrato
    std::vector<int16_t> data;              // `length` frames, 8-bit samples scaled by 256
};

struct ExtendedModule {
    ExtendedFormat format = EXTENDED_S3M;
    std::string title;
    uint8_t channels = 0;                   // 1..64: channels the patterns use
    uint8_t initial_speed = 6;
    uint8_t initial_tempo = 125;
    uint8_t global_volume = 64;             // S3M 0..64, XM 0..64, IT 0..128
    uint8_t mix_volume = 48;                // S3M master volume, IT mixing volume
    bool linear_slides = false;             // XM, IT: the linear frequency table
    bool instruments = false;               // XM always; IT in instrument mode
    bool old_effects = false;               // IT: old effects
    bool compatible_gxx = false;            // IT: compatible Gxx
    bool fast_volume_slides = false;        // S3M: volume slides on every tick (ST3.00)
    bool amiga_limits = false;              // S3M: the Amiga's period limits
    bool stereo = true;                     // S3M: mono when the master volume's bit 7 is clear
    uint16_t restart = 0;                   // XM: the order to go on at after the last
    uint8_t channel_pan[EXTENDED_CHANNELS_MAX] = {};      // 0..64 (S3M from its default panning)
    uint8_t channel_volume[EXTENDED_CHANNELS_MAX] = {};   // IT 0..64; others 64
    bool channel_muted[EXTENDED_CHANNELS_MAX] = {};       // channels the tracker keeps silent
    bool channel_surround[EXTENDED_CHANNELS_MAX] = {};
    std::vector<uint8_t> orders;            // pattern numbers, EXTENDED_ORDER_SKIP, EXTENDED_ORDER_END
    std::vector<ExtendedPattern> patterns;
    std::vector<ExtendedInstrument> instruments_list;  // instrument k + 1 of the cells
    std::vector<ExtendedSample> samples;    // sample k + 1 of the cells (S3M) or of the key maps
};

// Packs and unpacks patterns (for the readers of tracker files, the writer and the player).
// extended_pattern_pack: `cells` holds rows * channels cells, row by row.
ExtendedPattern extended_pattern_pack(const std::vector<ExtendedCell>& cells, int rows, int channels);
// Unpacks row `row` of a pattern into `cells` (EXTENDED_CHANNELS_MAX of them, cleared first).
// Returns the offset of the next row (for reading the rows in turn from `offset`); a packed form
// that ends early or names a channel past 63 gives empty cells, never a read past its end.
size_t extended_pattern_row(const ExtendedPattern& pattern, size_t offset, ExtendedCell* cells);
// The offset of row `row` (scanning from the start).
size_t extended_pattern_seek(const ExtendedPattern& pattern, int row);

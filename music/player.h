// player.h -- the replayer's context: one record holding a module, its channels, the song
// position, the echo line and the mixer's scratch, handed to the loader, the pattern engine and
// the mixer; and its start-up, adoption of a loaded module, reset and start of a song. Several
// players can exist at once and play independently.
//
// Threads: a player may be rendered (mixer_render) on a render thread while another thread loads
// and starts its songs. Only `state`, `fade`, `scope` and `scope_prev` are shared, and atomic;
// every other field belongs to the mixer while state is 2 and to the loading thread while it is
// 0: player_start publishes the song with its last store to `state` (release); the mixer stores
// state 0 only after the block in which the song or fade ended (release); a module is loaded
// only after state 0 was read (acquire).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "music/echo.h"
#include "music/extended_module.h"
#include "music/module.h"

constexpr int32_t PLAYER_FADE_START = 524280;  // 0x7FFF8: fades to silence in 26214 frames
constexpr int PLAYER_SCOPE_SIZE = 512;
constexpr int CHANNEL_MAX = 16;

// A channel of the pattern engine, as the mixer plays it.
struct Channel {
    uint32_t flags;
    int32_t smooth_prev;
    uint32_t glide_target;
    int32_t glide_rate;
    int32_t drive;
    int32_t cutoff;
    int32_t filter_state;
    uint32_t lfo_shift;
    uint32_t lfo_speed;
    uint32_t lfo_phase;
    int32_t sweep;
    int32_t sweep_delta;
    int32_t sweep_rate;
    uint32_t step2;
    uint32_t pos2;
    int32_t ramp;
    int32_t ramp_from;
    int32_t last_out;
    uint32_t echo_send;
    const int8_t* data;
    int32_t period;
    uint32_t step;
    uint32_t pos;
    int32_t target_period;
    uint16_t sample;
    uint16_t length;
    uint16_t loop_start;
    uint16_t loop_length;
    uint16_t end;
    int16_t slide;
    int16_t slide_memory;
    uint16_t slide_max;
    uint16_t slide_min;
    uint16_t vol_up;
    uint16_t vol_down;
    uint16_t pan_left;
    uint16_t pan_right;
    int8_t volume;
};

// A channel's state under the classic tracker's rules (music/classic.h), kept beside the Channel
// the mixer plays: the pattern engine writes that Channel's period, step and volume each tick.
struct ClassicChannel {
    int32_t period;        // the note's period, what slides move (the output adds vibrato, arpeggio)
    int32_t porta_target;  // tone portamento's goal, 0 once reached
    uint16_t funk_pos;     // the loop byte the next inversion turns (invert loop)
    uint8_t sample;        // 1 to 31, 0 before any
    uint8_t effect;        // the row's effect and parameter
    uint8_t param;
    uint8_t note;          // the row's cell had a period
    uint8_t volume;        // 0 to 64, before tremolo
    uint8_t finetune;
    uint8_t porta_speed;
    uint8_t vib_speed, vib_depth, vib_pos;
    uint8_t trem_speed, trem_depth, trem_pos;
    uint8_t waves;         // vibrato waveform in bits 0-2, tremolo's in bits 4-6 (4: no restart)
    uint8_t glissando;
    uint8_t offset;        // the sample offset's memory, in 256-byte steps
    uint8_t loop_row, loop_count;
    uint8_t funk_speed, funk_count;
    uint8_t playing;       // the sample the channel's Channel plays, 1 to 31, 0 none
    uint8_t swap;          // an instrument given without a note: it replaces `playing` at the loop's end
    uint32_t swap_pos;     // the channel's position at the last tick, to see the loop come round
    uint8_t delayed[4];    // the cell of a note delay, read at its tick
};

// The song position under the classic tracker's rules (cleared by player_start; the first tick
// sets it up).
struct ClassicSong {
    bool started;        // set up for the song (classic_start)
    uint8_t counter;     // the tick within the row, 0 on the tick that reads it
    uint8_t row;
    uint8_t break_row;   // where the next row or position starts
    bool loop_flag;      // a pattern loop goes back to loop_to in the same pattern (before a break)
    bool jump_flag;      // the song goes on at the next position, row break_row
    uint8_t delay;       // pattern delay: set by the row, then counted down
    uint8_t delay_left;
    int16_t jump_to;     // a position jump's target on this row, -1 when none
    bool limits;         // played as on the Amiga: its period limits, swap of samples, late note delays
    bool over;           // the song has ended: nothing more plays until it starts again
    uint8_t loop_to;     // a pattern loop's row
    uint8_t tempo_next;  // a tempo set by the row, for the ticks after the one that read it (0 none)
    uint32_t rows;       // rows read since the start (a pattern delay's repeats not counted)
};

// Slots for the rows a classic song reads with pattern-loop counters running; a song whose loops
// read more different rows than three quarters of them (12288) ends there.
constexpr int CLASSIC_LOOPED_ROWS = 16384;

// The rows a classic song has read, each with its channels' pattern-loop counters as they stood
// (4 bits a channel): a row about to be read again with the same counters ends the song. Cleared
// by the song's first tick.
struct ClassicVisits {
    uint64_t plain[128];                       // bit `row` of word `order`: read with every counter 0
    uint64_t counters[CLASSIC_LOOPED_ROWS];    // open addressing: the counters of rows read in loops
    uint16_t where[CLASSIC_LOOPED_ROWS];       // order * 64 + row + 1 of each slot, 0 when free
    uint32_t looped;                           // slots in use
};

// Voices of extended modules: one for each channel, the rest for notes that ring on in the
// background (a note a new one replaced, fading out over a few milliseconds; the new-note actions
// of instruments).
constexpr int EXTENDED_VOICES = 256;

// A sample playing under an extended module's rules, as the mixer plays it: a 32.32 position
// moving by `step` frames per output frame, a loop (the sustain loop until the key is released),
// and left and right gains that ramp to their targets.
struct ExtendedVoice {
    const int16_t* data;      // the sample's frames; null: the voice is free
    int64_t pos;              // 32.32 frames
    int64_t step;             // 32.32 frames per output frame
    uint32_t length;          // frames
    uint32_t loop_start, loop_end;  // the loop in force (loop_end past its last frame)
    uint8_t loop;             // EXTENDED_LOOP_NONE, _FORWARD or _PINGPONG
    bool backwards;           // a ping-pong loop on its way back
    bool fading;              // in the background: freed once its gains reach 0
    bool released;            // the key is off: the sample's own loop replaces its sustain loop
    uint8_t channel;          // the channel it plays for (its stem)
    uint8_t sample;           // 1..255
    int32_t gain_left, gain_right;      // 16.16, 512 at full volume on one side
    int32_t target_left, target_right;
    int32_t ramp_left, ramp_right;      // added each frame while ramp_frames runs
    uint32_t ramp_frames;
};
constexpr uint8_t EXTENDED_LOOP_NONE = 0, EXTENDED_LOOP_FORWARD = 1, EXTENDED_LOOP_PINGPONG = 2;

// A channel of an extended module's pattern engine: the note it plays, its volume and panning and
// the memories and positions of its effects. The pattern engine turns them into its voice's step
// and gains each tick.
struct ExtendedChannel {
    int32_t period;            // what slides move (the output adds vibrato and arpeggio)
    int32_t porta_target;      // tone portamento's goal, 0 none
    int32_t out_period;        // this tick's, with vibrato and arpeggio
    uint16_t voice;            // the voice playing its note
    uint8_t note;              // 1..120, 0 none
    uint8_t sample;            // 1..255, 0 none: the sample its instrument plays
    uint8_t instrument;        // 1..255, 0 none: the instrument of the last cell that named one
    uint8_t volume;            // 0..64
    uint8_t out_volume;        // this tick's, with tremolo and tremor
    uint8_t pan;               // 0..64
    uint8_t effect, param;     // the row's, the parameter after the memory
    uint8_t memory;            // the last non-zero parameter (the one memory of most S3M effects)
    uint8_t porta_speed;
    uint8_t vib_speed, vib_depth, vib_pos, vib_wave;
    uint8_t trem_speed, trem_depth, trem_pos, trem_wave;
    uint8_t offset;            // the sample offset's memory, in 256-frame steps
    uint8_t tremor_count;
    uint8_t retrig_count;
    uint8_t loop_row, loop_count;
    uint8_t arpeggio;
    bool fine_vibrato;         // this row's vibrato is the fine one
    bool vibrato, tremolo;     // the row runs them
    bool muted;                // a channel the tracker keeps silent (its effects still act)
    bool surround;             // played with the right side's phase turned over
    bool cut;                  // the note was cut: retrigger has nothing to start
    bool fast_ramp;            // this tick's volume was set by the cell: reached in a few frames
    uint32_t c5_speed;         // the base rate of its note (a finetune command changes it)
    // XM's: the sample's relative note and finetune, panning 0..255, the key and the fade-out,
    // the envelopes' positions and the instrument's auto-vibrato, the effects' own memories.
    int8_t relative_note, finetune;
    uint8_t xm_pan;
    bool key_off;
    uint32_t fade;             // 32768 at full volume, less each tick after the key is off
    uint16_t volume_env_tick, pan_env_tick;
    uint8_t env_volume;        // 0..64, this tick's
    uint8_t env_pan;           // 0..64 (32 centre), this tick's
    uint8_t autovib_pos;
    uint16_t autovib_amp;      // depth in 1/256ths, rising over the sweep
    int32_t out_xm_pan;        // this tick's panning 0..255 with the envelope
    uint8_t mem_porta_up, mem_porta_down, mem_fine_up, mem_fine_down, mem_extra_up, mem_extra_down;
    uint8_t mem_volume_slide, mem_fine_volume_up, mem_fine_volume_down, mem_global_slide, mem_pan_slide;
    uint8_t mem_retrig, mem_tremor;
    uint8_t volcmd, volparam;  // the row's volume column
    int8_t tremolo_add;        // the tremolo's last change of the volume (held on a row's first tick)
    ExtendedCell delayed;      // the cell of a note delay, played at its tick
};

// The song position of an extended module and its timing.
struct ExtendedSong {
    bool started;
    bool over;                 // the song has ended: nothing more plays until it starts again
    uint16_t order;            // the order entry playing
    uint16_t row;              // the row playing
    uint16_t rows;             // rows of its pattern
    uint16_t next_order, next_row;
    bool jump;                 // a jump or break on the row: next_order/next_row hold where to
    bool loop;                 // a pattern loop goes back to loop_to after the row
    uint16_t loop_to;
    uint16_t start_row;        // XM: a pattern loop's start, where the next pattern starts when this one ends
    uint16_t tick;             // the tick within the row (and its pattern delay's repeats)
    uint16_t delay;            // a pattern delay's extra rows of ticks
    uint16_t speed, tempo;
    uint8_t global_volume;     // 0..64
    bool global_set;           // the row set the global volume
    uint32_t tick_frames;      // frames of this tick
    uint32_t frames_left;      // frames of this tick still to mix
    size_t next_offset;        // the packed offset of the row after this one
    ExtendedCell cells[EXTENDED_CHANNELS_MAX];  // the row playing
};

// Slots for the rows an extended song reads with pattern-loop counters running; a song whose
// loops read more different rows than three quarters of them ends there.
constexpr int EXTENDED_LOOPED_ROWS = 16384;

// The rows an extended song has read, each with a hash of its channels' pattern-loop counters:
// a row about to be read again in the same state ends the song.
struct ExtendedVisits {
    uint64_t plain[EXTENDED_ORDERS_MAX * EXTENDED_ROWS_MAX / 64];  // read with every counter 0
    uint64_t counters[EXTENDED_LOOPED_ROWS];   // open addressing: the counters' hash
    uint32_t where[EXTENDED_LOOPED_ROWS];      // order * 256 + row + 1 of each slot, 0 when free
    uint32_t looped;
};

// The mixer's chunk: frames mixed channel by channel before the echo pass.
constexpr uint32_t MIXER_CHUNK = 1024;
// Channels mixed side by side in vector lanes, and values per lane in the input block.
constexpr uint32_t MIXER_LANES = 8;
constexpr uint32_t MIXER_LANE_STRIDE = MIXER_CHUNK;

// The mixer's working buffers for one chunk; only the mixer reads or writes them.
struct MixerScratch {
    alignas(16) int32_t mix[2 * MIXER_CHUNK];    // the channels' sums, left and right interleaved
    alignas(16) int32_t send[MIXER_CHUNK];       // the echo sends
    alignas(16) int16_t span_values[MIXER_CHUNK];
    alignas(16) int32_t span_effects[MIXER_CHUNK];  // the values after the flags' effects
    alignas(16) int32_t echo_out[2 * MIXER_CHUNK];  // the echo's part of each output value
    // Each lane's interpolated values and LFO wave values (see mixer_lanes.h).
    alignas(32) int32_t lane_values[MIXER_LANES * MIXER_LANE_STRIDE];
    alignas(32) int32_t lane_waves[MIXER_LANES * MIXER_LANE_STRIDE];
};

// About 620 KB: keep it in static storage or on the heap (std::make_unique<Player>() zero-fills
// it as a static one is), not on a small stack.
struct Player {
    uint32_t echo_delay;
    uint32_t echo_pos;
    uint32_t echo_level;
    int32_t tick_pos;
    int32_t tick_len;
    int32_t tick_count;
    int32_t event_frames;  // frames to a pattern-engine event before the next tick, 0 none (classic)
    uint32_t speed;
    uint32_t tempo;
    uint32_t step_base;
    uint16_t order_pos;
    uint16_t row_pos;
    uint16_t sample_rate;
    uint16_t channel_count;
    int16_t master_volume = 64;  // the one output gain: the album and tarvik set it
    bool lanes_off;              // the mixer's vector lanes turned off (mixer_use_lanes)
    bool walking;                // ticked without mixing for a song's length: samples stay unwritten
    // Channels (bit k for channel k) that play on unheard: their samples and effects advance as
    // ever, with no gain and no echo send (tarvik render --stems). 0: every channel is heard.
    uint32_t unheard = 0;
    std::atomic<int8_t> scope[PLAYER_SCOPE_SIZE];       // shared
    std::atomic<int8_t> scope_prev[PLAYER_SCOPE_SIZE];  // shared
    std::atomic<uint8_t> state;                         // shared: 0 stopped, 2 playing
    std::atomic<int32_t> fade;                          // shared
    Module module;
    Channel channels[CHANNEL_MAX];
    ClassicSong classic;                       // used when module.classic
    ClassicChannel classic_channels[CHANNEL_MAX];
    ClassicVisits classic_visits;
    ExtendedSong extended;                     // used when module.extended is set
    ExtendedChannel extended_channels[EXTENDED_CHANNELS_MAX];
    ExtendedVoice extended_voices[EXTENDED_VOICES];
    ExtendedVisits extended_visits;
    EchoLine echo;
    MixerScratch scratch;
};

void player_init(Player* player);      // takes the module's zero-filled buffers, resets
void player_shutdown(Player* player);  // releases them (after any render of it has stopped)
void player_reset(Player* player);
void player_start(Player* player);
// Makes the player's loaded module the one that plays: its channel count and panning, the
// channels reset, its echo with a cleared line, and player_reset (the player is stopped).
void player_adopt(Player* player);

// The loader on the player's module: module_read_file (or module_read, from a file at the
// header), and when it loaded, player_adopt. Same results.
int player_load_file(Player* player, const char* path);
int player_load(Player* player, FILE* file);
// The channel count and the panning of the channels from the module's channel count.
void player_setup_channels(Player* player);
// Resets channels 0 to the module's channel count - 1 (after a module is adopted).
void channels_reset(Player* player);

// The frames a loaded module's song plays from player_start until it ends, as the mixer ticks it
// (without mixing) on `walker`, a zero-filled player without buffers of its own that borrows the
// module's patterns and samples and writes neither. -1 when the song does not end within
// max_frames: an album song whose rows come round again or whose speed is 0; a classic song ends
// where classic_song_frames says, an extended one where extended_song_frames says (the walker
// borrows the extended module too, and lets go of it before returning). The module's own player is not touched.
int64_t player_song_frames(const Module& module, Player* walker, int64_t max_frames);

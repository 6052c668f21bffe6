// module.h -- module files: the marker, the 1084-byte header, patterns and raw or Vorbis sample
// blocks, loaded into the static storage of the one loaded module.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int MODULE_HEADER_SIZE = 1084;
constexpr int MODULE_SAMPLES = 31;
constexpr int MODULE_PATTERNS = 64;
constexpr int MODULE_PATTERN_BYTES = 4096;   // 64 rows of 16 channels of 4-byte cells
constexpr int MODULE_SAMPLE_BYTES = 70000;
constexpr int MODULE_ECHO_VALUES = 64000;
constexpr int MODULE_ECHO_DELAY = 18;        // header offsets
constexpr int MODULE_ECHO_LEVEL = 19;
constexpr int MODULE_SAMPLE_HEADERS = 20;    // 31 sample headers of 30 bytes
constexpr int MODULE_SONG_LENGTH = 950;
constexpr int MODULE_RESTART = 951;          // not used by the player
constexpr int MODULE_ORDER_TABLE = 952;
constexpr int MODULE_TAG = 1080;
constexpr int MODULE_TITLE_BYTES = 18;
constexpr int SAMPLE_HEADER_SIZE = 30;       // sample header offsets
constexpr int SAMPLE_NAME_BYTES = 22;
constexpr int SAMPLE_ECHO_SEND = 21;         // the last name byte
constexpr int SAMPLE_LENGTH = 22;
constexpr int SAMPLE_FINETUNE = 24;
constexpr int SAMPLE_VOLUME = 25;
constexpr int SAMPLE_LOOP_START = 26;
constexpr int SAMPLE_LOOP_LENGTH = 28;
constexpr int MODULE_CELL_BYTES = 4;
constexpr int MODULE_ROWS = 64;

// module_load_file results.
constexpr int MODULE_NOT_LOADED = 0;   // cannot be opened, or no marker at an even offset
constexpr int MODULE_LOADED = 1;
constexpr int MODULE_BAD_VORBIS = -1;  // a Vorbis block could not be opened: see g_module_error

extern uint8_t g_module_header[MODULE_HEADER_SIZE];
extern int32_t g_channel_count;
extern uint16_t g_pattern_count;
extern uint8_t* g_pattern_data[MODULE_PATTERNS];  // taken by player_init, zero-filled
extern int8_t* g_sample_data[MODULE_SAMPLES];
extern int16_t g_echo_buffer[MODULE_ECHO_VALUES];
// True while the echo buffer is known to be all zero (set by the load that clears it, cleared
// by the mixer once anything is sent to it).
extern bool g_echo_buffer_zero;

// The failure of the last load, for the caller to report.
struct ModuleError {
    int32_t vorbis_code;  // the decoder's negative open code, 0 when none
    int32_t sample;       // index of the sample whose block failed
};
extern ModuleError g_module_error;

// What the last load found for each sample's block, for tools that describe a module.
struct ModuleBlock {
    int32_t type;    // 0 raw, 1 Vorbis, -1 no block (length 0, another type byte, end of file)
    uint32_t bytes;  // bytes of the block read from the file (the compressed size for Vorbis)
};
extern ModuleBlock g_module_blocks[MODULE_SAMPLES];

// Returns MODULE_LOADED, MODULE_NOT_LOADED or MODULE_BAD_VORBIS. A bad Vorbis block stops the
// load at that sample; the album then calls module_fail_exit.
int module_load_file(const char* path);
int module_load(FILE* file);
void module_setup_channels();

// Logs the decoder failure of g_module_error (two lines) and ends the process with status -1.
[[noreturn]] void module_fail_exit();

// The 30-byte header of sample i (0..30) inside g_module_header. After a load its length, loop
// start and loop length hold byte counts (big-endian, 16-bit).
inline uint8_t* module_sample_header(int i) {
    return g_module_header + MODULE_SAMPLE_HEADERS + SAMPLE_HEADER_SIZE * i;
}
inline uint16_t module_be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint16_t module_sample_length(const uint8_t* h) { return module_be16(h + SAMPLE_LENGTH); }
inline uint16_t module_sample_loop_start(const uint8_t* h) { return module_be16(h + SAMPLE_LOOP_START); }
inline uint16_t module_sample_loop_length(const uint8_t* h) { return module_be16(h + SAMPLE_LOOP_LENGTH); }
inline uint8_t module_sample_finetune(const uint8_t* h) { return h[SAMPLE_FINETUNE] & 15; }

// Vorbis sample blocks: decodes `block` into `length` signed 8-bit sample bytes (the high byte of
// each 16-bit value; bytes the stream does not supply are 0). Returns 0, or the negative code of
// ov_open_callbacks when the block cannot be opened (dest is then not written).
int sample_decode_vorbis(const uint8_t* block, uint32_t block_length, int8_t* dest,
                         uint32_t length);

// module.h -- module files: the marker, the 1084-byte header, patterns and raw or Vorbis sample
// blocks, read into a Module record. The loader fills the record and nothing else; the player
// that holds the record adopts it (player.h).
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int MODULE_HEADER_SIZE = 1084;
constexpr int MODULE_SAMPLES = 31;
constexpr int MODULE_PATTERNS = 64;
constexpr int MODULE_PATTERN_BYTES = 4096;   // 64 rows of 16 channels of 4-byte cells
constexpr int MODULE_SAMPLE_BYTES = 70000;
// The most of a Vorbis sample block that is read: a sample holds at most 65534 bytes, whose
// stream no encoder setting makes longer than a few hundred kilobytes.
constexpr uint32_t MODULE_VORBIS_BLOCK_MAX = 1u << 20;
constexpr int MODULE_ECHO_DELAY = 18;        // header offsets
constexpr int MODULE_ECHO_LEVEL = 19;
constexpr int MODULE_SAMPLE_HEADERS = 20;    // 31 sample headers of 30 bytes
constexpr int MODULE_SONG_LENGTH = 950;
constexpr int MODULE_RESTART = 951;          // not used by the player
constexpr int MODULE_ORDER_TABLE = 952;
constexpr int MODULE_TAG = 1080;
// Tag bytes 1 to 3 of a module played by the classic tracker's rules (byte 0 keeps choosing the
// channel count); neither the classic trackers nor the album's own modules write it.
constexpr char MODULE_CLASSIC_MARK[] = "cls";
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

// module_read_file and module_read results.
constexpr int MODULE_NOT_LOADED = 0;   // cannot be opened, or no marker at an even offset
constexpr int MODULE_LOADED = 1;
constexpr int MODULE_BAD_VORBIS = -1;  // a Vorbis block could not be opened: see Module::error

// The failure of the last load, for the caller to report.
struct ModuleError {
    int32_t vorbis_code = 0;  // the decoder's negative open code, 0 when none
    int32_t sample = 0;       // index of the sample whose block failed
};

// What the last load found for each sample's block, for tools that describe a module.
struct ModuleBlock {
    int32_t type = -1;    // 0 raw, 1 Vorbis, -1 no block (length 0, another type byte, end of file)
    uint32_t bytes = 0;   // bytes of the block read from the file (the compressed size for Vorbis)
};

struct ExtendedModule;

// A loaded module. Each load overwrites the header, patterns 0 to pattern_count and the samples
// that have blocks; the other buffers keep what an earlier module left in them.
struct Module {
    uint8_t header[MODULE_HEADER_SIZE] = {};  // as read, the sample lengths and loops in bytes
    int32_t channel_count = 0;                // from the tag: 4, 6, 8, 12 or 16
    uint16_t pattern_count = 0;               // the highest pattern loaded, at most 63
    uint8_t* patterns[MODULE_PATTERNS] = {};  // buffers taken by module_buffers_take, zero-filled
    int8_t* samples[MODULE_SAMPLES] = {};
    uint8_t* buffers = nullptr;               // the one zero-filled block behind both
    uint32_t echo_delay = 0;                  // ticks, 1 to 24
    uint32_t echo_level = 0;                  // 1 to 255
    bool classic = false;                     // the tag carries the classic mark
    // A module of the third kind (music/extended_module.h), owned: set when the file holds the
    // extended stored form, in place of the header, patterns and samples above; null otherwise.
    ExtendedModule* extended = nullptr;
    ModuleError error;
    ModuleBlock blocks[MODULE_SAMPLES];
};

// Takes the zero-filled pattern and sample buffers (once; later calls keep them), and releases them.
void module_buffers_take(Module* module);
void module_buffers_release(Module* module);

// Gives the module an extended module to own (null: none), deleting the one it held.
void module_extended_set(Module* module, ExtendedModule* extended);

// Reads a module file into `module`: finds the marker, then module_read. Returns MODULE_LOADED,
// MODULE_NOT_LOADED (only the error is cleared) or MODULE_BAD_VORBIS (the load stopped at that
// sample; see module->error).
int module_read_file(Module* module, const char* path);
// Reads from a file positioned at the header.
int module_read(Module* module, FILE* file);

// A sample header's length, loop start and loop length as the loader keeps them: the file's word
// counts as byte counts (16-bit), and a loop kept inside the sample.
void module_sample_header_to_bytes(uint8_t* h);

// Channels selected by the first byte of the tag.
int32_t module_channel_count(uint8_t tag);
// Whether a 1084-byte header's tag carries the classic mark.
bool module_is_classic(const uint8_t* header);

// Logs a Vorbis block that could not be opened: "ov_open_callbacks error" and, for the codes
// that have one, the code's name.
void module_log_failure(const ModuleError& error);

// The 30-byte header of sample i (0..30) inside a module header. After a load its length, loop
// start and loop length hold byte counts (big-endian, 16-bit).
inline uint8_t* module_sample_header(uint8_t* header, int i) {
    return header + MODULE_SAMPLE_HEADERS + SAMPLE_HEADER_SIZE * i;
}
inline const uint8_t* module_sample_header(const uint8_t* header, int i) {
    return header + MODULE_SAMPLE_HEADERS + SAMPLE_HEADER_SIZE * i;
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

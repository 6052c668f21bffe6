// extended_file.h -- the stored form of extended modules (music/extended_module.h), as `tarvik
// convert` writes it (authoring/extended_writer.h) and the loader reads it: the marker "END" and
// one byte that album modules also start with, then a magic that no album module header starts
// with, a version, and the module little-endian, every count and length bounded. Samples are
// 16-bit or 8-bit raw or an Ogg Vorbis block.
//
//   magic[4] u16 version
//   u8 format, channels, initial_speed, initial_tempo, global_volume, mix_volume
//   u16 flags (EXTENDED_FILE_*), u16 restart, string title
//   per channel: u8 pan, u8 volume, u8 flags (1 muted, 2 surround)
//   u16 orders, the order bytes
//   u16 patterns, each: u16 rows, u32 packed bytes, the packed rows
//   u16 instruments, each: string name, u8 sample_of[120], u8 note_of[120], envelopes volume,
//       panning and pitch (u8 flags, u8 count, loop_start, loop_end, sustain_start, sustain_end,
//       count * (u16 tick, i8 value)), u16 fadeout, u8 vibrato type, sweep, depth, rate,
//       u8 global_volume, i16 default_pan, u8 pitch_pan_separation, pitch_pan_center,
//       random_volume, random_pan, new_note, duplicate_check, duplicate_action, filter_cutoff,
//       filter_resonance
//   u16 samples, each: string name, u8 flags, u32 length, loop_start, loop_end, sustain_start,
//       sustain_end, c5_speed, i8 relative_note, i8 finetune, u8 volume, global_volume, i16 pan,
//       u8 vibrato type, sweep, depth, rate, u8 block type (0 raw, 1 Vorbis, 2 raw 8-bit), u32
//       block bytes, the block (raw: length 16-bit values; raw 8-bit: length signed bytes)
//   (a string is u8 length and its bytes)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ExtendedModule;

// After the marker: 0x89 cannot begin an album module's title as the tools write it (text).
constexpr uint8_t EXTENDED_FILE_MAGIC[4] = {0x89, 'X', 'T', 'M'};
constexpr uint16_t EXTENDED_FILE_VERSION = 1;

// Module flags.
constexpr uint16_t EXTENDED_FILE_LINEAR = 1, EXTENDED_FILE_INSTRUMENTS = 2, EXTENDED_FILE_OLD_EFFECTS = 4,
                   EXTENDED_FILE_COMPATIBLE_GXX = 8, EXTENDED_FILE_FAST_SLIDES = 16,
                   EXTENDED_FILE_AMIGA_LIMITS = 32, EXTENDED_FILE_STEREO = 64;
// Envelope flags.
constexpr uint8_t EXTENDED_ENVELOPE_ON = 1, EXTENDED_ENVELOPE_LOOP = 2, EXTENDED_ENVELOPE_SUSTAIN = 4,
                  EXTENDED_ENVELOPE_CARRY = 8, EXTENDED_ENVELOPE_FILTER = 16;
// Block types: 16-bit values; a Vorbis stream; 8-bit values (the high bytes of a sample whose low
// bytes are all zero, as every 8-bit sample of the trackers is here).
constexpr uint8_t EXTENDED_BLOCK_RAW = 0, EXTENDED_BLOCK_VORBIS = 1, EXTENDED_BLOCK_RAW8 = 2;

// The longest sample stored (6 minutes at 44100 Hz, 32 MB of 16-bit frames), and the most frames
// of all samples together that a load decodes: a Vorbis block decodes to far more than its size,
// so these bound what a small file can make the loader allocate.
constexpr uint32_t EXTENDED_SAMPLE_FRAMES_MAX = 1u << 24;
constexpr uint64_t EXTENDED_TOTAL_FRAMES_MAX = uint64_t(1) << 27;

enum ExtendedFileStatus {
    EXTENDED_FILE_LOADED,
    EXTENDED_FILE_BROKEN,      // not the stored form, a newer version, cut or out of bounds
    EXTENDED_FILE_BAD_VORBIS,  // a Vorbis block could not be opened
};
struct ExtendedFileError {
    int32_t vorbis_code = 0;   // the decoder's negative open code
    int32_t sample = 0;        // the sample whose block failed
};
// A sample's block as stored, for tools that describe a module.
struct ExtendedFileBlock {
    int32_t type = -1;         // EXTENDED_BLOCK_*
    uint32_t bytes = 0;
};

// Whether four bytes are the magic.
bool extended_file_is(const uint8_t* four);

// Reads the stored form from its magic on (`size` bytes) into `out`. `blocks`, when given, gets
// each sample's block as stored.
ExtendedFileStatus extended_file_read(const uint8_t* bytes, size_t size, ExtendedModule* out, ExtendedFileError* error,
                                      std::vector<ExtendedFileBlock>* blocks = nullptr);

// Decodes a Vorbis block into at most `frames` 16-bit values; fewer when the stream ends early.
// Returns 0, or the decoder's negative open code (also for a stream that is not mono).
int extended_decode_vorbis(const uint8_t* block, uint32_t block_length, uint32_t frames, std::vector<int16_t>* out);

// classic_module.h -- reads classic tracker modules: 31 samples with a channel tag at byte 1080
// (M.K. and its kin, FLT4/FLT8, OCTA, CD81, nCHN, nnCH, ...; a tag it does not know over a
// plausible 31-sample layout as 4 channels) or 15 samples without a tag; samples raw or as 4-bit
// ADPCM. The layout is told by the header and the cells, so bytes after the samples and a file
// that ends early still read. Packed and other formats are recognised by their bytes, so that
// they can be refused by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ClassicSample {
    uint8_t name[22] = {};
    uint32_t length_words = 0;
    uint8_t finetune = 0;       // 0..15, the low four bits of the header byte
    uint8_t volume = 0;
    uint32_t loop_start_words = 0;
    uint32_t loop_length_words = 0;
    std::vector<int8_t> data;   // length_words * 2 bytes (decoded); bytes missing from the file are 0
};

struct ClassicModule {
    uint8_t title[20] = {};
    int sample_count = 31;      // 31, or 15 for a module without a tag
    std::string tag;            // empty for 15 samples
    bool unknown_tag = false;   // a tag no tracker table here names, read as 4 channels
    int channels = 4;
    int song_length = 0;
    uint8_t order[128] = {};
    // Patterns 0 to the highest order entry, 64 rows of `channels` 4-byte cells each.
    std::vector<std::vector<uint8_t>> patterns;
    ClassicSample samples[31];
    uint32_t missing_bytes = 0; // pattern and sample bytes beyond the end of the file
    bool channels_by_size = false;  // 8 channels under a 4-channel tag, told by the file's size
    // A 15-sample module of the earliest trackers, whose 1xy is arpeggio and 2xy a pitch bend:
    // its cells are rewritten here to the later numbers (0xy, 1xx, 2xx).
    bool early = false;
    int early_cells = 0;        // cells whose effect was rewritten so
    int loops_in_bytes = 0;     // samples whose loop start was given in bytes, now in words
    int adpcm_samples = 0;      // samples stored as 4-bit ADPCM (the marker, a delta table), decoded
};

// The largest classic module there can be: the 31-sample header with its tag (1084 bytes), 128
// patterns of 16 channels and 31 samples of 65535 words. Nothing past it is read.
constexpr size_t CLASSIC_SIZE_MAX = 1084 + 128 * (64 * 16 * 4) + 31 * (65535 * 2);
// The album reads patterns 0 to 63: a song that plays a higher one is refused; higher patterns
// named only by order entries past the song are dropped.
constexpr int CLASSIC_PATTERNS_MAX = 64;

enum ClassicStatus {
    CLASSIC_OK,
    CLASSIC_TOO_MANY_PATTERNS,  // the song plays a pattern above 63: the album reads 64
    CLASSIC_TOO_MANY_CHANNELS,  // a tag for more than 16 channels
    CLASSIC_OTHER_FORMAT,       // a recognised format that is not a classic module, or a packed one
    CLASSIC_UNKNOWN,            // neither a tag nor a plausible 15-sample module
};

// Reads a module from its bytes. On failure `what` names the format or says what is wrong.
ClassicStatus classic_read(const std::vector<uint8_t>& bytes, ClassicModule* out, std::string* what);
// The refusal of a module named `name` for a status other than CLASSIC_OK, with its `what`, as
// the tools say it.
std::string classic_refusal(ClassicStatus status, const std::string& name, const std::string& what);

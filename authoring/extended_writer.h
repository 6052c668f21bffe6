// extended_writer.h -- writes an extended module in its stored form (music/extended_file.h):
// the marker, the magic, the song, patterns and instruments, and each sample raw (8-bit where its
// values are, else 16-bit) or, where that is smaller, an Ogg Vorbis block.
#pragma once

#include <cstdint>
#include <vector>

#include "music/extended_module.h"

struct ExtendedWriteOptions {
    bool vorbis = false;          // store a sample as Vorbis where that is smaller
    float vorbis_quality = 0.4f;  // -0.1 .. 1
};

// What extended_write stored, for the report.
struct ExtendedWriteReport {
    int raw_samples = 0;
    int vorbis_samples = 0;
};

// The stored form. Samples longer than EXTENDED_SAMPLE_FRAMES_MAX keep their first frames (the
// readers cut them before), names and titles their first 255 bytes.
std::vector<uint8_t> extended_write(const ExtendedModule& m, const ExtendedWriteOptions& o,
                                    ExtendedWriteReport* report = nullptr);

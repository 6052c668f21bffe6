// s3m_module.h -- reads the multi-sample tracker's modules (S3M, "SCRM" at byte 44) into an
// extended module: song, channel layout and panning, packed patterns and 8/16-bit samples.
// AdLib (FM) instruments cannot play here: a song that plays only them is refused, others lose
// them with a warning. Every table and sample is read within the file's real size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/extended_module.h"

// What the format allows; a file that claims more is refused.
constexpr int S3M_ORDERS_MAX = 256;
constexpr int S3M_PATTERNS_MAX = 100;
constexpr int S3M_INSTRUMENTS_MAX = 99;
constexpr int S3M_ROWS = 64;
constexpr int S3M_CHANNELS = 32;
// The most of a file that is read: the sample parapointers reach 256 MB (24 bits of 16-byte
// paragraphs), but the tracker itself holds 99 samples of 64000 frames, 25 MB as 16-bit stereo.
constexpr size_t S3M_SIZE_MAX = size_t(64) << 20;

// Whether the bytes are an S3M module (its header's signature).
bool s3m_is(const std::vector<uint8_t>& bytes);

// Reads an S3M module. False when it is refused, with `refusal` naming why in words (for a
// sentence "'FILE' REFUSAL"), e.g. "uses AdLib (FM) instruments only, which the album cannot
// play". `warnings` gets what was dropped or cut (the module still plays).
bool s3m_read(const std::vector<uint8_t>& bytes, ExtendedModule* out, std::vector<std::string>* warnings,
              std::string* refusal);

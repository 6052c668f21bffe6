// extended_read.h -- the trackers' extended modules (S3M, XM, IT) told by their bytes and read
// into the record the album plays, for tarvik convert and tarvik new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/extended_module.h"

// The most of a file that is read as an extended module.
constexpr size_t EXTENDED_SIZE_MAX = size_t(64) << 20;

// The format the bytes hold by their signatures; 0 when none of the three.
int extended_format_of(const std::vector<uint8_t>& bytes);
// The format's name as the tools say it: "S3M", "XM", "IT".
const char* extended_format_name(int format);
// Whether the album plays the format by its tracker's rules yet: a format that does not is
// refused by name rather than played wrongly.
bool extended_format_plays(int format);
// Reads the module in the format its bytes hold. False when refused, `refusal` saying why in words
// after the file's name ("is an IT module, which the album cannot play yet").
bool extended_read(const std::vector<uint8_t>& bytes, ExtendedModule* out, std::vector<std::string>* warnings,
                   std::string* refusal);

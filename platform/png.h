// png.h -- a small PNG writer (8 bits per channel, grey or RGB, one deflate stream), used for the
// headless screenshots and by `tarvik decode`. Not OS-facing; it sits here, in the lowest layer,
// so that both can reach it.
#pragma once

#include <cstdint>
#include <string>

// Encodes width x height pixels of `channels` (1 = grey, 3 = red, green, blue) bytes each, rows
// top first without gaps. Returns false when the size is empty or zlib fails.
bool png_encode(const uint8_t* pixels, int width, int height, int channels, std::string* png);

// Writes bytes to a temporary name beside path and renames it into place, so that a failed
// write never leaves a truncated file under the real name.
bool file_write_atomic(const std::string& path, const std::string& bytes);

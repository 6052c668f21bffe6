// vorbis_encode.h -- Ogg Vorbis streams of signed 8-bit or 16-bit mono samples, for the Vorbis
// sample blocks of module files. The encoder (libvorbisenc with libvorbis) is linked privately: its
// symbols are hidden, so that a program can hold it beside the album's integer decoder, which
// exports some of the same names.
#pragma once

#include <cstdint>
#include <vector>

// Encodes the samples as one stream with a fixed serial number (the same bytes on every run) at
// a quality from -0.1 to 1. An empty result when the encoder refuses the settings.
std::vector<uint8_t> vorbis_encode(const std::vector<int8_t>& samples, int serial, float quality);
// The same for 16-bit samples (the extended modules' blocks).
std::vector<uint8_t> vorbis_encode16(const std::vector<int16_t>& samples, int serial, float quality);

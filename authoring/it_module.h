// it_module.h -- reads impulse tracker modules (IT) into the record the album plays
// (music/extended_module.h), samples compressed as IT 2.14 and 2.15 write them included. Every
// offset and length is checked against the file's real size: a file that ends early reads what
// is there (the rest silent, with a warning); data that several headers claim at once is refused,
// so that nothing is decoded beyond a small multiple of the file's size.
//
// How the file's values land in the record:
// - Notes: IT's 0..119 (C-0..B-9) become 1..120; 255 is EXTENDED_NOTE_OFF, 254 EXTENDED_NOTE_CUT,
//   120..253 EXTENDED_NOTE_FADE. C-5 (61) plays a sample at its c5 speed, as for S3M and XM.
// - Volume column, in the units the effects they stand for use: volume 0..64, panning 0..64,
//   fine volume up/down and volume slide up/down the digit 0..9 (as Dxy's nibble), pitch slide
//   down/up the digit times 4 (the Exx/Fxx they act as), tone portamento the Gxx of IT's table
//   (0, 1, 4, 8, 16, 32, 64, 96, 128, 255), vibrato depth the digit (as Hxy's depth).
// - Effects keep IT's letters A = 1 .. Z = 26; larger numbers are dropped with a warning.
// - Channels: `channels` is the highest channel any pattern uses, plus one (up to 64). Channel
//   pan 100 is surround (pan 32, channel_surround); +128 mutes the channel (channel_muted).
// - Instruments (instrument mode only): key map as note and sample per note; envelopes of up to
//   25 points (panning and pitch -32..32), loops and sustain loops, carry, the pitch envelope's
//   filter flag; NNA, DCT, DCA, fade-out as the new format gives it (taken from a count of
//   1024 every tick; the old format's, taken from 512, doubled into the same units), global volume, default pan (-1 when unset), random
//   volume and pan, pitch-pan separation and centre (IT's
//   note number, C-5 = 60), initial filter cutoff and resonance (bit 7
//   set when used). Instruments of the format before 2.0 (cmwt below 0x200) are read too: key
//   map, volume envelope, fade-out, NNA and the duplicate note check.
// - Samples: 8-bit scaled by 256, 16-bit as they are, unsigned ones (convert flag bit 0 clear)
//   made signed, big-endian ones (bit 1) swapped, delta-coded ones (bit 2) summed, compressed ones
//   decompressed (bit 2 then means 2.15's double delta), the 4-bit ADPCM of later trackers
//   (convert 0xFF) decoded, stereo ones mixed to mono (SAMPLE_STEREO set); loops and sustain
//   loops in frames, each forward or ping-pong; pan 0..64 times 4 (0..256) when the sample sets
//   it; auto-vibrato: rate = speed, depth, sweep = IT's rate, type = waveform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "music/extended_module.h"

// The most the reader takes in; more is refused by name.
constexpr int IT_PATTERNS_MAX = 200;
constexpr int IT_INSTRUMENTS_MAX = 99;
constexpr int IT_SAMPLES_MAX = 99;

// Reads an IT module. False when refused: `refusal` then says why in words. `warnings` gets what
// was read differently from what the file claims, one sentence each.
bool it_read(const std::vector<uint8_t>& bytes, ExtendedModule* out, std::vector<std::string>* warnings,
             std::string* refusal);

// Decompresses one channel of an IT-compressed sample: blocks of a 16-bit byte count and a
// stream of variable-width deltas (0x8000 frames a block for 8-bit, 0x4000 for 16-bit); `it215`
// sums the deltas twice. Appends up to `frames` frames to `out` (8-bit scaled by 256) and stops
// early where the data ends or is malformed. Returns the bytes of `p` it walked.
size_t it_decompress(const uint8_t* p, size_t n, uint64_t frames, bool is16, bool it215, std::vector<int16_t>* out);

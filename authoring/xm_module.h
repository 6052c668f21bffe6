// xm_module.h -- reads extended modules (XM, layout 1.04) into the record the album plays
// (music/extended_module.h). Every offset and length is checked against the file's real size: a
// file that ends early reads what is there (the rest silent, with a warning), and nothing is
// allocated beyond a small multiple of the file's size.
//
// How the file's values land in the record:
// - Notes: XM note n (1..96, 1 = the tracker's C-0) becomes n + 12. XM plays a sample at its base
//   rate (8363 Hz at relative note 0, finetune 0) on its C-4, note 49; S3M and IT do so on their
//   C-5 (S3M's C-4 and c2spd are read as C-5 and c5 speed), so that note lands on the same C-5
//   (61) in all three. Note 97 is EXTENDED_NOTE_OFF; notes above it are dropped.
// - Volume column: volume 0..64; panning 0xC0 + x as x * 4 (exactly the tracker's pan byte x * 16
//   on 0..256 when multiplied by 4 again); tone portamento 0xF0 + x as x * 16 (the speed the
//   tracker uses, as 3xx would); slides, fine slides, vibrato speed and depth, pan slides as the
//   nibble written.
// - Effects keep XM's numbers 0..35 (A = 10 .. Z = 35); larger ones are dropped with a warning.
// - Instruments: the key map over notes 13..108 (XM's 1..96), note_of each note itself; envelopes
//   of up to 12 points, panning values moved from 0..64 to -32..32, the sustain point as a
//   sustain loop of one point; fade-out, auto-vibrato as written.
// - Samples: delta-coded 8-bit (scaled by 256) or 16-bit, loops and lengths in frames (a 16-bit
//   sample's byte counts halved), loop type 3 as ping-pong; the 4-bit ADPCM of later trackers
//   (reserved byte 0xAD) decoded; stereo samples (flag 0x20) mixed to mono with SAMPLE_STEREO
//   set; c5_speed filled from relative note and finetune (8363 Hz times 2^(semitones / 12)).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/extended_module.h"

// The most the reader takes in; more is refused by name.
constexpr int XM_CHANNELS_MAX = 32;
constexpr int XM_PATTERNS_MAX = 256;
constexpr int XM_INSTRUMENTS_MAX = 128;
constexpr int XM_SAMPLES_PER_INSTRUMENT_MAX = 16;

// Reads an XM module. False when refused: `refusal` then says why in words ("has 40 channels (at
// most 32)"). `warnings` gets what was read differently from what the file claims (a cut file,
// dropped effects, ignored extensions), one sentence each.
bool xm_read(const std::vector<uint8_t>& bytes, ExtendedModule* out, std::vector<std::string>* warnings,
             std::string* refusal);

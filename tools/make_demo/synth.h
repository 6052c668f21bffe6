// synth.h -- the instruments of the demo modules, synthesised as signed 8-bit samples.
//
// Tuned instruments hold the pitch C4 at 2/63 cycles per sample: played at note 24 (period
// 428, 3528000 / 428 = 8243 samples per second) they sound C4, and their loops span whole
// cycles (126 samples = 4 cycles), so they loop without a click. Drums are made at the rate
// of the note they are written with (their base note).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The period of each note 0..59 at finetune 0: the only periods the replayer reads as notes.
extern const int k_note_periods[60];

struct SynthSample {
    std::vector<int8_t> data;  // even length, at most 65534 bytes
    int loop_start = 0;        // bytes, even
    int loop_length = 0;       // bytes, even; 0 = no loop
    int base_note = 24;        // the note that plays the sample at its natural pitch or rate
};

// Makes the instrument `kind` (pluck, bass, pad, organ, bell, lead, glide, choir, kick, snare,
// hat, openhat, tom, zap, bass2, keys); false when the kind is unknown.
bool synth_make(const std::string& kind, SynthSample* out);

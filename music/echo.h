// echo.h -- the echo delay line of the mixer: a record of 64000 signed 16-bit values, each standing
// for two frames, cleared when a module is adopted, and the run of a block's frames through it.
#pragma once

#include <cstdint>

constexpr int ECHO_VALUES = 64000;

// The line itself; each player holds one.
struct EchoLine {
    int16_t values[ECHO_VALUES];
    bool zero;  // the line is known to be all zero (set by echo_clear, cleared once anything is sent)
    // A value had to be clipped to the line's range since echo_clear: the line then no longer
    // adds up, so a channel's echo heard alone differs from its share of the full mix's echo.
    bool saturated;
};

void echo_clear(EchoLine* line);

// A sum stored as a 16-bit value: the line's values, and the mixer's output samples.
inline int32_t echo_saturate(int32_t v) { return v < -32765 ? -32765 : (v > 32765 ? 32765 : v); }

// The line's parameters for one block.
struct Echo {
    int32_t level = 0;    // E, the feedback level
    uint32_t pos = 0;     // p, the write position in frames
    uint32_t length = 0;  // X, the line's length in frames
};

// Runs `frames` frames of the line: adds each frame's send (send_in; `sending` says whether any
// is not 0) and writes the line's part of each output value, left and right interleaved, to out.
// Returns false when the line is zero and nothing was sent: out is then not written, the line
// adds nothing, and only the position moves.
bool echo_run(EchoLine& line, Echo& echo, const int32_t* send_in, bool sending, int32_t* out, uint32_t frames);

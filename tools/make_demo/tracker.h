// tracker.h -- the song notation of the demo modules and its compiler to module files.
//
// A song is plain text, one statement per line, "#" starts a comment:
//   title TEXT                       song title (the first 18 bytes go into the header)
//   channels N                       4, 6, 8 or 12
//   echo DELAY LEVEL                 header bytes 18 and 19 (ticks, feedback level)
//   sample NAME KIND [vol=N] [flags=LETTERS] [send=N] [finetune=N] [vorbis]
//                                    an instrument of synth.h; flags are the name letters
//                                    A S D C R W, send the echo send 0..32, vorbis stores the
//                                    sample as an Ogg Vorbis block
//   pattern NAME [from OTHER]        starts a 64-row pattern, empty or a copy of OTHER
//   N [SAMPLE]: TOKENS               rows of channel N (1-based) from the row where the last
//                                    line for N in this pattern stopped; SAMPLE is the default
//   order NAME...                    appends patterns to the order table
// Tokens, one per row:
//   .  or  -                         nothing
//   =                                silence the channel (set volume 0)
//   C4  D#3  Bb5  x                  a note (octaves 2 to 6, C4 = note 24) or the sample's
//                                    own base note, optionally followed by :SAMPLE, @VOLUME
//                                    (decimal, as effect C) or !EXY (effect E, parameter XY hex)
//   !EXY                             an effect alone
//   TOKEN*N   ( TOKENS )*N           repetition
//   |                                ignored; marks bars for the reader
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/make_demo/demo.h"

struct CompiledSong {
    std::vector<uint8_t> file;  // the module file
    SongReport report;
};

// Compiles one song; on an error returns false with a message naming the line.
bool song_compile(const std::string& text, const std::string& file_name, int serial_base, CompiledSong* out,
                  std::string* error);

// words.h -- a song's words from UTF-8 into the bytes of the album's glyph sheet (Latin-1):
// characters the sheet has are kept, typographic ones folded to their plain forms, anything
// else written as '?' with a warning naming the line; then the lines wrapped where they would
// run past the text column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WordsResult {
    std::string bytes;                  // glyph-sheet bytes, lines ended with CR LF
    std::vector<std::string> warnings;  // "line N: ..."
    std::string error;                  // set when the text is not UTF-8: "line N: ..."
};

// UTF-8 with or without a byte-order mark, lines ended with LF, CR LF or CR. False (with
// `error`) when the text is not well-formed UTF-8.
bool words_transcode(const std::string& utf8, WordsResult* out);

// Breaks every line wider than `wrap` (as the album measures it with `advance`, which counts a
// byte's width with its spacing) at its last space that fits; a word wider than the column alone
// is broken where it no longer fits. Lines end with CR LF.
std::string words_wrap(const std::string& bytes, int wrap, int (*advance)(uint8_t));

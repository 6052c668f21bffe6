// classic_period.cpp -- the classic tracker's own period table, which classic playback reads in
// place of the album's: the same periods except where the album's table keeps irregular entries.
#include "music/classic.h"

#include <array>

#include "music/channel.h"

// Periods of notes 0..59 for finetune rows 0..15 (8..15 are -8..-1), laid out as the album's
// table. Columns 12 to 47 are the classic tracker's three octaves as it holds them (1712 x
// 2^(-note/12 - finetune/96), rounded as it rounds them): row 8 has 508 at column 22 (the album's
// 504) and 1016 an octave below, row 13 has 328 at column 29 (the album's 338). The octaves
// outside, which only songs of the PC's trackers reach, are the album's.
namespace {

constexpr std::array<uint16_t, PERIOD_TABLE_SIZE> classic_periods() {
    std::array<uint16_t, PERIOD_TABLE_SIZE> t{};
    for (int i = 0; i < PERIOD_TABLE_SIZE; ++i) t[size_t(i)] = g_period_table[i];
    t[8 * 60 + 10] = 1016;
    t[8 * 60 + 22] = 508;
    t[13 * 60 + 29] = 328;
    return t;
}

}  // namespace

constexpr std::array<uint16_t, PERIOD_TABLE_SIZE> g_classic_period_table = classic_periods();

// channel.cpp -- the pattern engine: what a cell does to its channel at the row, and what a
// channel's slides and second position do on every tick.
#include "music/channel.h"

#include <array>

#include "music/module.h"

// Periods of notes 0..59 (five octaves, note 0 lowest) for finetune rows 0..15; the irregular
// entries (1008 and 504 in row 8, 338 in row 13) are part of the data.
constexpr uint16_t g_period_table[PERIOD_TABLE_SIZE] = {
    // finetune 0
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
    107, 101, 95, 90, 85, 80, 75, 71, 67, 63, 60, 56,
    // finetune 1
    1700, 1604, 1514, 1430, 1348, 1274, 1202, 1134, 1070, 1010, 954, 900,
    850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450,
    425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 239, 225,
    213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113,
    106, 100, 94, 89, 84, 79, 75, 71, 67, 63, 59, 56,
    // finetune 2
    1688, 1592, 1504, 1418, 1340, 1264, 1194, 1126, 1064, 1004, 948, 894,
    844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447,
    422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237, 224,
    211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112,
    105, 99, 94, 88, 83, 79, 74, 70, 66, 62, 59, 56,
    // finetune 3
    1676, 1582, 1492, 1408, 1330, 1256, 1184, 1118, 1056, 996, 940, 888,
    838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444,
    419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235, 222,
    209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111,
    104, 99, 93, 88, 83, 78, 74, 70, 66, 62, 59, 55,
    // finetune 4
    1664, 1570, 1482, 1398, 1320, 1246, 1176, 1110, 1048, 990, 934, 882,
    832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441,
    416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233, 220,
    208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110,
    104, 98, 92, 87, 82, 78, 73, 69, 65, 62, 58, 55,
    // finetune 5
    1652, 1558, 1472, 1388, 1310, 1238, 1168, 1102, 1040, 982, 926, 874,
    826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437,
    413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232, 219,
    206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109,
    103, 97, 92, 87, 82, 77, 73, 69, 65, 61, 58, 54,
    // finetune 6
    1640, 1548, 1460, 1378, 1302, 1228, 1160, 1094, 1032, 974, 920, 868,
    820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434,
    410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230, 217,
    205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109,
    102, 96, 91, 86, 81, 77, 72, 68, 64, 61, 57, 54,
    // finetune 7
    1628, 1536, 1450, 1368, 1292, 1220, 1150, 1086, 1026, 968, 914, 862,
    814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431,
    407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, 216,
    204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108,
    102, 96, 90, 85, 80, 76, 72, 68, 64, 60, 57, 54,
    // finetune 8
    1814, 1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1008, 960,
    907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 504, 480,
    453, 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240,
    226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120,
    113, 107, 101, 95, 90, 85, 80, 75, 71, 67, 63, 60,
    // finetune 9
    1800, 1700, 1604, 1514, 1430, 1350, 1272, 1202, 1134, 1070, 1010, 954,
    900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477,
    450, 425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238,
    225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119,
    112, 106, 100, 94, 89, 84, 79, 75, 71, 67, 63, 59,
    // finetune 10
    1788, 1688, 1592, 1504, 1418, 1340, 1264, 1194, 1126, 1064, 1004, 948,
    894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474,
    447, 422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237,
    223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118,
    111, 105, 99, 94, 88, 83, 79, 74, 70, 66, 62, 59,
    // finetune 11
    1774, 1676, 1582, 1492, 1408, 1330, 1256, 1184, 1118, 1056, 996, 940,
    887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470,
    444, 419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235,
    222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118,
    111, 104, 99, 93, 88, 83, 78, 74, 70, 66, 62, 59,
    // finetune 12
    1762, 1664, 1570, 1482, 1398, 1320, 1246, 1176, 1110, 1048, 988, 934,
    881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467,
    441, 416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233,
    220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117,
    110, 104, 98, 92, 87, 82, 78, 73, 69, 65, 61, 58,
    // finetune 13
    1750, 1652, 1558, 1472, 1388, 1310, 1238, 1168, 1102, 1040, 982, 926,
    875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463,
    437, 413, 390, 368, 347, 338, 309, 292, 276, 260, 245, 232,
    219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116,
    109, 103, 97, 92, 87, 82, 77, 73, 69, 65, 61, 58,
    // finetune 14
    1736, 1640, 1548, 1460, 1378, 1302, 1228, 1160, 1094, 1032, 974, 920,
    868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460,
    434, 410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230,
    217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115,
    108, 102, 96, 91, 86, 81, 77, 72, 68, 64, 61, 57,
    // finetune 15
    1724, 1628, 1536, 1450, 1368, 1292, 1220, 1150, 1086, 1026, 968, 914,
    862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457,
    431, 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228,
    216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114,
    108, 101, 96, 90, 85, 80, 76, 72, 68, 64, 60, 57,
};

namespace {

// The note of each period of finetune row 0, 0 for every other period.
constexpr std::array<int8_t, 4096> period_notes() {
    std::array<int8_t, 4096> notes{};
    for (int n = 0; n < 60; ++n) notes[g_period_table[n]] = int8_t(n);
    return notes;
}

}  // namespace

constexpr std::array<int8_t, 4096> g_period_note = period_notes();

namespace {

const uint8_t k_empty_pattern[MODULE_PATTERN_BYTES] = {};

constexpr uint32_t k_glide_up_target = 0x0FFFFFFF;
constexpr uint16_t k_slide_highest = 1814;
constexpr uint16_t k_slide_lowest = 54;

// Period of `note` in finetune row `finetune`, the index kept inside the table.
uint16_t period_of(uint32_t finetune, uint32_t note) {
    uint32_t index = finetune * 60 + note;
    return g_period_table[index < PERIOD_TABLE_SIZE ? index : PERIOD_TABLE_SIZE - 1];
}

void channel_set_step(Channel* ch, const Player* player) {
    if (ch->period != 0) ch->step = player->step_base / uint32_t(ch->period);
}

void channel_tone_portamento(Channel* ch, const Player* player, uint32_t x) {
    if (ch->period != ch->target_period) {
        int16_t r = x != 0 ? int16_t(x) : ch->slide_memory;
        ch->slide_memory = r;
        if (ch->period > ch->target_period) {
            ch->slide = int16_t(-r);
            ch->slide_min = uint16_t(ch->target_period);
            ch->slide_max = 1900;
        } else {
            ch->slide = r;
            ch->slide_max = uint16_t(ch->target_period);
            ch->slide_min = 10;
        }
    }
    if (ch->target_period != 0) ch->glide_target = player->step_base / uint32_t(ch->target_period);
    ch->glide_rate = ch->slide_memory;
}

void channel_extended(Channel* ch, const Player* player, uint32_t x) {
    int32_t y = int32_t(x & 15);
    switch (x >> 4) {
    case 1:
        ch->period -= y;
        channel_set_step(ch, player);
        break;
    case 2:
        ch->period += y;
        channel_set_step(ch, player);
        break;
    case 10: {
        int32_t v = ch->volume + y;  // the volume as a signed byte, as the mixer reads it
        ch->volume = int8_t(v > 64 ? 64 : v);
        break;
    }
    case 11: {
        int32_t v = ch->volume - y;
        ch->volume = int8_t(v < 0 ? 0 : v);
        break;
    }
    default:
        break;
    }
}

}  // namespace

uint32_t channel_name_flags(const uint8_t* name) {
    if (name[0] != 0x40) return 0;
    uint32_t flags = 0;
    for (int k = 1; k <= 19 && name[k] != 0x40; ++k) {
        switch (name[k]) {
        case 'A': flags |= FLAG_SMOOTH; break;
        case 'S': flags |= FLAG_GLIDE; break;
        case 'D': flags |= FLAG_DRIVE; break;
        case 'C': flags |= FLAG_FILTER; break;
        case 'R': flags |= FLAG_LFO; break;
        case 'W': flags |= FLAG_SWEEP; break;
        default: break;
        }
    }
    return flags;
}

void channel_row(const uint8_t* cell, Channel* ch, Player* player) {
    uint32_t s = (cell[0] & 0xF0u) | (cell[2] >> 4);
    uint32_t p = (cell[0] & 0x0Fu) * 256 + cell[1];
    uint32_t e = cell[2] & 0x0Fu;
    uint32_t x = cell[3];

    // Sample numbers above 31 name no sample: there are 31 sample headers.
    if (s != 0 && s <= MODULE_SAMPLES) {
        uint32_t i = s - 1;
        const uint8_t* h = module_sample_header(player->module.header, int(i));
        ch->sample = uint16_t(i);
        ch->flags = channel_name_flags(h);
        ch->echo_send = h[21] > 32 ? 0 : h[21];
        uint16_t note_period = period_of(module_sample_finetune(h), uint32_t(g_period_note[p]));
        if (p != 0) ch->target_period = note_period;
        if (e != 3) {
            ch->glide_rate = 0;
            ch->data = player->module.samples[i];
            ch->length = module_sample_length(h);
            ch->loop_start = module_sample_loop_start(h);
            ch->loop_length = module_sample_loop_length(h);
            ch->volume = int8_t(h[25]);
            if (p != 0) {
                ch->period = note_period;
                ch->ramp_from = ch->last_out;
                ch->step = ch->glide_target = player->step_base / note_period;
                ch->pos = 0;
                ch->sweep = 0;
                ch->cutoff = 255;
                ch->ramp = 255;
            }
            ch->end = ch->loop_length > 2 ? uint16_t(ch->loop_start + ch->loop_length) : ch->length;
        }
    }

    ch->slide = 0;
    ch->vol_up = 0;
    ch->vol_down = 0;
    if (e != 8) ch->step2 = 0;

    switch (e) {
    case 1:
        ch->slide = x != 0 ? int16_t(-int32_t(x)) : ch->slide_memory;
        ch->slide_memory = ch->slide;
        ch->slide_max = k_slide_highest;
        ch->slide_min = k_slide_lowest;
        ch->glide_target = k_glide_up_target;
        ch->glide_rate = -ch->slide;
        break;
    case 2:
        ch->slide = x != 0 ? int16_t(x) : ch->slide_memory;
        ch->slide_memory = ch->slide;
        ch->slide_max = k_slide_highest;
        ch->slide_min = k_slide_lowest;
        ch->glide_target = 128;
        ch->glide_rate = ch->slide;
        break;
    case 3:
        channel_tone_portamento(ch, player, x);
        break;
    case 4:
        player->echo_level = x;
        break;
    case 6:
        ch->sweep_rate = int32_t(x * 64);
        break;
    case 7:
        ch->cutoff = int32_t(x);
        ch->lfo_speed = x * 131072;
        break;
    case 8:
        if (x == 255) {
            ch->pos2 = 0;
        } else {
            if (ch->step2 == 0) ch->pos2 = ch->pos;
            if (ch->period != 0) {
                const uint8_t* h = module_sample_header(player->module.header, ch->sample % MODULE_SAMPLES);
                uint32_t f = module_sample_finetune(h);
                ch->step2 = player->step_base / period_of(f, x + 12);
            }
        }
        break;
    case 9:
        ch->pos = x << 24;
        break;
    case 10:
        ch->vol_up = uint16_t(x >> 4);
        ch->vol_down = uint16_t(x & 15);
        break;
    case 11:
        // Positions beyond the 128-entry order table restart the song.
        player->order_pos = uint16_t(x < 128 ? x : 0);
        player->row_pos = 0;
        break;
    case 12:
        ch->volume = int8_t(x);
        break;
    case 13:
        player->order_pos = uint16_t(player->order_pos + 1);
        if (player->order_pos >= player->module.header[MODULE_SONG_LENGTH]) player->order_pos = 0;
        // Rows beyond the pattern's 64 continue at row 0 of that entry.
        player->row_pos = uint16_t(x < 64 ? x * player->channel_count : 0);
        break;
    case 14:
        channel_extended(ch, player, x);
        break;
    case 15:
        if (x <= 31) {
            player->speed = x;
            player->tick_count = int32_t(x);
        } else {
            player->tempo = x;
            player->tick_len = int32_t(uint32_t(player->sample_rate) * 6400u / (x * 10));
        }
        break;
    default:
        break;
    }
}

void channel_tick(Channel* ch, Player* player) {
    if (ch->vol_up != 0) {
        ch->volume = int8_t(uint8_t(ch->volume) + ch->vol_up);
        if (ch->volume > 63) {
            ch->volume = 63;
            ch->vol_up = 0;
        }
    }
    if (ch->vol_down != 0) {
        ch->volume = int8_t(uint8_t(ch->volume) - ch->vol_down);
        if (ch->volume < 0) {
            ch->volume = 0;
            ch->vol_down = 0;
        }
    }
    if (ch->slide != 0 && (ch->flags & FLAG_GLIDE) == 0) {
        ch->period += ch->slide;
        if (ch->period >= int32_t(ch->slide_max)) {
            ch->period = ch->slide_max;
            ch->slide = 0;
        }
        if (ch->period <= int32_t(ch->slide_min)) {
            ch->period = ch->slide_min;
            ch->slide = 0;
        }
        channel_set_step(ch, player);
    }
    if (ch->step2 != 0) {
        ch->pos = ch->pos2;
        ch->ramp_from = ch->last_out;
        ch->ramp = 255;
    }
}

void channels_tick(Player* player, uint32_t channels, bool* ended) {
    int32_t t = player->tick_count;
    player->tick_count = t - 1;
    if (t == 1) {
        player->tick_count = int32_t(player->speed);
        uint32_t order = player->order_pos;
        const uint8_t* pattern = k_empty_pattern;
        if (order < 128) {
            uint32_t number = player->module.header[MODULE_ORDER_TABLE + order];
            if (number < MODULE_PATTERNS && player->module.patterns[number] != nullptr)
                pattern = player->module.patterns[number];
        }
        uint32_t row = player->row_pos;
        if (row + channels > channels * 64) row = 0;  // never read past the pattern
        player->row_pos = uint16_t(row + channels);
        for (uint32_t k = 0; k < channels; ++k)
            channel_row(pattern + (row + k) * 4, &player->channels[k], player);
        if (player->row_pos >= channels * 64) {
            player->order_pos = uint16_t(player->order_pos + 1);
            if (player->order_pos >= player->module.header[MODULE_SONG_LENGTH]) {
                player->order_pos = 0;
                *ended = true;
            }
            player->row_pos = 0;
        }
    }
    for (uint32_t k = 0; k < channels; ++k) channel_tick(&player->channels[k], player);
}

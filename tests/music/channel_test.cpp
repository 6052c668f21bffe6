// channel_test.cpp -- the pattern engine: period look-ups, sample-name flags and echo sends, and
// each effect at the row and on the ticks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "music/channel.h"
#include "music/module.h"
#include "music/player.h"

namespace {

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        player_init(&player);
        std::memset(player.module.header, 0, sizeof player.module.header);
        player.module.channel_count = 4;
        player.sample_rate = 44100;
        player.step_base = 5242880;
        player.channel_count = 4;
        ch = Channel{};
        ch.lfo_shift = 1;
        ch.period = 1;
    }
    void TearDown() override { player_shutdown(&player); }

    // Sample i (0-based): length, loop start, loop length in bytes, finetune, volume, name.
    void sample(int i, uint16_t length, uint16_t loop_start, uint16_t loop_length, uint8_t finetune,
                uint8_t volume, const char* name = "") {
        uint8_t* h = module_sample_header(player.module.header, i);
        std::memset(h, 0, 30);
        std::memcpy(h, name, std::strlen(name) < 22 ? std::strlen(name) : 22);
        h[22] = uint8_t(length >> 8);
        h[23] = uint8_t(length);
        h[24] = finetune;
        h[25] = volume;
        h[26] = uint8_t(loop_start >> 8);
        h[27] = uint8_t(loop_start);
        h[28] = uint8_t(loop_length >> 8);
        h[29] = uint8_t(loop_length);
    }
    void row(int s, int period, int effect, int param) {
        const uint8_t cell[4] = {uint8_t((s & 0xF0) | ((period >> 8) & 15)), uint8_t(period),
                                 uint8_t(((s & 15) << 4) | effect), uint8_t(param)};
        channel_row(cell, &ch, &player);
    }
    void ticks(int n) {
        for (int k = 0; k < n; ++k) channel_tick(&ch, &player);
    }

    std::unique_ptr<Player> owned = std::make_unique<Player>();
    Player& player = *owned;
    Channel ch{};
};

TEST(PeriodTable, IrregularEntriesAndNoteLookup) {
    EXPECT_EQ(g_period_table[0], 1712);
    EXPECT_EQ(g_period_table[59], 56);
    EXPECT_EQ(g_period_table[8 * 60 + 10], 1008);
    EXPECT_EQ(g_period_table[8 * 60 + 22], 504);
    EXPECT_EQ(g_period_table[13 * 60 + 29], 338);
    EXPECT_EQ(g_period_table[959], 57);
    EXPECT_EQ(g_period_note[428], 24);
    EXPECT_EQ(g_period_note[1712], 0);
    EXPECT_EQ(g_period_note[56], 59);
    EXPECT_EQ(g_period_note[430], 0);
    EXPECT_EQ(g_period_note[907], 0);  // a period of row 8 only
}

TEST_F(ChannelTest, NoteStartsFromThePeriodOfTheSamplesFinetuneRow) {
    struct Case {
        int period;
        uint8_t finetune;
        int want;
    };
    const Case cases[] = {
        {428, 0, 428}, {428, 8, 453}, {430, 0, 1712}, {430, 8, 1814},
        {56, 15, 57}, {1712, 13, 1750}, {428, 0x18, 453},  // finetune used through its low 4 bits
    };
    for (const Case& c : cases) {
        sample(0, 200, 0, 0, c.finetune, 40);
        ch.last_out = 99;
        row(1, c.period, 0, 0);
        EXPECT_EQ(ch.period, c.want) << c.period << " ft " << int(c.finetune);
        EXPECT_EQ(ch.target_period, c.want);
        EXPECT_EQ(ch.step, 5242880u / uint32_t(c.want));
        EXPECT_EQ(ch.glide_target, ch.step);
        EXPECT_EQ(ch.pos, 0u);
        EXPECT_EQ(ch.ramp, 255);
        EXPECT_EQ(ch.ramp_from, 99);
        EXPECT_EQ(ch.volume, 40);
        EXPECT_EQ(ch.data, player.module.samples[0]);
        EXPECT_EQ(ch.end, 200);
    }
}

TEST_F(ChannelTest, SampleNameFlagsAndEchoSend) {
    struct Case {
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {
        {"@CWR@", 56}, {"@ASDCRW", 63}, {"@cw", 0}, {"CWR", 0}, {"@S@D", 2},
        {"@...................D", 0},  // byte 20 is not read
        {"@..................D", 4},   // byte 19 is
        {"@x A", 1},
    };
    for (const Case& c : cases) {
        sample(2, 10, 0, 0, 0, 64, c.name);
        row(3, 0, 0, 0);
        EXPECT_EQ(ch.flags, c.flags) << c.name;
        EXPECT_EQ(ch.sample, 2);
    }
    const struct {
        uint8_t byte21;
        uint32_t send;
    } sends[] = {{32, 32}, {33, 0}, {'a', 0}, {5, 5}, {0, 0}};
    for (const auto& s : sends) {
        sample(0, 10, 0, 0, 0, 64);
        module_sample_header(player.module.header, 0)[21] = s.byte21;
        row(1, 0, 0, 0);
        EXPECT_EQ(ch.echo_send, s.send) << int(s.byte21);
    }
}

TEST_F(ChannelTest, CellsWithoutSampleOrPeriod) {
    sample(0, 100, 10, 50, 0, 30);
    sample(1, 300, 0, 0, 0, 50);
    row(1, 428, 0, 0);
    ch.pos = 7 << 16;
    // A sample number without a period changes data, lengths and volume; the position goes on.
    row(2, 0, 0, 0);
    EXPECT_EQ(ch.data, player.module.samples[1]);
    EXPECT_EQ(ch.volume, 50);
    EXPECT_EQ(ch.end, 300);
    EXPECT_EQ(ch.pos, 7u << 16);
    EXPECT_EQ(ch.period, 428);
    // A period without a sample number starts nothing.
    row(0, 856, 0, 0);
    EXPECT_EQ(ch.period, 428);
    EXPECT_EQ(ch.pos, 7u << 16);
    // Sample numbers above 31 name no sample.
    row(0x20, 856, 0, 0);
    EXPECT_EQ(ch.period, 428);
    EXPECT_EQ(ch.data, player.module.samples[1]);
    // A looping sample ends at its loop end.
    row(1, 428, 0, 0);
    EXPECT_EQ(ch.end, 60);
}

TEST_F(ChannelTest, VolumeSlidesActOnEveryTickOfTheRow) {
    struct Case {
        int start, param, ticks, want;
    };
    const Case cases[] = {
        {10, 0x21, 6, 16},   // +2 -1 per tick
        {60, 0x50, 6, 63},   // stops at 63
        {3, 0x02, 6, 0},     // stops at 0
        {30, 0x00, 6, 30},
    };
    for (const Case& c : cases) {
        ch.volume = int8_t(c.start);
        row(0, 0, 10, c.param);
        ticks(c.ticks);
        EXPECT_EQ(ch.volume, c.want) << std::hex << c.param;
    }
}

TEST_F(ChannelTest, PeriodSlidesAndTheirSharedMemory) {
    sample(0, 100, 0, 0, 0, 64);
    row(1, 428, 2, 5);  // slide down: period +5 per tick
    ticks(3);
    EXPECT_EQ(ch.period, 443);
    EXPECT_EQ(ch.step, 5242880u / 443);
    EXPECT_EQ(ch.glide_target, 128u);
    EXPECT_EQ(ch.glide_rate, 5);
    row(0, 0, 1, 0);  // slide up with 0 reuses the memory, 5: the pitch goes on falling
    EXPECT_EQ(ch.slide, 5);
    EXPECT_EQ(ch.glide_target, 0x0FFFFFFFu);
    EXPECT_EQ(ch.glide_rate, -5);
    ticks(2);
    EXPECT_EQ(ch.period, 453);
    row(0, 0, 1, 200);  // up by 200 per tick, stopped at 54
    ticks(3);
    EXPECT_EQ(ch.period, 54);
    EXPECT_EQ(ch.slide, 0);
    row(0, 0, 2, 255);
    ticks(8);
    EXPECT_EQ(ch.period, 1814);
    // With flag S the period is left to the mixer's glide.
    sample(1, 100, 0, 0, 0, 64, "@S");
    row(2, 428, 2, 5);
    ticks(3);
    EXPECT_EQ(ch.period, 428);
    EXPECT_EQ(ch.step, 5242880u / 428);
}

TEST_F(ChannelTest, TonePortamento) {
    sample(0, 100, 0, 0, 0, 20);
    row(1, 428, 0, 0);
    ch.volume = 33;
    row(1, 214, 3, 8);  // a sample number with effect 3 keeps volume and data
    EXPECT_EQ(ch.volume, 33);
    EXPECT_EQ(ch.period, 428);
    EXPECT_EQ(ch.target_period, 214);
    EXPECT_EQ(ch.slide, -8);
    EXPECT_EQ(ch.slide_min, 214);
    EXPECT_EQ(ch.slide_max, 1900);
    EXPECT_EQ(ch.glide_target, 5242880u / 214);
    EXPECT_EQ(ch.glide_rate, 8);
    ticks(30);
    EXPECT_EQ(ch.period, 214);
    EXPECT_EQ(ch.slide, 0);
    row(0, 0, 3, 0);  // at the target: no slide, the memory stays
    EXPECT_EQ(ch.slide, 0);
    EXPECT_EQ(ch.slide_memory, 8);
    row(1, 856, 3, 0);  // upward with the memory
    EXPECT_EQ(ch.target_period, 856);
    EXPECT_EQ(ch.slide, 8);
    EXPECT_EQ(ch.slide_max, 856);
    EXPECT_EQ(ch.slide_min, 10);
}

TEST_F(ChannelTest, EffectsAtTheRow) {
    sample(0, 60000, 0, 0, 0, 64);
    row(1, 428, 9, 0x10);
    EXPECT_EQ(ch.pos, 4096u << 16);
    row(0, 0, 6, 3);
    EXPECT_EQ(ch.sweep_rate, 192);
    row(0, 0, 7, 100);
    EXPECT_EQ(ch.cutoff, 100);
    EXPECT_EQ(ch.lfo_speed, 100u * 131072);
    row(0, 0, 12, 200);  // not limited
    EXPECT_EQ(ch.volume, int8_t(200));
    row(0, 0, 4, 77);
    EXPECT_EQ(player.echo_level, 77u);

    struct Tempo {
        int param;
        int32_t tick_len;
        uint32_t speed, tempo;
    };
    const Tempo tempos[] = {{0x7D, 225792, 6, 125}, {0x20, 882000, 6, 32}, {0xFF, 110682, 6, 255},
                            {3, 225792, 3, 125}, {31, 225792, 31, 125}};
    for (const Tempo& t : tempos) {
        player.speed = 6;
        player.tempo = 125;
        player.tick_len = 225792;
        row(0, 0, 15, t.param);
        EXPECT_EQ(player.tick_len, t.tick_len) << t.param;
        EXPECT_EQ(player.speed, t.speed);
        EXPECT_EQ(player.tempo, t.tempo);
    }
    EXPECT_EQ(player.tick_count, 31);
}

TEST_F(ChannelTest, ExtendedEffects) {
    sample(0, 100, 0, 0, 0, 64);
    row(1, 428, 14, 0x13);
    EXPECT_EQ(ch.period, 425);
    EXPECT_EQ(ch.step, 5242880u / 425);
    row(0, 0, 14, 0x2F);
    EXPECT_EQ(ch.period, 440);

    struct Vol {
        int start, param, want;
    };
    const Vol vols[] = {
        {60, 0xA5, 64}, {10, 0xA5, 15}, {120, 0xA1, 64}, {-100, 0xA5, -95},  // signed byte
        {3, 0xB5, 0}, {10, 0xB5, 5}, {-3, 0xB1, 0}, {40, 0x35, 40},
    };
    for (const Vol& v : vols) {
        ch.volume = int8_t(v.start);
        row(0, 0, 14, v.param);
        EXPECT_EQ(ch.volume, v.want) << v.start << " " << std::hex << v.param;
    }
    ch.period = 1;
    uint32_t step = ch.step;
    row(0, 0, 14, 0x11);  // period 0: no division
    EXPECT_EQ(ch.period, 0);
    EXPECT_EQ(ch.step, step);
}

TEST_F(ChannelTest, SecondPosition) {
    sample(0, 60000, 0, 0, 8, 64);
    row(1, 428, 0, 0);
    ch.pos = 300 << 16;
    row(0, 0, 8, 12);  // note 24 of row 8
    EXPECT_EQ(ch.pos2, 300u << 16);
    EXPECT_EQ(ch.step2, 5242880u / 453);
    ch.pos2 = 5 << 16;
    row(0, 0, 8, 12);  // step2 already set: pos2 stays
    EXPECT_EQ(ch.pos2, 5u << 16);
    row(0, 0, 8, 254);
    EXPECT_EQ(ch.step2, 5242880u / g_period_table[8 * 60 + 266]);
    sample(1, 60000, 0, 0, 15, 64);
    row(2, 0, 8, 254);  // index beyond the table: its last entry
    EXPECT_EQ(ch.step2, 5242880u / 57);
    row(0, 0, 8, 255);
    EXPECT_EQ(ch.pos2, 0u);
    EXPECT_EQ(ch.step2, 5242880u / 57);
    ch.last_out = -12;
    ch.pos = 999;
    ticks(1);  // each tick jumps to the second position with a declick
    EXPECT_EQ(ch.pos, 0u);
    EXPECT_EQ(ch.ramp, 255);
    EXPECT_EQ(ch.ramp_from, -12);
    row(0, 0, 0, 0);  // any other effect ends it
    EXPECT_EQ(ch.step2, 0u);
}

TEST_F(ChannelTest, PositionJumpAndPatternBreak) {
    player.channel_count = 8;
    player.module.header[MODULE_SONG_LENGTH] = 3;
    struct Case {
        int effect, param;
        uint16_t order_before, want_order, want_row;
    };
    const Case cases[] = {
        {13, 16, 0, 1, 128},  // row 16 of the next entry, 8 channels
        {13, 16, 2, 0, 128},  // at the last entry: entry 0
        {13, 64, 0, 1, 0},    // beyond the pattern: row 0
        {13, 0, 7, 0, 0},     // already beyond the song length: entry 0
        {11, 2, 0, 2, 0},
        {11, 127, 0, 127, 0},
        {11, 128, 1, 0, 0},   // beyond the order table
    };
    for (const Case& c : cases) {
        player.order_pos = c.order_before;
        player.row_pos = 40;
        row(0, 0, c.effect, c.param);
        EXPECT_EQ(player.order_pos, c.want_order) << c.effect << " " << c.param;
        EXPECT_EQ(player.row_pos, c.want_row) << c.effect << " " << c.param;
    }
}

TEST(ChannelsReset, ResetsOnlyTheLoadedChannels) {
    auto owned = std::make_unique<Player>();
    Player& player = *owned;
    player.module.channel_count = 4;
    player.channels[3].volume = 9;
    player.channels[4].volume = 9;
    player.channels[3].glide_rate = 5;
    channels_reset(&player);
    EXPECT_EQ(player.channels[3].volume, 0);
    EXPECT_EQ(player.channels[3].glide_rate, 5);
    EXPECT_EQ(player.channels[3].lfo_shift, 1u);
    EXPECT_EQ(player.channels[4].volume, 9);
}

}  // namespace

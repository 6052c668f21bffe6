// extended_mixer_test.cpp -- the extended modules' mixer on a tiny 16-bit sample: the values of
// forward, ping-pong and no loops and of full-scale frames, exactly; a voice of an unheard channel
// moving on without sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "music/extended.h"
#include "music/player.h"

namespace {

const std::vector<int16_t> k_ramp = {0, 1000, 2000, 3000};

// A voice on `data` at full gain on the left, moving half a frame per output frame.
ExtendedVoice half_step_voice(const std::vector<int16_t>& data, uint8_t loop, uint32_t loop_start) {
    ExtendedVoice v{};
    v.data = data.data();
    v.length = uint32_t(data.size());
    v.loop = loop;
    v.loop_start = loop_start;
    v.loop_end = uint32_t(data.size());
    v.step = int64_t(1) << 31;
    v.gain_left = v.target_left = 512 << 16;
    return v;
}

// The left values of `frames` frames, divided by the gain (512, summed at twice that).
std::vector<int32_t> left_values(ExtendedVoice* v, uint32_t frames, bool* alive) {
    std::vector<int32_t> mix(2 * frames, 0);
    *alive = extended_voice_mix(v, mix.data(), frames, 64);
    std::vector<int32_t> left;
    for (uint32_t k = 0; k < frames; ++k) {
        EXPECT_EQ(mix[2 * k + 1], 0);
        left.push_back(mix[2 * k] / 1024);
    }
    return left;
}

struct LoopCase {
    const char* name;
    uint8_t loop;
    std::vector<int32_t> expected;
    bool alive;
};

TEST(ExtendedMixer, LoopsAndInterpolationGiveTheExpectedValues) {
    const LoopCase cases[] = {
        // Frame 3 interpolates toward the loop's first frame, then the position comes round to it.
        {"forward", EXTENDED_LOOP_FORWARD, {0, 500, 1000, 1500, 2000, 2500, 3000, 2000, 1000, 1500, 2000, 2500, 3000, 2000}, true},
        // The last frame holds toward itself, and the way back reads the frames before it.
        {"ping-pong", EXTENDED_LOOP_PINGPONG, {0, 500, 1000, 1500, 2000, 2500, 3000, 3000, 2000, 1500, 1000, 1500, 2000, 2500}, true},
        // The last frame fades toward silence; then the voice is free and adds nothing.
        {"none", EXTENDED_LOOP_NONE, {0, 500, 1000, 1500, 2000, 2500, 3000, 1500, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExtendedVoice v = half_step_voice(k_ramp, c.loop, 1);
        bool alive = true;
        EXPECT_EQ(left_values(&v, uint32_t(c.expected.size()), &alive), c.expected);
        EXPECT_EQ(alive, c.alive);
        EXPECT_EQ(v.data != nullptr, c.alive);
    }
}

TEST(ExtendedMixer, SpansAcrossCallsMatchOneCall) {
    // The same frames mixed in pieces of every size give the same values as in one piece.
    std::vector<int16_t> data(37);
    for (size_t k = 0; k < data.size(); ++k) data[k] = int16_t((k * 7919) % 20000 - 10000);
    for (uint8_t loop : {EXTENDED_LOOP_FORWARD, EXTENDED_LOOP_PINGPONG}) {
        ExtendedVoice whole = half_step_voice(data, loop, 5);
        whole.step = (int64_t(3) << 32) / 7;  // not a fraction of a power of two
        ExtendedVoice pieces = whole;
        bool alive = true;
        const std::vector<int32_t> expected = left_values(&whole, 500, &alive);
        std::vector<int32_t> got;
        for (uint32_t n = 1; got.size() < 500; n = n % 13 + 1) {
            const uint32_t take = n < 500 - got.size() ? n : uint32_t(500 - got.size());
            const std::vector<int32_t> part = left_values(&pieces, take, &alive);
            got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_EQ(got, expected) << int(loop);
    }
}

TEST(ExtendedMixer, FullScaleSixteenBitFrames) {
    const std::vector<int16_t> data = {32767, -32768, 32767, -32768};
    ExtendedVoice v = half_step_voice(data, EXTENDED_LOOP_FORWARD, 0);
    bool alive = true;
    // Halfway between the extremes lies -1 (the difference's product is floored); a step that
    // jumps whole loops at a time comes round inside the loop.
    EXPECT_EQ(left_values(&v, 4, &alive), (std::vector<int32_t>{32767, -1, -32768, -1}));
    v.pos = 0;
    v.step = int64_t(9) << 32;  // two loops and a frame each frame
    EXPECT_EQ(left_values(&v, 3, &alive), (std::vector<int32_t>{32767, -32768, 32767}));
}

TEST(ExtendedMixer, AnUnheardVoiceMovesOnSilently) {
    ExtendedVoice heard = half_step_voice(k_ramp, EXTENDED_LOOP_PINGPONG, 1);
    ExtendedVoice unheard = heard;
    std::vector<int32_t> mix(2 * 11, 0), silent(2 * 11, 0);
    extended_voice_mix(&heard, mix.data(), 11, 64);
    extended_voice_mix(&unheard, silent.data(), 11, 0);
    EXPECT_EQ(silent, std::vector<int32_t>(2 * 11, 0));
    EXPECT_EQ(unheard.pos, heard.pos);
    EXPECT_EQ(unheard.backwards, heard.backwards);
}

}  // namespace

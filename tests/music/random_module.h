// random_module.h -- random modules of every kind for the differential tests of the mixer: every
// tag and channel count, echo bytes, flag letters and echo sends, raw samples of many lengths and
// shapes with loops of every kind, notes on any period, every effect with the parameters that
// matter (slides and glides of both signs, tempo and speed changes, jumps and breaks), a master
// volume and a fade. The choices come from a fuzz input (0 once it runs out) or from a seed, so
// that one generator serves the fuzzer and the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "music/channel.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "tests/music/module_writer.h"
#include "tests/music/reference_mixer.h"

// Where the generator's choices come from.
struct ModuleChoices {
    const uint8_t* data = nullptr;  // a fuzz input, read byte by byte
    size_t size = 0;
    size_t at = 0;
    std::mt19937* rng = nullptr;    // or a seeded generator

    uint32_t byte() {
        if (rng != nullptr) return (*rng)() & 0xFF;
        return at < size ? data[at++] : 0;
    }
    uint32_t word() { return byte() << 8 | byte(); }
    // 0 .. n - 1
    uint32_t below(uint32_t n) { return n <= 256 ? byte() % n : word() % n; }
    bool one_in(uint32_t n) { return below(n) == 0; }
};

struct RandomModule {
    ModuleWriter writer;
    int16_t master = 50;       // the player's master volume
    uint32_t frames = 0;       // frames to render
    uint32_t fade_at = 0;      // a fade starts with the first block at or after this frame; 0: none
};

// Sample bytes of one of a few shapes, from a small generator seeded by the choices.
inline WriterSample random_module_sample(ModuleChoices& c, uint16_t words) {
    uint32_t state = c.word() * 2654435761u + 1;
    const uint32_t shape = c.below(5);
    return writer_raw_sample(words, [&](size_t k) -> uint8_t {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        switch (shape) {
        case 0: return uint8_t(state);                                       // noise
        case 1: return (k / 7) % 2 ? 127 : 128;                              // loudest square
        case 2: return uint8_t(k * 3);                                       // saw
        case 3: return uint8_t(int8_t((state & 31) - 16));                   // quiet noise
        default: return uint8_t(k % 5 == 0 ? 0x80 : 0x7F);                   // extremes
        }
    });
}

inline RandomModule random_module(ModuleChoices& c) {
    RandomModule m;
    ModuleWriter& w = m.writer;
    static const char tags[] = {'M', '6', '8', 'O', 'C', 'X', 'Z', 0};
    static const int tag_channels[] = {4, 6, 8, 8, 12, 16, 4, 4};
    const uint32_t t = c.below(8);
    w.tag[0] = tags[t];
    w.channels = tag_channels[t];
    const int channels = w.channels;

    static const uint8_t delays[] = {0, 1, 2, 3, 5, 12, 24, 25, 255};
    w.echo_delay = c.one_in(4) ? uint8_t(c.byte()) : delays[c.below(9)];
    w.echo_level = uint8_t(c.one_in(3) ? c.byte() : c.below(3) * 100);
    m.master = int16_t(c.one_in(4) ? c.below(600) : 50);

    // The order table names patterns 0..3 (a few entries above 63, which are never loaded); the
    // patterns built are those the loader reads, up to the highest entry below 64.
    const uint32_t named = 1 + c.below(4);
    w.song_length = uint8_t(c.one_in(16) ? 0 : 1 + c.below(5));
    for (uint32_t k = 0; k < w.song_length; ++k) w.order[k] = uint8_t(c.one_in(24) ? 64 + c.below(192) : c.below(named));
    if (c.one_in(16)) w.order[100 + c.below(28)] = uint8_t(64 + c.below(192));  // beyond the song: P = 63
    uint32_t patterns = 1;
    for (uint8_t o : w.order) patterns = o < 64 && o + 1u > patterns ? o + 1u : patterns;

    const uint32_t samples = 2 + c.below(8);
    for (uint32_t i = 0; i < samples; ++i) {
        uint16_t words;
        switch (c.below(8)) {
        case 0: words = uint16_t(1 + c.below(64)); break;
        case 1: words = uint16_t(20000 + c.below(12768)); break;
        case 2: words = c.one_in(2) ? 0 : 32768; break;  // both give length 0
        default: words = uint16_t(64 + c.below(2000)); break;
        }
        WriterSample s = random_module_sample(c, words);
        // The name: flag letters after an at sign (and other bytes), the echo send in byte 21.
        s.name.assign(22, '\0');
        if (!c.one_in(3)) {
            static const char letters[] = "ASDCRWAScw@ x";
            s.name[0] = '@';
            const uint32_t count = c.below(8);
            for (uint32_t k = 0; k < count; ++k) s.name[1 + c.below(19)] = letters[c.below(13)];
        }
        static const int sends[] = {0, 1, 8, 16, 31, 32, 33, 255};
        s.echo_send_byte = c.one_in(2) ? int(c.below(33)) : sends[c.below(8)];
        s.finetune = uint8_t(c.one_in(8) ? c.byte() : c.below(16));
        s.volume = uint8_t(c.one_in(8) ? c.byte() : c.below(65));
        const uint16_t lw = words;
        switch (c.below(8)) {
        case 0: case 1: break;                                                   // no loop
        case 2: s.loop_start_words = 0; s.loop_length_words = lw; break;         // the whole sample
        case 3: s.loop_length_words = 1; s.loop_start_words = uint16_t(c.below(lw + 1u)); break;  // 2 bytes: no loop
        case 4:                                                                  // inside
            s.loop_start_words = uint16_t(c.below(lw + 1u));
            s.loop_length_words = uint16_t(2 + c.below(lw - s.loop_start_words + 1u));
            break;
        case 5:                                                                  // past the end: cut
            s.loop_start_words = uint16_t(c.below(lw + 1u));
            s.loop_length_words = uint16_t(lw + c.below(100));
            break;
        case 6:                                                                  // starts beyond the end
            s.loop_start_words = uint16_t(lw + c.below(100));
            s.loop_length_words = uint16_t(2 + c.below(100));
            break;
        default:                                                                 // short loop at the end
            s.loop_length_words = uint16_t(2 + c.below(4));
            s.loop_start_words = uint16_t(lw > s.loop_length_words ? lw - s.loop_length_words : 0);
            break;
        }
        if (c.one_in(24)) s.type = 2;  // a block without data
        w.samples[c.one_in(6) ? c.below(31) : i] = s;
    }

    for (uint32_t n = 0; n < patterns; ++n) {
        w.pattern(n);
        const uint32_t density = 1 + c.below(4);
        for (int r = 0; r < 64; ++r) {
            for (int ch = 0; ch < channels; ++ch) {
                if (c.below(8) >= density) continue;
                int sample = 0;
                switch (c.below(6)) {
                case 0: break;
                case 1: sample = int(c.byte()); break;  // above 31 names no sample
                case 2: sample = int(1 + c.below(31)); break;
                default: sample = int(1 + c.below(samples)); break;
                }
                int period = 0;
                switch (c.below(6)) {
                case 0: break;
                case 1: period = int(c.word() & 0xFFF); break;  // mostly not in the table: note 0
                default: period = g_period_table[c.below(60)]; break;
                }
                int effect = c.one_in(2) ? 0 : int(c.below(16));
                int x = int(c.byte());
                switch (effect) {
                case 1: case 2: case 3:  // slides and glides; 0 takes the memory of either sign
                    x = c.one_in(3) ? 0 : (c.one_in(2) ? int(c.below(16)) : x);
                    break;
                case 8: x = c.one_in(4) ? 255 : (c.one_in(2) ? int(c.below(48)) : x); break;
                case 9: x = c.one_in(4) ? x : int(c.below(64)); break;
                case 11: x = c.one_in(8) ? x : int(c.below(w.song_length + 1u)); break;
                case 12: x = c.one_in(4) ? x : int(c.below(65)); break;
                case 13: x = c.one_in(8) ? x : int(c.below(64)); break;
                case 14: {
                    static const int commands[] = {1, 2, 10, 11, 0, 5};
                    x = commands[c.below(6)] << 4 | int(c.below(16));
                    break;
                }
                case 15: x = c.one_in(2) ? int(c.one_in(4) ? 1 + c.below(31) : 1 + c.below(6)) : (c.one_in(16) ? 0 : int(32 + c.below(224))); break;
                default: break;
                }
                w.cell(n, r, ch, sample, period, effect, x);
            }
        }
    }

    m.frames = 20000 + c.below(100000);
    if (c.one_in(4)) m.fade_at = 1 + c.below(m.frames);
    return m;
}

// The module's bytes loaded into the player as at program start: channels, echo and every
// pattern and sample buffer cleared first, so that nothing of an earlier module is heard.
// player_init must have run on it. Returns whether the module loaded.
inline bool random_module_load(Player* player, const std::vector<uint8_t>& bytes, int16_t master) {
    for (Channel& ch : player->channels) ch = Channel{};
    for (uint8_t* p : player->module.patterns) std::memset(p, 0, MODULE_PATTERN_BYTES);
    for (int8_t* s : player->module.samples) std::memset(s, 0, MODULE_SAMPLE_BYTES);
    for (int k = 0; k < PLAYER_SCOPE_SIZE; ++k) {
        player->scope[k].store(0);
        player->scope_prev[k].store(0);
    }
    player->fade.store(0);
    player->master_volume = master;
    FILE* f = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    if (f == nullptr) return false;
    uint8_t marker[4];
    bool ok = std::fread(marker, 1, 4, f) == 4 && std::memcmp(marker, "END", 3) == 0 &&
              player_load(player, f) == MODULE_LOADED;
    std::fclose(f);
    if (ok) player_start(player);
    return ok;
}

// Renders the module with the mixer (lanes on or off) or the reference, in calls of `block`
// frames, each block zeroed first.
inline std::vector<int16_t> random_module_render(Player* player, const RandomModule& m,
                                                 const std::vector<uint8_t>& bytes, bool reference, bool lanes,
                                                 uint32_t block) {
    std::vector<int16_t> out(size_t(m.frames) * 2, 0);
    if (!random_module_load(player, bytes, m.master)) return out;
    mixer_use_lanes(player, lanes);
    bool faded = false;
    for (uint32_t done = 0; done < m.frames; done += block) {
        const uint32_t n = m.frames - done < block ? m.frames - done : block;
        if (m.fade_at != 0 && !faded && done >= m.fade_at) {
            player->fade.store(PLAYER_FADE_START);
            faded = true;
        }
        if (reference) reference_render(player, out.data() + 2 * done, n);
        else mixer_render(player, out.data() + 2 * done, n);
    }
    player->state.store(0);
    mixer_use_lanes(player, true);
    return out;
}

// The first frame in which two renders differ, or the frame count when they are equal.
inline size_t random_module_first_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    size_t k = 0;
    while (k < a.size() && a[k] == b[k]) ++k;
    return k / 2;
}

// Block sizes of the comparisons: odd and even, shorter and longer than a tick.
constexpr uint32_t k_random_module_blocks[] = {11, 117, 313, 701, 1111, 3999, 8192};

// Renders the module in blocks of `block` frames with the reference and with the mixer, lanes on
// and off. Returns "" when all three are equal, otherwise where they first differ.
inline std::string random_module_compare(Player* player, const RandomModule& m, uint32_t block) {
    const std::vector<uint8_t> bytes = m.writer.bytes();
    const std::vector<int16_t> reference = random_module_render(player, m, bytes, true, false, block);
    for (bool lanes : {true, false}) {
        const std::vector<int16_t> mixed = random_module_render(player, m, bytes, false, lanes, block);
        const size_t frame = random_module_first_difference(mixed, reference);
        if (frame == m.frames) continue;
        size_t count = 0;
        for (size_t k = frame; k < m.frames; ++k)
            count += mixed[2 * k] != reference[2 * k] || mixed[2 * k + 1] != reference[2 * k + 1];
        char text[200];
        std::snprintf(text, sizeof text, "block %u lanes %d: %zu frames differ from frame %zu on: mixer %d %d, reference %d %d",
                      block, int(lanes), count, frame, mixed[2 * frame], mixed[2 * frame + 1], reference[2 * frame],
                      reference[2 * frame + 1]);
        return text;
    }
    return "";
}

// extended_reference.h -- what the tests of extended playback share: the reference replayers
// (openmpt123, xmp) run on a module file, WAVs written, the loudness of two renders over time
// compared, a module played through the Player until its song stops or walked for its length, and
// the whole check of a module against openmpt123.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "music/extended_module.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "tests/support/similarity.h"
#include "tests/support/test_files.h"

namespace extended_reference {

constexpr int64_t k_max_frames = int64_t(120) * 44100;

inline bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The length of the first subsong as openmpt123 reports it ("Duration...: MM:SS.mmm"), 0 when
// not found.
inline double openmpt_seconds(const std::string& module) {
    FILE* pipe = popen(("openmpt123 --info --subsong 0 '" + module + "' 2>&1").c_str(), "r");
    if (pipe == nullptr) return 0;
    char line[512];
    double seconds = 0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        int minutes = 0;
        double rest = 0;
        if (std::sscanf(line, "Duration...: %d:%lf", &minutes, &rest) == 2) seconds = minutes * 60 + rest;
    }
    pclose(pipe);
    return seconds;
}

// A 16-bit stereo WAV of 44100 Hz frames.
inline void write_wav(const std::string& path, const std::vector<int16_t>& frames) {
    std::string b = "RIFF0000WAVEfmt ";
    auto le = [&](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) b.push_back(char((v >> (8 * k)) & 255));
    };
    le(16, 4); le(1, 2); le(2, 2); le(44100, 4); le(44100 * 4, 4); le(4, 2); le(16, 2);
    b += "data";
    le(uint32_t(frames.size() * 2), 4);
    for (int16_t v : frames) le(uint16_t(v), 2);
    const uint32_t riff = uint32_t(b.size() - 8);
    for (int k = 0; k < 4; ++k) b[4 + size_t(k)] = char((riff >> (8 * k)) & 255);
    write_file(path, b);
}

inline SimilarityAudio mono_of(const std::vector<int16_t>& frames) {
    SimilarityAudio a;
    a.rate = 44100;
    a.ok = true;
    for (size_t k = 0; k + 1 < frames.size(); k += 2) a.mono.push_back((frames[k] + frames[k + 1]) / 65536.0f);
    return a;
}

// How far the loudness of one render strays from the other's over time: windows of 1024 frames
// of the mono mix, each one's level in dB against the renders' overall difference (a louder render
// as a whole differs in nothing), the largest difference where the reference sounds (within 30 dB
// of its loudest window) up to where the first of the two falls silent. A volume effect that goes
// wrong shows here where the spectra stay alike.
inline double level_difference_db(const SimilarityAudio& ours, const SimilarityAudio& reference, size_t* at = nullptr) {
    constexpr size_t window = 1024;
    const size_t frames = std::min(similarity_sounding_length(ours), similarity_sounding_length(reference)) / window * window;
    std::vector<double> o(frames / window), r(frames / window);
    for (size_t f = 0; f < frames; ++f) {
        o[f / window] += double(ours.mono[f]) * ours.mono[f];
        r[f / window] += double(reference.mono[f]) * reference.mono[f];
    }
    double loudest = 0, total_o = 0, total_r = 0;
    for (size_t w = 0; w < r.size(); ++w) {
        loudest = std::max(loudest, r[w]);
        total_o += o[w];
        total_r += r[w];
    }
    if (total_o <= 0 || total_r <= 0) return 99;
    const double overall = 10 * std::log10(total_o / total_r);
    double worst = 0;
    for (size_t w = 0; w < r.size(); ++w) {
        if (r[w] < loudest * 1e-3) continue;
        const double d = o[w] > 0 ? std::fabs(10 * std::log10(o[w] / r[w]) - overall) : 99;
        if (d > worst) {
            worst = d;
            if (at != nullptr) *at = w * window;
        }
    }
    return worst;
}

// What the player plays until the song stops, in blocks of `block` frames, at most k_max_frames.
inline std::vector<int16_t> play(Player* player, const ExtendedModule& m, uint32_t block = 1024) {
    module_extended_set(&player->module, new ExtendedModule(m));
    player_adopt(player);
    player_start(player);
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(2 * size_t(block));
    while (player->state.load() != 0 && out.size() < size_t(2 * k_max_frames)) {
        std::fill(buffer.begin(), buffer.end(), int16_t(0));
        mixer_render(player, buffer.data(), block);
        out.insert(out.end(), buffer.begin(), buffer.end());
    }
    return out;
}

inline int64_t walked_frames(const ExtendedModule& m) {
    Module module;
    module.extended = const_cast<ExtendedModule*>(&m);
    auto walker = std::make_unique<Player>();
    const int64_t frames = player_song_frames(module, walker.get(), k_max_frames);
    module.extended = nullptr;
    return frames;
}

// A module's file `bytes` (named `file`, e.g. "song.xm") and the module read from it, held against
// openmpt123: similarity at least `similarity`, the loudness over time within `level_db`, the
// walked length within 1 % of the reference's, and the mixer stopping in the block that holds the
// walked end. xmp's figure against the same reference is printed beside ours. With EXTENDED_KEEP=DIR
// in the environment the files are kept in DIR/NAME.
inline void expect_like_reference(const char* name, const std::string& file, const std::vector<uint8_t>& bytes,
                                  const ExtendedModule& m, double similarity, double level_db) {
    ScratchDir dir;
    const std::string path = dir.file(file);
    write_file(path, std::string(bytes.begin(), bytes.end()));

    auto player = std::make_unique<Player>();
    player_init(player.get());
    const std::vector<int16_t> ours = play(player.get(), m);
    player_shutdown(player.get());
    write_wav(dir.file("ours.wav"), ours);

    const std::string reference = dir.file("reference.wav");
    const std::string cmd = "openmpt123 --quiet --batch --force --samplerate 44100 --channels 2 --no-float --filter 2 --subsong 0 "
                            "--ctl render.resampler.emulate_amiga=0 --end-time 120 -o '" + reference + "' '" + path +
                            "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const SimilarityAudio reference_audio = similarity_read_wav(reference);
    const double figure = similarity_of(mono_of(ours), reference_audio);
    size_t worst_at = 0;
    const double level = level_difference_db(mono_of(ours), reference_audio, &worst_at);
    double xmp_figure = -1;
    if (have("xmp")) {
        const std::string xmp = "xmp --quiet --nocmd -f 44100 -i linear -o '" + dir.file("xmp.wav") + "' '" + path +
                                "' >/dev/null 2>&1";
        if (std::system(xmp.c_str()) == 0) xmp_figure = similarity_of_files(dir.file("xmp.wav"), reference);
    }
    if (const char* keep = std::getenv("EXTENDED_KEEP"))
        std::system(("mkdir -p '" + std::string(keep) + "/" + name + "' && cp '" + dir.file("") + "'/* '" +
                     std::string(keep) + "/" + name + "/'").c_str());

    const double song_seconds = openmpt_seconds(path);
    const int64_t walked = walked_frames(m);
    std::printf("%-40s ours~reference %.3f  xmp~reference %.3f  level %5.2f dB (at %6.2f s)  length %8.3f s  "
                "openmpt123 %8.3f s\n",
                name, figure, xmp_figure, level, double(worst_at) / 44100, double(walked) / 44100, song_seconds);
    EXPECT_GE(figure, similarity);
    EXPECT_LE(level, level_db) << "at " << double(worst_at) / 44100 << " s";
    ASSERT_GT(song_seconds, 0);
    EXPECT_NEAR(double(walked) / 44100, song_seconds, 0.01 * song_seconds);
    EXPECT_EQ(int64_t(ours.size() / 2 / 1024), walked / 1024 + 1);
}


}  // namespace extended_reference

// similarity.h -- how alike two renders sound, 0 to 1: WAV files read into mono, and a comparison
// of their semitone spectra frame by frame, for the tests that hold the replayer against a
// reference replayer and for tools/similarity.
//
// The measure: both signals are cut into frames of 4096 samples (no overlap); each frame gets a
// Hann window and an FFT, and its power is summed into one bin per semitone from A0 (27.5 Hz) to
// the highest semitone under 8 kHz. Each frame pair scores the cosine of its two semitone
// spectra, weighted by the pair's energy (each frame's share of its own render's energy, the two
// added, so a louder render weighs no more), so that silence counts for nothing and a frame that
// sounds in one render and is silent in the other scores 0 with the weight of the one that sounds. The shorter render is padded with silence. Frames are compared at
// the same times, so a render that runs late or early scores low where its notes do not overlap.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct SimilarityAudio {
    uint32_t rate = 0;
    std::vector<float> mono;  // -1..1
    bool ok = false;
};

// A WAV of 16-bit integer or 32-bit float samples, any channel count, mixed to mono (or one
// channel of it alone, `only` 0 for the first).
inline SimilarityAudio similarity_read_wav(const std::string& path, int only = -1) {
    SimilarityAudio a;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto le16 = [&](size_t p) { return uint32_t(b[p] | b[p + 1] << 8); };
    auto le32 = [&](size_t p) { return le16(p) | le16(p + 2) << 16; };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return a;
    uint32_t format = 0, channels = 0, bits = 0;
    size_t p = 12;
    while (p + 8 <= b.size()) {
        const uint32_t size = le32(p + 4);
        const size_t body = p + 8;
        if (std::memcmp(b.data() + p, "fmt ", 4) == 0 && body + 16 <= b.size()) {
            format = le16(body);
            channels = le16(body + 2);
            a.rate = le32(body + 4);
            bits = le16(body + 14);
            if (format == 0xFFFE && body + 26 <= b.size()) format = le16(body + 24);  // extensible
        } else if (std::memcmp(b.data() + p, "data", 4) == 0) {
            if (channels == 0 || !((format == 1 && bits == 16) || (format == 3 && bits == 32))) return a;
            const size_t bytes = bits / 8, end = size > b.size() - body ? b.size() : body + size;
            const size_t frames = (end - body) / (bytes * channels);
            a.mono.resize(frames);
            for (size_t f = 0; f < frames; ++f) {
                float sum = 0;
                for (uint32_t c = 0; c < channels; ++c) {
                    if (only >= 0 && c != uint32_t(only) % channels) continue;
                    const size_t q = body + (f * channels + c) * bytes;
                    if (format == 1) {
                        sum += float(int16_t(le16(q))) / 32768.0f;
                    } else {
                        const uint32_t u = le32(q);
                        float v;
                        std::memcpy(&v, &u, 4);
                        sum += v;
                    }
                }
                a.mono[f] = only >= 0 ? sum : sum / float(channels);
            }
            a.ok = true;
            return a;
        }
        p = body + size + (size & 1);
    }
    return a;
}

// In-place radix-2 FFT of a power-of-two length.
inline void similarity_fft(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / double(len);
        const std::complex<double> w(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> t(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * t;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                t *= w;
            }
        }
    }
}

constexpr size_t SIMILARITY_FRAME = 4096;

// The semitone spectra (power per semitone from A0) of each frame of a mono signal.
inline std::vector<std::vector<double>> similarity_spectra(const SimilarityAudio& a) {
    constexpr int semitones = 96;  // A0 up to 7.9 kHz
    std::vector<std::vector<double>> frames;
    std::vector<std::complex<double>> x(SIMILARITY_FRAME);
    for (size_t start = 0; start < a.mono.size(); start += SIMILARITY_FRAME) {
        for (size_t k = 0; k < SIMILARITY_FRAME; ++k) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(k) / SIMILARITY_FRAME);
            x[k] = start + k < a.mono.size() ? w * a.mono[start + k] : 0.0;
        }
        similarity_fft(x);
        std::vector<double> bins(semitones, 0.0);
        for (size_t k = 1; k < SIMILARITY_FRAME / 2; ++k) {
            const double hz = double(k) * a.rate / SIMILARITY_FRAME;
            const int s = int(std::lround(12 * std::log2(hz / 27.5)));
            if (s >= 0 && s < semitones) bins[size_t(s)] += std::norm(x[k]);
        }
        frames.push_back(std::move(bins));
    }
    return frames;
}

// How alike two renders sound, 0 to 1 (see the top of this file); -1 when either cannot be read
// or their rates differ.
inline double similarity_of(const SimilarityAudio& a, const SimilarityAudio& b) {
    if (!a.ok || !b.ok || a.rate != b.rate || a.rate == 0) return -1;
    const auto fa = similarity_spectra(a), fb = similarity_spectra(b);
    const size_t n = fa.size() > fb.size() ? fa.size() : fb.size();
    auto energy = [](const std::vector<double>& bins) {
        double e = 0;
        for (double v : bins) e += v;
        return e;
    };
    double total_a = 0, total_b = 0;
    for (const auto& f : fa) total_a += energy(f);
    for (const auto& f : fb) total_b += energy(f);
    if (total_a <= 0 || total_b <= 0) return total_a <= 0 && total_b <= 0 ? 1.0 : 0.0;
    double score = 0, weight = 0;
    for (size_t f = 0; f < n; ++f) {
        double dot = 0, na = 0, nb = 0;
        for (size_t s = 0; s < 96; ++s) {
            const double va = f < fa.size() ? fa[f][s] : 0, vb = f < fb.size() ? fb[f][s] : 0;
            dot += va * vb;
            na += va * va;
            nb += vb * vb;
        }
        // Each render's share of its own energy, so that a louder render weighs no more.
        const double w = (f < fa.size() ? energy(fa[f]) / total_a : 0) + (f < fb.size() ? energy(fb[f]) / total_b : 0);
        weight += w;
        if (na > 0 && nb > 0) score += w * dot / std::sqrt(na * nb);
    }
    return weight > 0 ? score / weight : 1.0;
}

// The number of samples up to the last one above `floor` (-1..1): where the sound ends.
inline size_t similarity_sounding_length(const SimilarityAudio& a, float floor = 1.0f / 256) {
    size_t n = a.mono.size();
    while (n > 0 && std::fabs(a.mono[n - 1]) <= floor) --n;
    return n;
}

inline double similarity_of_files(const std::string& a, const std::string& b) {
    return similarity_of(similarity_read_wav(a), similarity_read_wav(b));
}

// synth.cpp -- additive and noise synthesis of the demo modules' instruments, from fixed seeds.
#include "tools/make_demo/synth.h"

#include <algorithm>
#include <cmath>

#include "tools/make_demo/demo.h"

const int k_note_periods[60] = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56};

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double CYCLE = 2.0 / 63.0;  // cycles per sample of the pitch C4
constexpr int LOOP4 = 126;            // four cycles

// The playback rate in samples per second that a note gives.
double note_rate(int note) { return 3528000.0 / k_note_periods[note]; }

int8_t to8(double v) {
    double r = std::floor(v * 127.0 + 0.5);
    return int8_t(r < -127 ? -127 : r > 127 ? 127 : r);
}

// Sum of harmonics h = 1..n with amplitudes amp(h) at the phase `phase_cycles` (in cycles).
template <typename Amp>
double harmonics(double phase_cycles, int n, Amp amp) {
    double s = 0;
    for (int h = 1; h <= n; ++h) s += amp(h) * std::sin(2 * PI * h * phase_cycles);
    return s;
}

// Builds a sample of an attack of `attack` samples followed by one loop of `loop_len` samples;
// voice(i, t) gives the value at index i, with t rising from 0 at the start to 1 at the loop.
template <typename Voice>
void attack_and_loop(SynthSample* s, int attack, int loop_len, Voice voice) {
    attack &= ~1;
    s->data.resize(size_t(attack + loop_len));
    for (int i = 0; i < attack + loop_len; ++i) {
        double t = i < attack ? double(i) / attack : 1.0;
        s->data[size_t(i)] = to8(voice(i, t));
    }
    s->loop_start = attack;
    s->loop_length = loop_len;
}

void normalise(std::vector<double>& v, double peak) {
    double m = 1e-9;
    for (double x : v) m = std::max(m, std::fabs(x));
    for (double& x : v) x *= peak / m;
}

// Stores a one-shot sample; its last 256 values fade to 0 so that its end does not click.
void store(SynthSample* s, std::vector<double> v, double peak) {
    if (v.size() % 2) v.push_back(0);
    normalise(v, peak);
    const size_t fade = std::min<size_t>(256, v.size());
    for (size_t i = 0; i < fade; ++i) v[v.size() - 1 - i] *= double(i) / double(fade);
    s->data.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) s->data[i] = to8(v[i]);
}

// A sine at the rate of note C4 whose pitch falls from low + fall toward low Hz (by e^(-t ×
// speed)) and whose level decays by e^(-t × decay), plus extra(i).
template <typename Extra>
std::vector<double> falling_sine(size_t length, double low, double fall, double speed, double decay, Extra extra) {
    const double rate = note_rate(24);
    double phase = 0;
    std::vector<double> v(length);
    for (size_t i = 0; i < length; ++i) {
        double t = i / rate, f = low + fall * std::exp(-t * speed);
        phase += f / rate;
        v[i] = std::sin(2 * PI * phase) * std::exp(-t * decay) + extra(i);
    }
    return v;
}

}  // namespace

bool synth_make(const std::string& kind, SynthSample* out) {
    SynthSample s;
    uint32_t seed = 2166136261u;  // FNV-1a of the kind: each instrument its own noise
    for (char c : kind) seed = (seed ^ uint8_t(c)) * 16777619u;
    Rng rng(seed);
    if (kind == "pluck") {  // a plucked string: bright at first, the high partials die first
        std::vector<double> v(16000);
        for (size_t i = 0; i < v.size(); ++i) {
            double t = double(i) / 8243.0;
            v[i] = harmonics(i * CYCLE, 14, [&](int h) { return std::exp(-t * (2.0 + h * 1.6)) / h; }) *
                   std::min(1.0, i / 8.0);
        }
        store(&s, v, 0.95);
    } else if (kind == "keys") {  // an electric piano: sine pairs with a bell-like attack
        std::vector<double> v(12000);
        for (size_t i = 0; i < v.size(); ++i) {
            double t = double(i) / 8243.0;
            double ph = i * CYCLE;
            v[i] = (std::sin(2 * PI * ph) * std::exp(-t * 1.2) + 0.5 * std::sin(2 * PI * 2 * ph) * std::exp(-t * 2.5) +
                    0.35 * std::sin(2 * PI * 7 * ph) * std::exp(-t * 9.0)) *
                   std::min(1.0, i / 10.0);
        }
        store(&s, v, 0.9);
    } else if (kind == "bass" || kind == "bass2") {  // a round bass; bass2 is brighter
        int n = kind == "bass" ? 6 : 11;
        attack_and_loop(&s, 1600, LOOP4, [&](int i, double t) {
            double bright = 1.0 - 0.5 * t;
            return 0.62 * harmonics(i * CYCLE, n, [&](int h) { return std::pow(bright, h - 1) / h; });
        });
    } else if (kind == "pad" || kind == "choir") {  // three detuned voices over a long loop
        const int k = 40, len = LOOP4 * k;              // 5040 samples, voices 160 and 160 +- 1 cycles
        const double base = 4.0 * k / len;             // = CYCLE
        const double det = 1.0 / len;
        auto amp = [&](int h) {
            if (kind == "pad") return 1.0 / (h * h * 0.6 + 0.4);
            // Vowel "ah" near C4: formant peaks around the 3rd and 4th to 5th harmonics.
            double f = h * 261.6;
            return 0.25 / h + std::exp(-std::pow((f - 700) / 180, 2)) + 0.6 * std::exp(-std::pow((f - 1150) / 200, 2));
        };
        attack_and_loop(&s, 2000, len, [&](int i, double t) {
            double v = 0;
            for (int d = -1; d <= 1; ++d) v += harmonics(i * (base + d * det), 10, amp) * (d == 0 ? 1.0 : 0.8);
            return v * 0.22 * (0.3 + 0.7 * t);
        });
    } else if (kind == "organ") {
        attack_and_loop(&s, 200, LOOP4, [&](int i, double t) {
            const double bars[9] = {0, 1.0, 0.7, 0.4, 0.5, 0, 0.3, 0, 0.25};
            return 0.42 * harmonics(i * CYCLE, 8, [&](int h) { return bars[h]; }) * (0.6 + 0.4 * t);
        });
    } else if (kind == "lead" || kind == "glide") {  // a pulse wave, 30 % duty
        attack_and_loop(&s, 400, LOOP4, [&](int i, double t) {
            return 0.48 * harmonics(i * CYCLE, 13, [&](int h) { return std::sin(PI * h * 0.3) / h; }) *
                   (kind == "lead" ? 1.0 - 0.2 * t : 1.0);
        });
    } else if (kind == "bell") {  // inharmonic partials ringing out
        std::vector<double> v(16000);
        const double partials[5] = {1.0, 2.0, 2.76, 5.4, 8.93};
        const double decay[5] = {0.9, 1.4, 2.2, 4.0, 7.0};
        for (size_t i = 0; i < v.size(); ++i) {
            double t = double(i) / 8243.0, x = 0;
            for (int p = 0; p < 5; ++p) x += std::sin(2 * PI * partials[p] * i * CYCLE) * std::exp(-t * decay[p]) / (1 + p * 0.6);
            v[i] = x * std::min(1.0, i / 6.0);
        }
        store(&s, v, 0.9);
    } else if (kind == "kick") {  // a sine falling from 150 to 45 Hz with a noise click
        s.base_note = 24;
        store(&s, falling_sine(3400, 45, 105, 28, 7, [&](size_t i) {
                  return i < 40 ? rng.signed_unit() * 0.3 * (1 - i / 40.0) : 0;
              }), 1.0);
    } else if (kind == "tom") {  // a sine falling from 190 to 110 Hz
        s.base_note = 24;
        store(&s, falling_sine(3000, 110, 80, 14, 9, [](size_t) { return 0.0; }), 0.95);
    } else if (kind == "snare") {  // noise and a short tone, at the rate of note C5
        s.base_note = 36;
        double rate = note_rate(36), lp = 0;
        std::vector<double> v(4200);
        for (size_t i = 0; i < v.size(); ++i) {
            double t = i / rate;
            lp += (rng.signed_unit() - lp) * 0.6;
            v[i] = lp * std::exp(-t * 16) + 0.6 * std::sin(2 * PI * 185 * t) * std::exp(-t * 30);
        }
        store(&s, v, 1.0);
    } else if (kind == "hat" || kind == "openhat") {  // high-passed noise, at the rate of note C6
        s.base_note = 48;
        double rate = note_rate(48), prev = 0, decay = kind == "hat" ? 60 : 11;
        std::vector<double> v(kind == "hat" ? 2400 : 9000);
        for (size_t i = 0; i < v.size(); ++i) {
            double n = rng.signed_unit(), t = i / rate;
            v[i] = (n - prev) * std::exp(-t * decay);
            prev = n;
        }
        store(&s, v, 0.8);
    } else if (kind == "zap") {  // a bright saw that the glide flag bends
        attack_and_loop(&s, 300, LOOP4, [&](int i, double) {
            return 0.55 * harmonics(i * CYCLE, 14, [](int h) { return 1.0 / h; });
        });
    } else {
        return false;
    }
    if (s.data.size() % 2) s.data.push_back(0);
    *out = std::move(s);
    return true;
}

// headless_audio.cpp -- the virtual sound device under the portable looping buffer: its play
// position moves with the virtual clock, in lock-step with the render thread's refills, and what
// it plays can be recorded to a WAV file.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/headless/headless.h"
#include "platform/headless/headless_internal.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t k_bytes_per_frame = 4;
constexpr uint32_t k_wav_header_bytes = 44;

// The device's clock, kept by the main thread: it starts with the buffer and stops when closed.
struct HeadlessAudio {
    bool playing = false;
    uint32_t start_ms = 0;  // virtual time at which the position was at offset 0
    uint64_t played = 0;    // bytes played since the start
};

struct HeadlessWav {
    std::FILE* file = nullptr;
    std::string path;
    std::string temp_path;
    uint64_t data_bytes = 0;
};

HeadlessAudio g_audio;
HeadlessWav g_wav;

// Appends the bytes the position passed over.
void audio_record(const uint8_t* bytes, uint32_t count, void*) {
    if (!g_wav.file) return;
    std::fwrite(bytes, 1, count, g_wav.file);
    g_wav.data_bytes += count;
}

void wav_put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void wav_header(uint8_t* h, uint32_t data_bytes) {
    const uint8_t fixed[k_wav_header_bytes] = {
        'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0,          // format chunk length
        1, 0, 2, 0,           // PCM, two channels
        0x44, 0xAC, 0, 0,     // 44100 frames per second
        0x10, 0xB1, 0x02, 0,  // 176400 bytes per second
        4, 0, 16, 0,          // 4 bytes per frame, 16 bits per sample
        'd', 'a', 't', 'a', 0, 0, 0, 0};
    std::copy(fixed, fixed + k_wav_header_bytes, h);
    wav_put32(h + 4, 36 + data_bytes);
    wav_put32(h + 40, data_bytes);
}

int headless_audio_open() { return 0; }

void headless_audio_start() {
    g_audio.playing = true;
    g_audio.start_ms = headless_ticks();
    g_audio.played = 0;
}

void headless_audio_close() { g_audio = HeadlessAudio{}; }

constexpr PlatformAudioDevice k_headless_audio_device = {headless_audio_open, headless_audio_start,
                                                         headless_audio_close, true, nullptr};

}  // namespace

const PlatformAudioDevice* headless_audio_device() { return &k_headless_audio_device; }

void headless_audio_advance(uint32_t now_ms) {
    // 44.1 frames per millisecond, from the time since the start so that no rounding piles up.
    uint64_t elapsed_ms = static_cast<uint32_t>(now_ms - g_audio.start_ms);
    uint64_t target = elapsed_ms * 441 / 10 * k_bytes_per_frame;
    uint64_t bytes = g_audio.playing && target > g_audio.played ? target - g_audio.played : 0;
    // Also with nothing to play: returns once the refills in progress are done.
    g_audio.played += audio_loop_pass(bytes, audio_record, nullptr);
}

void headless_audio_set_wav(const std::string& path) {
    if (g_wav.file) return;
    g_wav = HeadlessWav{};
    g_wav.path = path;
    g_wav.temp_path = path + ".part";
    g_wav.file = std::fopen(g_wav.temp_path.c_str(), "wb");
    if (!g_wav.file) {
        std::fprintf(stderr, "cannot write %s\n", g_wav.temp_path.c_str());
        return;
    }
    uint8_t header[k_wav_header_bytes];
    wav_header(header, 0);
    std::fwrite(header, 1, sizeof header, g_wav.file);
}

void headless_audio_finish() {
    if (!g_wav.file) return;
    // The sizes are 32-bit: a recording beyond 4 GiB keeps its data with clipped sizes.
    uint64_t limit = UINT32_MAX - 36;
    uint32_t data_bytes = static_cast<uint32_t>(std::min(g_wav.data_bytes, limit));
    uint8_t header[k_wav_header_bytes];
    wav_header(header, data_bytes);
    bool ok = std::fseek(g_wav.file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, g_wav.file) == sizeof header;
    ok = std::fclose(g_wav.file) == 0 && ok;
    if (ok) ok = std::rename(g_wav.temp_path.c_str(), g_wav.path.c_str()) == 0;
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", g_wav.path.c_str());
        std::remove(g_wav.temp_path.c_str());
    }
    g_wav = HeadlessWav{};
}

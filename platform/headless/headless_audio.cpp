// headless_audio.cpp -- the virtual sound device under the portable looping buffer: its play
// position moves with the virtual clock, in lock-step with the render thread's refills, and what
// it plays can be recorded to a WAV file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_internal.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t k_bytes_per_frame = 4;

// The device's clock, kept by the main thread: it starts with the buffer and stops when closed.
struct HeadlessAudio {
    bool playing = false;
    uint32_t start_ms = 0;  // virtual time at which the position was at offset 0
    uint64_t played = 0;    // bytes played since the start
};

struct HeadlessWav {
    FileOut out;
    uint64_t data_bytes = 0;
};

HeadlessAudio g_audio;
HeadlessWav g_wav;

// Appends the bytes the position passed over.
void audio_record(const uint8_t* bytes, uint32_t count, void*) {
    // After a failed write (a reader that went away) the run plays on without recording.
    if (!g_wav.out.file || g_wav.out.error != 0) return;
    errno = 0;
    if (std::fwrite(bytes, 1, count, g_wav.out.file) != count && g_wav.out.error == 0)
        g_wav.out.error = errno != 0 ? errno : EIO;
    g_wav.data_bytes += count;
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

bool headless_audio_set_wav(const std::string& path) {
    if (g_wav.out.file) return true;
    g_wav = HeadlessWav{};
    if (!file_out_open(&g_wav.out, path) || !wav_begin(&g_wav.out)) {
        std::fprintf(stderr, "tinvale: cannot write %s: %s\n", path.c_str(), std::strerror(g_wav.out.error));
        file_out_abandon(&g_wav.out);
        g_wav = HeadlessWav{};
        return false;
    }
    return true;
}

bool headless_audio_finish() {
    if (!g_wav.out.file) return true;
    const bool ok = wav_finish(&g_wav.out, g_wav.data_bytes);
    if (!ok) std::fprintf(stderr, "tinvale: cannot write %s: %s\n", g_wav.out.path.c_str(), std::strerror(g_wav.out.error));
    g_wav = HeadlessWav{};
    return ok;
}

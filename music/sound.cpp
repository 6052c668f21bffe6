// sound.cpp -- the audio output: opens the platform's looping buffer, runs the render thread
// that refills the half just played, and the pause handshake by which shutdown silences it.
#include "music/sound.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/config.h"
#include "engine/log.h"
#include "music/mixer.h"
#include "platform/platform.h"

SoundControl g_sound_control;
bool g_sound_muted = false;
uint32_t g_buffer_bytes = 0;
uint32_t g_pause_spins = 0;

namespace {

constexpr uint32_t k_default_buffer_bytes = 65536;  // 16384 frames, 0.3715 s
constexpr uint32_t k_bytes_per_frame = 4;           // 16-bit left, 16-bit right
constexpr uint32_t k_bytes_per_second = 176400;
constexpr uint32_t k_pause_log_spins = 65000;
// A pause gives up when no block was rendered for two halves' playing time, but never sooner
// than this: the device's own buffer and the scheduler add their delay to the notifications.
constexpr auto k_pause_patience_min = std::chrono::milliseconds(100);

const char k_error_title[] = "Korrel Error";

// Main-thread record of the output. The render thread reads `buffer`, `half_bytes` and `player`,
// which are set before it starts and cleared only after it has been joined. A build without threads has
// no render thread: sound_refill_pending makes the refills on the thread that moves the play
// position.
struct SoundOutput {
    bool device = false;   // the platform device is open
    bool buffer = false;   // the looping buffer exists
    bool running = false;  // every open step succeeded: the buffer plays, the thread exists
    uint32_t half_bytes = 0;
    Player* player = nullptr;  // the player each refill renders
    bool thread = false;   // the render thread was started (the platform holds it)
};

SoundOutput g_sound;

// Where the backend has the specified box (Windows) it shows the step that failed; elsewhere the
// listener is told in plain words, once, and the step goes to the log.
void sound_fail(const char* text) {
    if (platform_audio_failure_box()) {
        platform_message_box(k_error_title, text);
        return;
    }
    log_line((std::string("SOUND: ") + text).c_str());
    std::fputs("tinvale: no sound device could be opened; playing without sound\n", stderr);
}

#if !TARVIK_NO_THREADS
void sound_thread(void* control) {
    (void)control;  // sound_fill_half renders for g_sound_control, the one control record
    for (;;) {
        int index = platform_audio_wait();
        if (index < 0) return;  // platform_audio_wake_end: the output is closing
        if ((index == 0 || index == 1) && g_sound.buffer) sound_fill_half(index);
    }
}
#endif

}  // namespace

SoundGeometry sound_geometry(int32_t buffer_key) {
    SoundGeometry g;
    // The key holds a 32-bit number written without sign; a value above 2^31 - 1 reads negative.
    g.buffer_bytes = buffer_key == -1 ? k_default_buffer_bytes
                                      : uint64_t{k_bytes_per_frame} * static_cast<uint32_t>(buffer_key);
    const uint64_t min_bytes = uint64_t{k_bytes_per_frame} * SOUND_MIN_BUFFER_FRAMES;
    if (g.buffer_bytes != 0 && g.buffer_bytes < min_bytes) {
        g.buffer_bytes = min_bytes;
        g.raised = true;
    }
    g.fits = g.buffer_bytes <= UINT32_MAX;
    if (g.fits) {
        g.half_bytes = static_cast<uint32_t>(g.buffer_bytes / 2);
        g.refill_frames = g.half_bytes / k_bytes_per_frame;
    }
    return g;
}

SoundRange sound_refill_range(int index, uint32_t half_bytes, uint32_t buffer_bytes) {
    const uint32_t offsets[2] = {0, half_bytes};
    uint32_t from = offsets[index == 0 ? 1 : 0];  // the position before this one, cyclically
    int64_t length = int64_t{offsets[index]} - from;
    if (length < 0) length += buffer_bytes;
    return {from, static_cast<uint32_t>(length)};
}

bool sound_is_running() { return g_sound.running; }

void sound_open(Player* player) {
    if (g_sound_muted || g_sound.device) return;
    g_sound.player = player;

    // The device opens with its buffer's size; each step below reports its own outcome.
    SoundGeometry geometry = sound_geometry(config_get(CONFIG_BUFFER));
    const uint32_t bytes = geometry.fits ? static_cast<uint32_t>(geometry.buffer_bytes) : 0;
    if (platform_audio_create(bytes) != 0) return sound_fail("DSound: DirectSoundCreate error");
    g_sound.device = true;
    if (platform_audio_set_cooperative_level() != 0) return sound_fail("DSound: SetCooperativeLevel error");
    if (platform_audio_create_primary() != 0) return sound_fail("DSound: CreateSoundBuffer error");

    if (geometry.raised) log_line_int("SOUND: buffer too small, frames used: ", SOUND_MIN_BUFFER_FRAMES);
    if (!geometry.fits || platform_audio_create_buffer(bytes) != 0)
        return sound_fail("DSound: Create secondary buffer error");
    g_sound.buffer = true;
    g_buffer_bytes = static_cast<uint32_t>(geometry.buffer_bytes);
    g_sound.half_bytes = geometry.half_bytes;

    for (int i = 0; i < 2; ++i)
        if (platform_audio_create_event(i) != 0) return sound_fail("DSound: Create event error");

    if (platform_audio_query_notify() != 0) return sound_fail("DSound: QueryInterface error");
    if (platform_audio_set_notifications(0, geometry.half_bytes) != 0)
        return sound_fail("DSound: SetNotificationPositions error");

    platform_audio_play();  // nothing written yet: the buffer starts silent

#if TARVIK_NO_THREADS
    g_sound.running = true;
#else
    if (!platform_audio_thread_start(sound_thread, &g_sound_control)) {
        // No render thread: nobody will take the notifications, so the device must not wait
        // for refills, and a pause has nothing to wait for.
        platform_audio_wake_end();
        return;
    }
    g_sound.thread = true;
    g_sound.running = true;
#endif
}

void sound_refill_pending() {
#if TARVIK_NO_THREADS
    if (!g_sound.running) return;
    for (int index; (index = platform_audio_poll()) >= 0;) sound_fill_half(index);
#endif
}

void sound_resume() {
    if (!g_sound.running) return;
    g_sound_control.pause_request.store(0);
}

void sound_hold(bool hold) {
    if (hold) {
        g_sound_control.pause_ack.store(0);
        g_sound_control.pause_request.store(1);
    } else {
        g_sound_control.pause_request.store(0);
    }
}

bool sound_hold_ack() { return !g_sound.running || g_sound_control.pause_ack.load() != 0; }

void sound_set_volume(int32_t percent) { g_sound_control.volume.store(std::clamp(percent, 0, 100)); }

void sound_pause() {
    if (!g_sound.running) return;
    SoundControl& control = g_sound_control;
    control.pause_ack.store(0);
    control.pause_request.store(1);
#if TARVIK_NO_THREADS
    // Refills run on this thread only, so none mixes while the request stands.
    return;
#endif
    platform_audio_refill_now();

    using Clock = std::chrono::steady_clock;
    const auto halves = std::chrono::microseconds(uint64_t{g_sound.half_bytes} * 2 * 1000000 / k_bytes_per_second);
    const auto patience = std::max<Clock::duration>(halves, k_pause_patience_min);
    uint32_t blocks_seen = control.blocks.load();
    auto deadline = Clock::now() + patience;
    while (control.pause_ack.load() == 0) {
        // The count saturates instead of wrapping, so it passes 65000 once in a run.
        if (g_pause_spins != UINT32_MAX) ++g_pause_spins;
        if (g_pause_spins == k_pause_log_spins) log_line("temp function is working");
        uint32_t blocks = control.blocks.load();
        auto now = Clock::now();
        if (blocks != blocks_seen) {
            blocks_seen = blocks;
            deadline = now + patience;
        } else if (now >= deadline) {
            break;  // the device stopped delivering notifications: give up, shutdown goes on
        }
    }
}

void sound_close() {
    sound_pause();
#if !TARVIK_NO_THREADS
    if (g_sound.thread) {
        platform_audio_wake_end();
        platform_audio_thread_join();
    }
#endif
    // The device goes with the buffer; a device whose buffer failed is left to the platform's
    // shutdown.
    if (g_sound.buffer) platform_audio_release();
    g_sound = SoundOutput{};
}

void sound_fill_half(int index) {
    SoundRange range = sound_refill_range(index, g_sound.half_bytes, g_buffer_bytes);
    uint32_t locked = 0;
    uint8_t* bytes = platform_audio_lock(range.offset, range.bytes, &locked);
    if (!bytes) return;
    // The last two bytes of a half that is not a whole number of frames keep their contents.
    sound_render_block(&g_sound_control, g_sound.player, reinterpret_cast<int16_t*>(bytes),
                       locked / k_bytes_per_frame);
    platform_audio_unlock(range.offset, locked);
}

void sound_render_block(SoundControl* control, Player* player, int16_t* out, uint32_t frames) {
    std::memset(out, 0, size_t{frames} * k_bytes_per_frame);
    if (control->pause_request.load() != 0) {
        control->pause_ack.store(1);
        control->blocks.fetch_add(1);
        return;
    }
    // The mixer itself splits a request longer than its 65535-frame block.
    if (frames > 0 && player != nullptr) mixer_render(player, out, frames);
    const int32_t volume = control->volume.load(std::memory_order_relaxed);
    if (volume != 100)
        for (uint32_t i = 0; i < frames * 2; ++i) out[i] = static_cast<int16_t>(out[i] * volume / 100);
    control->blocks.fetch_add(1);
}

// sound.h -- the audio output: a looping buffer of two halves fed by a render thread that calls
// mixer_render on the player given to sound_open for the half just played, and the pause
// handshake used at shutdown.
//
// Threads: sound_open, sound_resume, sound_pause and sound_close run on the main thread; the
// render thread runs sound_fill_half and sound_render_block. They share only SoundControl and the
// shared fields of the player being rendered (player.h).
// A build without threads (TARVIK_NO_THREADS set to 1: the browser) has no render thread: the
// code that moves the device's play position calls sound_refill_pending after each move.
#pragma once

#include <atomic>
#include <cstdint>

struct Player;

// The handshake between the main thread and the render thread.
struct SoundControl {
    std::atomic<int32_t> pause_request{0};  // written by the main thread only
    std::atomic<int32_t> pause_ack{0};      // cleared by the main thread, set by the render thread
    std::atomic<uint32_t> blocks{0};        // blocks rendered so far: lets a pause see progress
    std::atomic<int32_t> volume{100};       // the listener's volume in percent over the mix
};

extern SoundControl g_sound_control;
extern bool g_sound_muted;  // set by `tinvale --mute`: sound_open opens no device

extern uint32_t g_buffer_bytes;  // B, the looping buffer's length; 0 until a buffer exists
extern uint32_t g_pause_spins;   // waiting passes of sound_pause since program start

// The buffer's layout for a value of the `buffer` key (-1 when absent): B is 4 x `buffer` bytes
// or 65536, H is B / 2, and a refill renders H / 4 frames. `fits` is false when B does not fit
// in 32 bits (a wrapped or enormous value); such a buffer, like an empty one (`buffer 0`), cannot
// be created. A buffer of 1 to SOUND_MIN_BUFFER_FRAMES - 1 frames is raised to that size
// (`raised`; sound_open logs it): a smaller half would not fill the overlay's scope, and below
// two frames a half holds no whole frame at all and the album would play silence.
constexpr uint32_t SOUND_MIN_BUFFER_FRAMES = 4096;
struct SoundGeometry {
    uint64_t buffer_bytes = 0;
    uint32_t half_bytes = 0;
    uint32_t refill_frames = 0;
    bool fits = false;
    bool raised = false;
};
SoundGeometry sound_geometry(int32_t buffer_key);

// The byte range that the refill for notification `index` (0 or 1) rewrites: the range from the
// previous notification offset to this one, i.e. [H, B) for 0 and [0, H) for 1.
struct SoundRange {
    uint32_t offset = 0;
    uint32_t bytes = 0;
};
SoundRange sound_refill_range(int index, uint32_t half_bytes, uint32_t buffer_bytes);

// Opens the output that renders `player` (its shared fields are the only ones the main thread may
// touch while it plays; a null player leaves the output silent).
void sound_open(Player* player);
void sound_resume();
void sound_pause();
// The listener's pause: true asks the render thread for silence from its next block on (the
// player is not advanced), without waiting; false lets it play on. sound_paused_ack tells that a
// block was rendered silent since the request (or that no render thread runs): the player is
// then the main thread's until the hold ends.
void sound_hold(bool hold);
bool sound_hold_ack();
// The listener's volume in percent (0..100) applied to every block after the mixer; 100 leaves
// the samples as the mixer made them.
void sound_set_volume(int32_t percent);
void sound_close();
bool sound_is_running();
void sound_fill_half(int index);
// Without threads: makes the refill of every notification the play position has passed since the
// last call (platform_audio_poll). Does nothing in a build with a render thread.
void sound_refill_pending();
void sound_render_block(SoundControl* control, Player* player, int16_t* out, uint32_t frames);

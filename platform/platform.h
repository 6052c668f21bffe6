// platform.h -- the only OS-facing interface of the engine: window messages, presenting the
// framebuffer, the millisecond clock, sleeping, files, message boxes and the sound device.
// platform.cpp chooses a backend, catches the signals that end the run and keeps the one message
// queue with the album's input rules; each backend (platform/headless, platform/sdl,
// platform/win32, platform/web) fills a PlatformBackend record from its own folder. The sound
// device a backend brings plugs into the portable looping buffer (platform_audio.cpp). Portable
// code uses the sections before "Backends" only and never sees an OS header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- Window messages -------------------------------------------------------------------------
// The window procedure (engine/window.cpp) receives messages with the meanings and codes of the
// classic desktop window procedure, so that its key table and event rules apply unchanged.
enum : uint32_t {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_PAINT = 0x000F,
    WM_QUIT = 0x0012,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_SYSKEYDOWN = 0x0104,  // a key pressed while Alt is held (Alt itself included): no event
    WM_SYSKEYUP = 0x0105,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,
    WM_APPCOMMAND = 0x0319,  // a media or volume key: the command in bits 16..27 of `lparam`
};

// The app commands of WM_APPCOMMAND that the album answers.
enum : uint32_t {
    APPCOMMAND_VOLUME_DOWN = 9,
    APPCOMMAND_VOLUME_UP = 10,
    APPCOMMAND_MEDIA_NEXTTRACK = 11,
    APPCOMMAND_MEDIA_PREVIOUSTRACK = 12,
    APPCOMMAND_MEDIA_STOP = 13,
    APPCOMMAND_MEDIA_PLAY_PAUSE = 14,
    APPCOMMAND_MEDIA_PLAY = 46,
    APPCOMMAND_MEDIA_PAUSE = 47,
};
inline uint32_t appcommand_of(uint32_t lparam) { return (lparam >> 16) & 0x0FFFu; }

// Button and modifier flags carried in `wparam` of mouse messages.
enum : uint32_t { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10 };

// One message. Key messages: `wparam` is the virtual-key code. Button and move messages:
// `wparam` holds the MK_ flags, `lparam` the client position (column in the low 16 bits, row in
// the high 16 bits, each as a 16-bit two's-complement value). Wheel: the high 16 bits of
// `wparam` are the signed delta (+120 per notch away from the user), the low 16 bits the MK_
// flags; `lparam` is the pointer position in screen coordinates (platform_screen_to_client).
struct WindowMessage {
    uint32_t message = 0;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
};

inline uint32_t make_lparam(int32_t x, int32_t y) {
    return (static_cast<uint32_t>(x) & 0xFFFFu) | ((static_cast<uint32_t>(y) & 0xFFFFu) << 16);
}

// The engine's window procedure.
using PlatformWindowProc = int32_t (*)(const WindowMessage& msg);

// ---- Start-up options ------------------------------------------------------------------------
struct PlatformShot {
    uint32_t ms = 0;   // virtual time of the shot
    std::string path;  // PNG file to write
};

struct PlatformOptions {
    bool headless = false;
    int scale = 0;            // integer window scale (window backends); 0: chosen by the screen
    bool fullscreen = false;  // start fullscreen (window backends)
    // Headless only:
    uint32_t seconds_ms = 0;  // quit as if the window were closed at this virtual time; 0 = never
    std::string script_path;  // scripted input, empty = none
    std::vector<PlatformShot> shots;
    std::string wav_path;     // record what the audio device plays, empty = none
};

// The window scale when none was asked for: the largest whole number that keeps a window of
// `height` pixels within two thirds of a screen `screen_height` pixels high; at least 1.
int platform_default_scale(int height, int screen_height);

struct PlatformBackend;
// Hands over the backend of a real window before platform_init (the album program: the SDL
// module on Linux, the win32 backend on Windows). Without one, platform_init takes the first
// window backend built into the platform library (the browser's), if any; headless is always
// built in.
void platform_use_backend(const PlatformBackend* backend);

// Chooses and starts a backend. Returns 0 on success, 1 when no display is available for the
// window backend (or there is none) (the caller reports it and suggests --headless), 2 when the
// script cannot be read or is malformed, 3 when the WAV file cannot be created (the message has
// been printed to stderr). From then on SIGTERM, SIGINT and SIGHUP reach the program as a closed
// window (WM_DESTROY from the message pump); a second one of the same kind ends the process at
// once.
// SIGPIPE is ignored: a write to a pipe without a reader fails with EPIPE instead.
int platform_init(const PlatformOptions& options);
// Ends the backend: headless, the screenshots still due and the WAV are written. False when one
// of them could not be written (reported on stderr with the file and the reason). The signals
// stay caught until every output is in place.
bool platform_shutdown();
// The number of the signal that ended the run, 0 when none came.
int platform_quit_signal();
// For a program without a backend (tarvik): SIGTERM, SIGINT and SIGHUP are caught (it polls
// platform_quit_signal) and SIGPIPE ignored, until platform_end_signals_release.
void platform_end_signals_catch();
void platform_end_signals_release();

// ---- Window ----------------------------------------------------------------------------------
// Creates and shows the one window with a client area of width x height framebuffer pixels,
// a title and a close box only. Showing it calls `proc` with the create, size and paint
// messages, as a desktop window does; on Windows the system calls `proc` with every message.
bool platform_window_create(const char* title, int width, int height, PlatformWindowProc proc);
// True when a message is waiting that this pump may take (does not remove it): a pump, the
// messages taken between two platform_sleep calls, takes at most one key, button, wheel or drag
// message (the others it takes freely), and moves in a row with the same flags come as one.
// Headless hands out everything due at once.
bool platform_peek_message();
// Takes the next waiting message. Returns 0 when it is WM_QUIT, 1 otherwise. Where the system
// dispatches messages to the window procedure itself (Windows), this has already happened and
// *out is WM_NULL (0), which the window procedure ignores.
int platform_get_message(WindowMessage* out);
// Posts WM_QUIT, which platform_get_message delivers after the messages already waiting.
void platform_post_quit();
// Converts a screen position to client (framebuffer) coordinates in place.
void platform_screen_to_client(int32_t* x, int32_t* y);
// Copies the framebuffer (width x height pixels, top row first, bytes blue, green, red, x) to
// the window. `bitmap_header` is the 40-byte device-independent bitmap header that describes the
// pixels (32 bits, negative height for top-down rows); the Windows copy uses it as it stands.
void platform_present(const uint32_t* pixels, int width, int height, const void* bitmap_header = nullptr);
// The same when only the pixels of the rectangle x, y, w, h (clipped to the framebuffer) may
// differ from the framebuffer last presented: the window may update only that part (the
// Windows window copies the whole framebuffer, as on every pass).
void platform_present_rect(const uint32_t* pixels, int width, int height, int x, int y, int w, int h,
                           const void* bitmap_header = nullptr);
// True when the display is ready for a new picture: the SDL window answers once per display
// refresh, so that the main loop can pump input every millisecond and present only at the
// display's rate; the Windows window (which copies without waiting for the display) and the
// headless backend answer true on every call.
bool platform_frame_due();
// The framebuffer last given to platform_present is about to be released: a backend that still
// needs its pixels (headless shots due at shutdown) keeps a copy now.
void platform_present_release(const uint32_t* pixels);

// ---- Time, files, messages -------------------------------------------------------------------
uint32_t platform_ticks();           // milliseconds, monotonic, wrapping at 2^32
void platform_sleep(uint32_t ms);    // headless: advances the virtual clock by exactly ms
bool platform_delete_file(const char* path);  // true when deleted; a missing file is false
// Renames `from` to `to`, replacing a file of that name (as rename does on Linux; Windows would
// refuse). True on success.
bool platform_replace_file(const char* from, const char* to);
void platform_message_box(const char* title, const char* text);  // headless: to stderr
// The window's title, after the window exists (headless: ignored).
void platform_window_set_title(const char* title);

// ---- Media session ---------------------------------------------------------------------------
// What the listener asks of the player beyond the album's own keys: media keys, the desktop's
// media controls (MPRIS on Linux), a page's buttons. The backends and the window procedure push
// commands; the album takes them once per pass of its main loop.
enum PlatformMediaCommand : int {
    MEDIA_PLAY_PAUSE = 1,
    MEDIA_PLAY,
    MEDIA_PAUSE,
    MEDIA_STOP,
    MEDIA_NEXT,
    MEDIA_PREVIOUS,
    MEDIA_VOLUME_UP,
    MEDIA_VOLUME_DOWN,
    MEDIA_SET_VOLUME,  // `value`: the volume in percent, 0..100
};
struct PlatformMedia {
    int command = 0;
    int value = 0;
};
void platform_media_push(int command, int value = 0);
// Takes the oldest command waiting; false when there is none.
bool platform_media_take(PlatformMedia* out);
// The app command of a WM_APPCOMMAND as a media command; 0 for one the album does not answer.
int platform_media_of_appcommand(uint32_t appcommand);

// What the player is doing, for the desktop's media controls (the window title is set apart).
enum PlatformPlayback : int { PLAYBACK_STOPPED = 0, PLAYBACK_PLAYING = 1, PLAYBACK_PAUSED = 2 };
struct PlatformMediaState {
    int playback = PLAYBACK_STOPPED;
    int volume = 100;          // percent
    int track = -1;            // the playlist entry playing, -1 before the first
    std::string title;         // the song's title
    std::string album;         // the album's title
    std::string art_url;       // file:// URL of the album's picture, empty when none
    int64_t length_us = 0;     // the song's length, 0 when unknown
};
// Hands the state to the backend's media session (MPRIS on Linux); a backend without one ignores
// it. Call on a change only.
void platform_media_update(const PlatformMediaState& state);

// ---- Audio device ----------------------------------------------------------------------------
// True when a sound device that cannot be opened is reported in the "Korrel Error" message box
// (the Windows window); false where the album says so in plain words and plays on.
bool platform_audio_failure_box();

// A looping byte buffer of 16-bit stereo frames at 44100 Hz, with two notification offsets.
// Each open step mirrors one step of the audio output's start-up and returns 0 on success.

// The output device, for a looping buffer of `bytes` bytes (0 when the size does not fit, which
// then fails at platform_audio_create_buffer). The device opens at once; the steps below report
// its outcome one by one, so that each failure shows at its own step.
int platform_audio_create(uint32_t bytes);
// Steps that only some devices have (the others succeed at once): priority on the device for the
// owner window, the primary buffer set to the output format, and the notification interface of
// the looping buffer (after the events exist).
int platform_audio_set_cooperative_level();
int platform_audio_create_primary();
int platform_audio_query_notify();
int platform_audio_create_buffer(uint32_t bytes);   // the looping buffer, silent; 0 bytes fails
int platform_audio_create_event(int index);         // notification signal 0 or 1
int platform_audio_set_notifications(uint32_t offset0, uint32_t offset1);
void platform_audio_play();                         // starts looping from offset 0
// Render thread: sleeps until the play position passes a notification offset and returns its
// index (0 or 1); returns -1 once platform_audio_wake_end was called.
int platform_audio_wait();
// Gives write access to bytes [offset, offset + bytes) of the buffer, clipped to the buffer;
// *locked receives the byte count granted. Null when the buffer does not exist.
uint8_t* platform_audio_lock(uint32_t offset, uint32_t bytes, uint32_t* locked);
void platform_audio_unlock(uint32_t offset, uint32_t locked);
// Main thread, right after it asked the render thread for silence: a device whose position only
// moves with the main thread's clock (headless) has the render thread refill the half it last
// refilled once more, now, and waits for it; a real device does nothing.
void platform_audio_refill_now();
// Starts the render thread (a standard thread) with body(param); false when it cannot be created.
bool platform_audio_thread_start(void (*body)(void*), void* param);
// Waits until the render thread has ended (after platform_audio_wake_end).
void platform_audio_thread_join();
// Builds without threads (the browser): the waiting notification (0 or 1) that no refill has
// answered yet, taken off the list; -1 when there is none. Never blocks.
int platform_audio_poll();
// Makes the render thread's platform_audio_wait return -1 so that it can end.
void platform_audio_wake_end();
// Releases the device and its buffer.
void platform_audio_release();

// Builds without threads (the browser): the function that refills the halves whose
// notifications the play position passed (platform_audio_poll), run by the device right after
// each move of the position.
void platform_audio_set_refill(void (*refill)());

// ---- Backends --------------------------------------------------------------------------------
// What a backend fills in. platform.cpp dispatches to it and keeps what every backend shares:
// the signals, the message queue and its input rules, the messages of a new window.

// The steps of a sound device's start-up, as PlatformAudioDevice::open reports its failure.
enum PlatformAudioStep : int {
    AUDIO_STEP_DEVICE = 1,     // the device itself
    AUDIO_STEP_PRIORITY = 2,   // priority for the owner window
    AUDIO_STEP_PRIMARY = 3,    // the primary buffer in the output format
    AUDIO_STEP_BUFFER = 4,     // the device's own looping buffer
    AUDIO_STEP_NOTIFY = 5,     // its notification interface
};

// A sound device under the portable looping buffer (platform_audio.cpp), which keeps the buffer,
// its two notifications, lock and unlock and the render thread's wait. Six operations:
//
// - A device that asks for blocks (SDL's callback, the browser's audio callback) passes the bytes
//   it copies out with audio_loop_pass; a device with a clock (headless) passes the bytes its
//   clock says were played (and sets lock_step). Both leave `position` and `copy` null.
// - A device that plays its own copy of the buffer (DirectSound) answers `position`, from which
//   the render thread's wait signals the notifications passed, and takes every refill by `copy`.
struct PlatformAudioDevice {
    // Opens the output for a looping buffer of `bytes` bytes of 16-bit stereo at 44100 Hz.
    // Returns 0, or the PlatformAudioStep that failed (`error` says why).
    int (*open)(uint32_t bytes) = nullptr;
    // The buffer plays from offset 0 now; a device may call audio_loop_pass from here on.
    void (*start)() = nullptr;
    // Stops and closes the device; no audio_loop_pass runs any more once it returns.
    void (*close)() = nullptr;
    // The play position in the device's own buffer, in bytes (any thread).
    uint32_t (*position)() = nullptr;
    // Bytes [offset, offset + count) of the looping buffer, just refilled, into the device's own.
    void (*copy)(uint32_t offset, const uint8_t* bytes, uint32_t count) = nullptr;
    // What the last failure of `open` was, for stderr; null when nothing is known.
    const char* (*error)() = nullptr;
    // The position moves only with the main thread's clock: every notification passed waits
    // until its refill is done, and platform_audio_refill_now has a refill made at once.
    bool lock_step = false;
};

// Emulated looping buffer, the device's side: moves the play position over `bytes` bytes, hands
// each stretch passed over to `take` (a device copies it out, the headless one records it) and
// signals the render thread at every notification offset reached. Returns the bytes passed: 0
// when the buffer is not playing. A lock-step device also waits here for the refills in
// progress, before it moves and after each notification, also when `bytes` is 0. A build without
// threads runs the refill function (platform_audio_set_refill) once it has moved.
using AudioLoopTake = void (*)(const uint8_t* bytes, uint32_t count, void* context);
uint64_t audio_loop_pass(uint64_t bytes, AudioLoopTake take, void* context);

// The portable looping buffer behind the platform_audio_ operations. audio_loop_open opens
// `device` for a buffer of `bytes` bytes and binds the buffer to it; it returns 0 or the step
// that failed, which the later steps report.
int audio_loop_open(const PlatformAudioDevice& device, uint32_t bytes);
int audio_loop_create_buffer(uint32_t bytes);
int audio_loop_create_event(int index);
int audio_loop_set_notifications(uint32_t offset0, uint32_t offset1);
void audio_loop_play();
int audio_loop_wait();
int audio_loop_poll();
uint8_t* audio_loop_lock(uint32_t offset, uint32_t bytes, uint32_t* locked);
void audio_loop_unlock(uint32_t offset, uint32_t locked);
void audio_loop_refill_now();
void audio_loop_wake_end();
void audio_loop_release();

// The sound device behind the platform_audio_ operations (set by platform_init from the running
// backend; null: none, platform_audio_create fails).
void platform_audio_use(const PlatformAudioDevice* device);

// Messages from a backend to the queue.
// Queues a message for the window procedure. Moves in a row with the same flags are one: the
// queue keeps the last position (unless the backend delivers everything due at once).
void platform_queue_push(uint32_t message, uint32_t wparam, uint32_t lparam);

// One backend. Null operations have the stated defaults.
struct PlatformBackend {
    const char* name = nullptr;
    // 0 on success; 1 no display; 2 a bad script; 3 the WAV cannot be created.
    int (*init)(const PlatformOptions& options) = nullptr;
    // False when an output could not be written. Null: nothing to end.
    bool (*shutdown)() = nullptr;
    // Creates and shows the window. Unless the system sends them (system_dispatch), the platform
    // then delivers the create, size and paint messages.
    bool (*window_create)(const char* title, int width, int height, PlatformWindowProc proc) = nullptr;
    // Moves the messages the system has waiting into the queue (platform_queue_push); called
    // when the queue is empty. Null: only what the backend pushes itself.
    void (*poll)() = nullptr;
    // Where the system calls the window procedure itself (Windows): `peek` reports the next
    // waiting message without removing it (false: none), `take` removes it and has the system
    // dispatch it, giving it in *out (returns false for WM_QUIT).
    bool (*system_peek)(WindowMessage* out) = nullptr;
    bool (*system_take)(WindowMessage* out) = nullptr;
    // Screen to framebuffer position, in place. Null: the same.
    void (*screen_to_client)(int32_t* x, int32_t* y) = nullptr;
    // Shows the framebuffer; only the rectangle x, y, w, h may differ from the one last shown
    // when `whole` is false.
    void (*present)(const uint32_t* pixels, int width, int height, bool whole, int x, int y, int w, int h,
                    const void* bitmap_header) = nullptr;
    // The framebuffer last presented is about to be released. Null: nothing kept.
    void (*present_release)(const uint32_t* pixels) = nullptr;
    // True when the display wants a new picture. Null: always.
    bool (*frame_due)() = nullptr;
    uint32_t (*ticks)() = nullptr;          // null: the process's monotonic clock
    void (*sleep)(uint32_t ms) = nullptr;   // null: the thread sleeps
    // Null: the message goes to stderr as "TITLE: TEXT".
    void (*message_box)(const char* title, const char* text) = nullptr;
    const PlatformAudioDevice* audio = nullptr;  // null: no sound device
    // A sound device that cannot be opened is reported in the message box (platform_audio_failure_box).
    bool audio_failure_box = false;
    // Sets the window's title. Null: no title to set.
    void (*set_title)(const char* title) = nullptr;
    // The media session's state (platform_media_update). Null: no media session.
    void (*media_update)(const PlatformMediaState& state) = nullptr;
    // The queue hands out everything due at once: no limit of one input message per pump, no
    // merged moves (headless: every scripted message reaches the window procedure).
    bool deliver_all_due = false;
};

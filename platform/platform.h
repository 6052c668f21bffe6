// platform.h -- the only OS-facing interface of the engine: window messages, presenting the
// framebuffer, the millisecond clock, sleeping, files, message boxes and the audio device.
// Three backends implement it: platform/headless (virtual clock, scripted input, screenshots,
// WAV capture), built in everywhere, and a real window with its sound device that the album
// program hands over: platform/sdl on Linux, platform/win32 on Windows (the system's own window
// messages and DirectSound). Which one runs is chosen once by platform_init; portable code never
// sees an OS header. The last section is the seam a backend's sound device plugs into; portable
// code uses only the sections above it.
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
};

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
    int scale = 1;            // integer window scale (window backends)
    bool fullscreen = false;  // start fullscreen (window backends)
    // Headless only:
    uint32_t seconds_ms = 0;  // quit as if the window were closed at this virtual time; 0 = never
    std::string script_path;  // scripted input, empty = none
    std::vector<PlatformShot> shots;
    std::string wav_path;     // record what the audio device plays, empty = none
};

// The real window's backend: its operations behind the platform calls of the same names. The
// album program hands its backend over before platform_init; a program that opens no window
// (tarvik) links none, and so no window or sound library.
struct PlatformWindowBackend {
    int (*init)(const PlatformOptions& options);
    void (*shutdown)();
    bool (*window_create)(const char* title, int width, int height, PlatformWindowProc proc);
    bool (*peek_message)();
    int (*get_message)(WindowMessage* out);
    void (*post_quit)();
    void (*screen_to_client)(int32_t* x, int32_t* y);
    void (*present)(const uint32_t* pixels, int width, int height, const void* bitmap_header);
    bool (*frame_due)();
    uint32_t (*ticks)();
    void (*sleep)(uint32_t ms);
    void (*message_box)(const char* title, const char* text);
    void (*present_rect)(const uint32_t* pixels, int width, int height, int x, int y, int w, int h,
                         const void* bitmap_header);
    // The system calls the window procedure with every message (Windows): window_create's
    // messages come from the system, and get_message dispatches and hands out WM_NULL. Otherwise
    // the platform delivers the new window's messages and get_message hands each one out.
    bool system_dispatch;
};
void platform_use_window(const PlatformWindowBackend* backend);

// Chooses and starts a backend. Returns 0 on success, 1 when no display is available for the
// window backend (or the program handed none over) (the caller reports it and suggests --headless), 2 when the script cannot be read
// or is malformed, 3 when the WAV file cannot be created (the message has been printed to
// stderr). From then on SIGTERM, SIGINT and SIGHUP reach the program as a closed window
// (WM_DESTROY from the message pump); a second one of the same kind ends the process at once.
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
// True when a message is waiting (does not remove it).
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

// ---- Audio device ----------------------------------------------------------------------------
// A looping byte buffer of 16-bit stereo frames at 44100 Hz, with two notification offsets.
// Each open step mirrors one step of the audio output's start-up and returns 0 on success.
int platform_audio_create();                        // the output device
// The device's start-up steps that only a native device has (an emulated one succeeds at once):
// priority on the device for the owner window, the primary buffer set to the output format, and
// the notification interface of the looping buffer (after the events exist).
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
// Starts the render thread with body(param); false when it cannot be created. A native device
// starts it with the system's own thread service, an emulated one as a standard thread.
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

// ---- Backend seam: the sound device ----------------------------------------------------------
// The platform_audio_ operations above (audio_device.cpp) run on the device that the running
// backend handed over with platform_audio_use (from its init). A device comes in one of two
// shapes:
//
// - Emulated looping buffer (platform/sdl, platform/headless, platform/web): platform_audio.cpp
//   keeps the looping buffer, its two notifications, lock/unlock and the render thread's wait
//   (without threads: platform_audio_poll). The backend fills in `open`, `start` and `close`
//   only, and moves the play position by calling audio_loop_pass: a device that asks for blocks
//   (SDL's callback, the browser's audio callback) passes the bytes it copies out; a device with
//   a clock (headless) passes the bytes its clock says were played.
// - Native looping buffer (a device that has its own looping buffer with position
//   notifications): the backend sets `native` and implements every operation there; the
//   portable looping buffer is not used. platform_audio_refill_now does nothing for it, as its
//   position moves by itself.

// The operations of a native looping buffer, with the meanings of the platform_audio_
// operations of the same names.
struct PlatformAudioNative {
    int (*create)() = nullptr;
    int (*create_buffer)(uint32_t bytes) = nullptr;
    int (*create_event)(int index) = nullptr;
    int (*set_notifications)(uint32_t offset0, uint32_t offset1) = nullptr;
    void (*play)() = nullptr;
    int (*wait)() = nullptr;
    uint8_t* (*lock)(uint32_t offset, uint32_t bytes, uint32_t* locked) = nullptr;
    void (*unlock)(uint32_t offset, uint32_t locked) = nullptr;
    void (*wake_end)() = nullptr;
    void (*release)() = nullptr;
    // Optional (null: as for an emulated device).
    int (*set_cooperative_level)() = nullptr;
    int (*create_primary)() = nullptr;
    int (*query_notify)() = nullptr;
    bool (*thread_start)(void (*body)(void*), void* param) = nullptr;
    void (*thread_join)() = nullptr;
};

struct PlatformAudioDevice {
    // Emulated looping buffer. open: opens the output device, 0 on success (called by
    // platform_audio_create). start: the buffer plays from offset 0 now; the device may call
    // audio_loop_pass from here on (called by platform_audio_play). close: stops and closes
    // the device; no audio_loop_pass runs any more once it returns (called by
    // platform_audio_release).
    int (*open)() = nullptr;
    void (*start)() = nullptr;
    void (*close)() = nullptr;
    // The position moves only with the main thread's clock: every notification passed waits
    // until its refill is done, and platform_audio_refill_now has a refill made at once.
    bool lock_step = false;
    // Set for a native looping buffer; the fields above are then unused.
    const PlatformAudioNative* native = nullptr;
};

// Called by a backend's init: the device behind the platform_audio_ operations (null: none,
// platform_audio_create fails).
void platform_audio_use(const PlatformAudioDevice* device);

// Emulated looping buffer, the device's side: moves the play position over `bytes` bytes, hands
// each stretch passed over to `take` (a device copies it out, the headless one records it) and
// signals the render thread at every notification offset reached. Returns the bytes passed: 0
// when the buffer is not playing. A lock-step device also waits here for the refills in
// progress, before it moves and after each notification, also when `bytes` is 0.
using AudioLoopTake = void (*)(const uint8_t* bytes, uint32_t count, void* context);
uint64_t audio_loop_pass(uint64_t bytes, AudioLoopTake take, void* context);

// The portable looping buffer behind the platform_audio_ operations of an emulated device; the
// dispatch in platform.cpp calls these. audio_loop_open opens `device` and binds the buffer to it.
int audio_loop_open(const PlatformAudioDevice& device);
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

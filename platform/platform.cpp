// platform.cpp -- the platform interface's entry points: each hands the call to the backend
// chosen by platform_init, the headless one or the window backend the program handed over
// (SDL on Linux, win32 on Windows). File services and the signals that end the program are the
// same for both. The audio operations are handed out in audio_device.cpp.
#include "platform/platform.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/headless/headless.h"
#ifdef _WIN32
#include "platform/win32/win32_files.h"
#endif

namespace {

bool g_platform_headless = false;
bool g_platform_started = false;
const PlatformWindowBackend* g_platform_window = nullptr;

// The signal that asked the program to end (0 = none), stored by the handler on any thread; the
// message pump turns it into one WM_DESTROY, so the album ends as when its window is closed.
std::atomic<int> g_platform_signal{0};
bool g_platform_signal_delivered = false;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores into it");

void platform_on_signal(int number) { g_platform_signal.store(number); }

#ifdef _WIN32
// Windows knows SIGTERM and SIGINT (Ctrl+C in a console), and resets a handler to the default
// before it runs it: a second signal of the same kind ends the process at once.
constexpr int k_end_signals[] = {SIGTERM, SIGINT};

void platform_catch_signals() {
    for (int number : k_end_signals) signal(number, platform_on_signal);
}

void platform_release_signals() {
    for (int number : k_end_signals) signal(number, SIG_DFL);
}
#else
constexpr int k_end_signals[] = {SIGTERM, SIGINT, SIGHUP};

// SIGTERM, SIGINT and SIGHUP end the run in order. Each handler is used once (SA_RESETHAND): a
// second signal of the same kind ends the process at once.
void platform_catch_signals() {
    struct sigaction action = {};
    action.sa_handler = platform_on_signal;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : k_end_signals) sigaction(number, &action, nullptr);
    // A reader that goes away makes the write fail (EPIPE), reported with the output's name.
    signal(SIGPIPE, SIG_IGN);
}

void platform_release_signals() {
    for (int number : k_end_signals) signal(number, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
}
#endif

bool platform_signal_due() { return g_platform_signal.load() != 0 && !g_platform_signal_delivered; }

// The window backend once it runs, else null.
const PlatformWindowBackend* window_backend() {
    return g_platform_started && !g_platform_headless ? g_platform_window : nullptr;
}

}  // namespace

void platform_use_window(const PlatformWindowBackend* backend) { g_platform_window = backend; }

int platform_init(const PlatformOptions& options) {
    g_platform_headless = options.headless;
    int result;
    if (g_platform_headless)
        result = headless_init(options);
    else
        result = g_platform_window ? g_platform_window->init(options) : 1;  // no window to open
    g_platform_started = result == 0;
    // After the backend, so that these handlers replace any the window system installed.
    if (g_platform_started) platform_catch_signals();
    return result;
}

int platform_quit_signal() { return g_platform_signal.load(); }

bool platform_shutdown() {
    if (!g_platform_started) return true;
    g_platform_started = false;
    // The handlers stay until the screenshots and the WAV are in place: a signal now only sets
    // the status, it does not cut the outputs short.
    bool written = true;
    if (g_platform_headless)
        written = headless_shutdown();
    else
        g_platform_window->shutdown();
    platform_release_signals();
    return written;
}

void platform_end_signals_catch() { platform_catch_signals(); }

void platform_end_signals_release() { platform_release_signals(); }

bool platform_window_create(const char* title, int width, int height, PlatformWindowProc proc) {
    const PlatformWindowBackend* w = window_backend();
    if (w && w->system_dispatch) return w->window_create(title, width, height, proc);
    bool created = g_platform_headless ? headless_window_create(title, width, height)
                                       : w && w->window_create(title, width, height, proc);
    // No system sends these backends the messages of a new window: deliver them.
    for (uint32_t message : {WM_CREATE, WM_SIZE, WM_PAINT}) {
        WindowMessage m;
        m.message = message;
        if (proc) proc(m);
    }
    return created;
}

bool platform_peek_message() {
    if (platform_signal_due()) return true;
    if (g_platform_headless) return headless_peek_message();
    const PlatformWindowBackend* w = window_backend();
    return w && w->peek_message();
}

int platform_get_message(WindowMessage* out) {
    if (platform_signal_due()) {
        g_platform_signal_delivered = true;
        *out = WindowMessage{};
        out->message = WM_DESTROY;
        return 1;
    }
    if (g_platform_headless) return headless_get_message(out);
    if (const PlatformWindowBackend* w = window_backend()) return w->get_message(out);
    *out = WindowMessage{};
    return 1;
}

void platform_post_quit() {
    if (g_platform_headless)
        headless_post_quit();
    else if (const PlatformWindowBackend* w = window_backend())
        w->post_quit();
}

void platform_screen_to_client(int32_t* x, int32_t* y) {
    // Headless: the screen origin is the client origin.
    if (const PlatformWindowBackend* w = window_backend()) w->screen_to_client(x, y);
}

void platform_present(const uint32_t* pixels, int width, int height, const void* bitmap_header) {
    if (g_platform_headless)
        headless_present(pixels, width, height);
    else if (const PlatformWindowBackend* w = window_backend())
        w->present(pixels, width, height, bitmap_header);
}

void platform_present_rect(const uint32_t* pixels, int width, int height, int x, int y, int w, int h,
                           const void* bitmap_header) {
    if (g_platform_headless)
        headless_present(pixels, width, height);  // shots take the whole framebuffer
    else if (const PlatformWindowBackend* b = window_backend())
        b->present_rect(pixels, width, height, x, y, w, h, bitmap_header);
}

bool platform_frame_due() {
    if (const PlatformWindowBackend* w = window_backend()) return w->frame_due();
    return true;
}

void platform_present_release(const uint32_t* pixels) {
    if (g_platform_headless) headless_present_release(pixels);  // the window keeps its texture
}

// Without a running backend the process's own monotonic clock and sleep serve.
uint32_t platform_ticks() {
    if (g_platform_headless) return headless_ticks();
    if (const PlatformWindowBackend* w = window_backend()) return w->ticks();
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void platform_sleep(uint32_t ms) {
    if (g_platform_headless)
        headless_sleep(ms);
    else if (const PlatformWindowBackend* w = window_backend())
        w->sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool platform_delete_file(const char* path) {
#ifdef _WIN32
    return win32_delete_file(path);
#else
    return path && std::remove(path) == 0;
#endif
}

bool platform_replace_file(const char* from, const char* to) {
#ifdef _WIN32
    return win32_replace_file(from, to);
#else
    return std::rename(from, to) == 0;
#endif
}

void platform_message_box(const char* title, const char* text) {
    if (const PlatformWindowBackend* w = window_backend())
        w->message_box(title, text);
    else
        std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
}

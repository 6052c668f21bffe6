// platform.cpp -- the platform interface's entry points: the choice of backend, the signals that
// end the run, and the one message queue with the album's input rules, which every backend feeds.
// The audio operations are handed out in audio_device.cpp.
#include "platform/platform.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string_view>
#include <thread>

#include "platform/os.h"

// The backends built into the platform library, from the build's table of backends (generated).
using PlatformBackendGet = const PlatformBackend* (*)();
extern const PlatformBackendGet g_platform_builtin[];
extern const int g_platform_builtin_count;

namespace {

// The message queue. One pump (the messages taken between two platform_sleep calls) takes at
// most one input message: the engine's event slot keeps only the last event of a pump, and a
// pass of the main loop may take longer than a quick tap, so a key's down and up that wait
// together are handed out one pump apart and the album sees both.
struct PlatformQueue {
    std::deque<WindowMessage> messages;
    bool input_taken = false;  // this pump already took a message that writes the event slot
    bool all_due = false;      // the backend's choice: everything due at once (headless)
};

const PlatformBackend* g_platform_handed = nullptr;   // platform_use_backend
const PlatformBackend* g_platform_backend = nullptr;  // running, from platform_init to shutdown
PlatformQueue g_platform_queue;
std::deque<PlatformMedia> g_platform_media;  // media commands waiting for the album

// The signal that asked the program to end (0 = none), stored by the handler on any thread; the
// message pump turns it into one WM_DESTROY, so the album ends as when its window is closed.
std::atomic<int> g_platform_signal{0};
bool g_platform_signal_delivered = false;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores into it");

void platform_on_signal(int number) { g_platform_signal.store(number); }

bool platform_signal_due() { return g_platform_signal.load() != 0 && !g_platform_signal_delivered; }

// Messages that may write the event slot: keys, buttons, the wheel, moves with a button held.
bool queue_is_input(const WindowMessage& m) {
    if (m.message == WM_MOUSEMOVE) return (m.wparam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) != 0;
    return m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_MOUSEWHEEL ||
           (m.message >= WM_LBUTTONDOWN && m.message <= WM_MBUTTONUP);
}

// May the pump take this message now?
bool queue_may_take(const WindowMessage& m) {
    return g_platform_queue.all_due || !(g_platform_queue.input_taken && queue_is_input(m));
}

void queue_taken(const WindowMessage& m) {
    if (queue_is_input(m)) g_platform_queue.input_taken = true;
}

// The queue's messages, filled from the system when it is empty.
bool queue_fill() {
    if (g_platform_queue.messages.empty() && g_platform_backend && g_platform_backend->poll)
        g_platform_backend->poll();
    return !g_platform_queue.messages.empty();
}

const PlatformBackend* backend_choose(bool headless) {
    for (int i = 0; i < g_platform_builtin_count; ++i) {
        const PlatformBackend* b = g_platform_builtin[i]();
        bool is_headless = std::string_view(b->name) == "headless";
        if (headless == is_headless && (headless || !g_platform_handed)) return b;
    }
    return headless ? nullptr : g_platform_handed;
}

}  // namespace

void platform_use_backend(const PlatformBackend* backend) { g_platform_handed = backend; }

void platform_queue_push(uint32_t message, uint32_t wparam, uint32_t lparam) {
    std::deque<WindowMessage>& q = g_platform_queue.messages;
    // Of moves in a row with the same flags only the last can matter: the slot keeps the last.
    if (!g_platform_queue.all_due && message == WM_MOUSEMOVE && !q.empty() && q.back().message == WM_MOUSEMOVE &&
        q.back().wparam == wparam) {
        q.back().lparam = lparam;
        return;
    }
    WindowMessage m;
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    q.push_back(m);
}

int platform_init(const PlatformOptions& options) {
    const PlatformBackend* backend = backend_choose(options.headless);
    if (!backend) return 1;  // no window to open
    g_platform_queue = PlatformQueue{};
    g_platform_queue.all_due = backend->deliver_all_due;
    int result = backend->init ? backend->init(options) : 0;
    if (result != 0) return result;
    g_platform_backend = backend;
    platform_audio_use(backend->audio);
    // After the backend, so that these handlers replace any the window system installed.
    os_catch_signals(platform_on_signal);
    return 0;
}

int platform_quit_signal() { return g_platform_signal.load(); }

bool platform_shutdown() {
    const PlatformBackend* b = g_platform_backend;
    if (!b) return true;
    g_platform_backend = nullptr;
    // The handlers stay until the screenshots and the WAV are in place: a signal now only sets
    // the status, it does not cut the outputs short.
    bool ok = b->shutdown ? b->shutdown() : true;
    os_release_signals();
    g_platform_queue = PlatformQueue{};
    g_platform_media.clear();
    return ok;
}

void platform_end_signals_catch() { os_catch_signals(platform_on_signal); }

void platform_end_signals_release() { os_release_signals(); }

bool platform_window_create(const char* title, int width, int height, PlatformWindowProc proc) {
    const PlatformBackend* b = g_platform_backend;
    if (b && b->system_peek) return b->window_create(title, width, height, proc);
    bool created = b && (!b->window_create || b->window_create(title, width, height, proc));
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
    if (queue_fill()) return queue_may_take(g_platform_queue.messages.front());
    const PlatformBackend* b = g_platform_backend;
    WindowMessage m;
    return b && b->system_peek && b->system_peek(&m) && queue_may_take(m);
}

int platform_get_message(WindowMessage* out) {
    *out = WindowMessage{};
    if (platform_signal_due()) {
        g_platform_signal_delivered = true;
        out->message = WM_DESTROY;
        return 1;
    }
    if (queue_fill()) {
        *out = g_platform_queue.messages.front();
        g_platform_queue.messages.pop_front();
        queue_taken(*out);
        return out->message == WM_QUIT ? 0 : 1;
    }
    const PlatformBackend* b = g_platform_backend;
    if (b && b->system_take) {
        // The system has dispatched it already: the caller passes on WM_NULL.
        WindowMessage taken;
        if (!b->system_take(&taken)) return 0;  // WM_QUIT
        queue_taken(taken);
    }
    return 1;
}

void platform_post_quit() { platform_queue_push(WM_QUIT, 0, 0); }

void platform_screen_to_client(int32_t* x, int32_t* y) {
    const PlatformBackend* b = g_platform_backend;
    if (b && b->screen_to_client) b->screen_to_client(x, y);
}

void platform_present(const uint32_t* pixels, int width, int height, const void* bitmap_header) {
    const PlatformBackend* b = g_platform_backend;
    if (b && b->present) b->present(pixels, width, height, true, 0, 0, width, height, bitmap_header);
}

void platform_present_rect(const uint32_t* pixels, int width, int height, int x, int y, int w, int h,
                           const void* bitmap_header) {
    const PlatformBackend* b = g_platform_backend;
    if (b && b->present) b->present(pixels, width, height, false, x, y, w, h, bitmap_header);
}

bool platform_frame_due() {
    const PlatformBackend* b = g_platform_backend;
    return !b || !b->frame_due || b->frame_due();
}

void platform_present_release(const uint32_t* pixels) {
    const PlatformBackend* b = g_platform_backend;
    if (b && b->present_release) b->present_release(pixels);
}

// Without a running backend the process's own monotonic clock and sleep serve.
uint32_t platform_ticks() {
    const PlatformBackend* b = g_platform_backend;
    if (b && b->ticks) return b->ticks();
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The pump ends with this sleep: the next pump may take the next input message.
void platform_sleep(uint32_t ms) {
    g_platform_queue.input_taken = false;
    const PlatformBackend* b = g_platform_backend;
    if (b && b->sleep)
        b->sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void platform_message_box(const char* title, const char* text) {
    const PlatformBackend* b = g_platform_backend;
    if (b && b->message_box)
        b->message_box(title, text);
    else
        std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
}

void platform_window_set_title(const char* title) {
    const PlatformBackend* b = g_platform_backend;
    if (b && b->set_title && title) b->set_title(title);
}

void platform_media_push(int command, int value) {
    // A listener's commands are few; a flood from a misbehaving sender is cut.
    if (g_platform_media.size() >= 64) return;
    g_platform_media.push_back(PlatformMedia{command, value});
}

bool platform_media_take(PlatformMedia* out) {
    if (g_platform_media.empty()) return false;
    *out = g_platform_media.front();
    g_platform_media.pop_front();
    return true;
}

int platform_media_of_appcommand(uint32_t appcommand) {
    switch (appcommand) {
    case APPCOMMAND_VOLUME_DOWN: return MEDIA_VOLUME_DOWN;
    case APPCOMMAND_VOLUME_UP: return MEDIA_VOLUME_UP;
    case APPCOMMAND_MEDIA_NEXTTRACK: return MEDIA_NEXT;
    case APPCOMMAND_MEDIA_PREVIOUSTRACK: return MEDIA_PREVIOUS;
    case APPCOMMAND_MEDIA_STOP: return MEDIA_STOP;
    case APPCOMMAND_MEDIA_PLAY_PAUSE: return MEDIA_PLAY_PAUSE;
    case APPCOMMAND_MEDIA_PLAY: return MEDIA_PLAY;
    case APPCOMMAND_MEDIA_PAUSE: return MEDIA_PAUSE;
    default: return 0;
    }
}

void platform_media_update(const PlatformMediaState& state) {
    const PlatformBackend* b = g_platform_backend;
    if (b && b->media_update) b->media_update(state);
}

bool platform_audio_failure_box() {
    const PlatformBackend* b = g_platform_backend;
    return b && b->audio_failure_box;
}

int platform_default_scale(int height, int screen_height) {
    if (height <= 0 || screen_height <= 0) return 1;
    const int scale = screen_height * 2 / 3 / height;
    return scale < 1 ? 1 : scale > 16 ? 16 : scale;
}

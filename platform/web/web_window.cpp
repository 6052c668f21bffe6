// web_window.cpp -- the browser backend: the canvas is the window, DOM input events (keys,
// wheel, Pointer Events) become window messages with the desktop's virtual-key codes and MK_ flags,
// the framebuffer is drawn into the canvas, and time is the page's clock.
#include "platform/web/web.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "platform/web/web_internal.h"
#include "platform/web/web_keys.h"

extern "C" {
void web_canvas_put(const uint8_t* rgba, int width, int height);
void web_canvas_box(double* box);
void web_console_error(const char* text);
void web_pointer_listen(int on);
}

namespace {

constexpr const char* k_canvas = "#canvas";
constexpr double k_wheel_notch_pixels = 100.0;  // a page scroll of this many pixels is one notch
constexpr double k_wheel_gesture_ms = 300.0;     // a wheel quiet this long starts a new gesture
constexpr double k_swipe_start_pixels = 10.0;    // a touch that moves this far is a swipe, not a tap

struct WebState {
    int width = 0;  // framebuffer size
    int height = 0;
    uint32_t buttons = 0;        // MK_ flags of the buttons held down
    bool shift = false;
    bool control = false;
    std::vector<uint8_t> rgba;   // the framebuffer as the canvas wants it
    double wheel_pixels = 0;     // wheel movement not yet turned into notches
    double wheel_last_ms = -1e9;
    void (*on_input)() = nullptr;
    bool frame_due = false;      // inside the page's animation frame
    // The touch that is down: a tap until it moves past the swipe distance, then a swipe.
    int touch_id = -1;
    double touch_x = 0, touch_y = 0;  // where it went down, then (as a swipe) where it last was
    double touch_down_x = 0, touch_down_y = 0;  // where it went down: a swipe scrolls there
    bool touch_swipe = false;
    // The page's clock stands still while paused (the media controls' pause).
    double paused_since_ms = -1;
    double paused_total_ms = 0;
};

WebState g_web;

// Input while paused is dropped: the album does not run, and must not act on it afterwards.
void web_push(uint32_t message, uint32_t wparam, uint32_t lparam) {
    if (g_web.paused_since_ms < 0) platform_queue_push(message, wparam, lparam);
}

void web_input_arrived() {
    if (g_web.on_input) g_web.on_input();
}

uint32_t web_modifier_flags() { return (g_web.shift ? MK_SHIFT : 0u) | (g_web.control ? MK_CONTROL : 0u); }

// A page position (CSS pixels from the viewport's corner) to a framebuffer pixel, which may fall
// outside the framebuffer. The canvas shows every framebuffer pixel as a square of equal size.
void web_page_to_client(double px, double py, int32_t* x, int32_t* y) {
    double box[4];
    web_canvas_box(box);
    if (box[2] <= 0 || box[3] <= 0 || g_web.width <= 0 || g_web.height <= 0) {
        *x = *y = -1;
        return;
    }
    *x = static_cast<int32_t>(std::floor((px - box[0]) * g_web.width / box[2]));
    *y = static_cast<int32_t>(std::floor((py - box[1]) * g_web.height / box[3]));
}

bool web_inside(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < g_web.width && y < g_web.height; }

// DOM button numbers: 0 left, 1 middle, 2 right.
uint32_t web_button_flag(unsigned short button) {
    switch (button) {
    case 0: return MK_LBUTTON;
    case 1: return MK_MBUTTON;
    case 2: return MK_RBUTTON;
    default: return 0;
    }
}

// DOM `buttons` bits: 1 left, 2 right, 4 middle.
uint32_t web_held_flags(unsigned short buttons) {
    return ((buttons & 1) ? MK_LBUTTON : 0u) | ((buttons & 2) ? MK_RBUTTON : 0u) | ((buttons & 4) ? MK_MBUTTON : 0u);
}

EM_BOOL web_key(int type, const EmscriptenKeyboardEvent* e, void*) {
    bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    uint32_t vk = web_virtual_key(e->code);
    // Escape stays with the browser (it leaves fullscreen): in a page it does not end the album.
    // Tab too: it moves between the page's controls.
    if (vk == 27 || vk == 9) return 0;
    if (vk == 16) g_web.shift = down;
    if (vk == 17) g_web.control = down;
    if (vk != 0) {
        web_push(down ? WM_KEYDOWN : WM_KEYUP, vk, 0);
        web_input_arrived();
    }
    // The page keeps the keys the album uses (Page Down must not scroll the page); function keys
    // and combinations with Control, Alt or Meta stay with the browser.
    bool browser_key = (vk >= 112 && vk <= 123) || e->ctrlKey || e->altKey || e->metaKey;
    return vk != 0 && !browser_key;
}

// A press or release of DOM button `button` at page position (px, py). Returns whether the
// page keeps the event (a press on the picture).
bool web_button(bool down, int button, double px, double py) {
    uint32_t flag = web_button_flag(static_cast<unsigned short>(button));
    if (!flag) return false;
    if (down)
        g_web.buttons |= flag;
    else if (g_web.buttons & flag)
        g_web.buttons &= ~flag;
    else
        return false;  // a release of a press that began outside the canvas
    int32_t x, y;
    web_page_to_client(px, py, &x, &y);
    if (!web_inside(x, y)) return false;
    uint32_t message = flag == MK_LBUTTON   ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                       : flag == MK_MBUTTON ? (down ? WM_MBUTTONDOWN : WM_MBUTTONUP)
                                            : (down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
    web_push(message, g_web.buttons | web_modifier_flags(), make_lparam(x, y));
    web_input_arrived();
    return down;  // no text selection or focus change from a press on the picture
}

void web_move(int buttons, double px, double py) {
    int32_t x, y;
    web_page_to_client(px, py, &x, &y);
    uint32_t held = web_held_flags(static_cast<unsigned short>(buttons)) & g_web.buttons;  // pressed on the canvas
    web_push(WM_MOUSEMOVE, held | web_modifier_flags(), make_lparam(x, y));
    web_input_arrived();
}

// Wheel movement in pixels is gathered into notches of 100 pixels; the first movement of a
// gesture is a notch at once, so that one click of a wheel always scrolls.
void web_wheel_pixels(double dy, int buttons, double px, double py) {
    if (dy == 0) return;
    double now = emscripten_get_now();
    int notches = 0;
    if (now - g_web.wheel_last_ms > k_wheel_gesture_ms) {
        notches = dy > 0 ? 1 : -1;
        g_web.wheel_pixels = 0;
    } else {
        g_web.wheel_pixels += dy;
        notches = static_cast<int>(g_web.wheel_pixels / k_wheel_notch_pixels);
        g_web.wheel_pixels -= notches * k_wheel_notch_pixels;
    }
    g_web.wheel_last_ms = now;
    int32_t x, y;
    web_page_to_client(px, py, &x, &y);
    // deltaY grows toward the user; a notch away from the user is +120.
    for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
        int32_t delta = notches > 0 ? -120 : 120;
        uint32_t wparam = (static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16) |
                          web_held_flags(static_cast<unsigned short>(buttons)) | web_modifier_flags();
        web_push(WM_MOUSEWHEEL, wparam, make_lparam(x, y));
        web_input_arrived();
    }
}

EM_BOOL web_wheel(int, const EmscriptenWheelEvent* e, void*) {
    double dy = e->deltaY;
    if (e->deltaMode == DOM_DELTA_LINE) dy *= k_wheel_notch_pixels / 3;
    if (e->deltaMode == DOM_DELTA_PAGE) dy *= k_wheel_notch_pixels * 4;
    web_wheel_pixels(dy, e->mouse.buttons, e->mouse.clientX, e->mouse.clientY);
    return 1;
}

// A touch is held back until it is known: lifted before it moved past the swipe distance, it
// is a left click where it went down (press and release at once); moved further, it is a swipe,
// whose vertical movement scrolls as the wheel does (a finger moving up moves the text up).
bool web_touch(int kind, int id, double px, double py) {
    if (kind == WEB_POINTER_DOWN) {
        if (g_web.touch_id >= 0) return true;  // a second finger is ignored
        g_web.touch_id = id;
        g_web.touch_x = g_web.touch_down_x = px;
        g_web.touch_y = g_web.touch_down_y = py;
        g_web.touch_swipe = false;
        return true;
    }
    if (id != g_web.touch_id) return false;
    if (kind == WEB_POINTER_MOVE) {
        double dy = py - g_web.touch_y;
        if (!g_web.touch_swipe && std::fabs(dy) < k_swipe_start_pixels && std::fabs(px - g_web.touch_x) < k_swipe_start_pixels)
            return true;
        if (!g_web.touch_swipe) g_web.wheel_last_ms = -1e9;  // a new gesture: its first step scrolls at once
        g_web.touch_swipe = true;
        web_wheel_pixels(-dy, 0, g_web.touch_down_x, g_web.touch_down_y);  // the finger may leave the picture
        g_web.touch_x = px;
        g_web.touch_y = py;
        return true;
    }
    bool tap = kind == WEB_POINTER_UP && !g_web.touch_swipe;
    g_web.touch_id = -1;
    if (tap) {
        web_button(true, 0, g_web.touch_x, g_web.touch_y);
        web_button(false, 0, g_web.touch_x, g_web.touch_y);
    }
    return true;
}

// Keys released while the page had no focus never arrive: the modifiers are let go, as the
// desktop does when its window loses the focus.
EM_BOOL web_blur(int, const EmscriptenFocusEvent*, void*) {
    if (g_web.shift) web_push(WM_KEYUP, 16, 0);
    if (g_web.control) web_push(WM_KEYUP, 17, 0);
    bool any = g_web.shift || g_web.control;
    g_web.shift = g_web.control = false;
    g_web.buttons = 0;
    g_web.touch_id = -1;
    if (any) web_input_arrived();
    return 0;
}

}  // namespace

// Pointer Events from the page (web_library.js): mouse, pen and touch. A mouse or pen acts as the
// mouse does on the desktop; a touch is a tap or a swipe (web_touch). Returns 1 when the page
// keeps the event from the browser.
extern "C" EMSCRIPTEN_KEEPALIVE int web_pointer(int kind, int touch, int id, int button, int buttons, double px, double py) {
    if (!g_web.on_input) return 0;
    if (touch) return web_touch(kind, id, px, py) ? 1 : 0;
    switch (kind) {
    case WEB_POINTER_DOWN: return web_button(true, button, px, py) ? 1 : 0;
    case WEB_POINTER_UP: return web_button(false, button, px, py) ? 1 : 0;
    case WEB_POINTER_MOVE: web_move(buttons, px, py); return 0;
    default: return 0;
    }
}

void web_input_install(void (*on_input)()) {
    g_web.on_input = on_input;
    bool on = on_input != nullptr;
    const char* window = EMSCRIPTEN_EVENT_TARGET_WINDOW;
    emscripten_set_keydown_callback(window, nullptr, 1, on ? web_key : nullptr);
    emscripten_set_keyup_callback(window, nullptr, 1, on ? web_key : nullptr);
    web_pointer_listen(on ? 1 : 0);
    emscripten_set_wheel_callback(k_canvas, nullptr, 1, on ? web_wheel : nullptr);
    emscripten_set_blur_callback(window, nullptr, 1, on ? web_blur : nullptr);
}

namespace {

int web_init(const PlatformOptions&) {
    void (*on_input)() = g_web.on_input;
    g_web = WebState{};
    g_web.on_input = on_input;
    return 0;
}

// The canvas is there from the start; the platform delivers the messages of a new window.
bool web_window_create(const char* title, int width, int height, PlatformWindowProc) {
    if (width <= 0 || height <= 0) return false;
    g_web.width = width;
    g_web.height = height;
    if (title) emscripten_set_window_title(title);
    g_web.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    return true;
}

// The canvas takes whole pictures. Wheel positions are already framebuffer pixels.
void web_present(const uint32_t* pixels, int width, int height, bool, int, int, int, int, const void*) {
    if (!pixels || width <= 0 || height <= 0) return;
    size_t count = static_cast<size_t>(width) * height;
    if (g_web.rgba.size() != count * 4) g_web.rgba.assign(count * 4, 0);
    uint8_t* out = g_web.rgba.data();
    // 0xFFRRGGBB words to red, green, blue bytes; the fourth byte is ignored, as by the desktop.
    for (size_t i = 0; i < count; ++i) {
        uint32_t p = pixels[i];
        out[4 * i + 0] = static_cast<uint8_t>(p >> 16);
        out[4 * i + 1] = static_cast<uint8_t>(p >> 8);
        out[4 * i + 2] = static_cast<uint8_t>(p);
        out[4 * i + 3] = 255;
    }
    web_canvas_put(out, width, height);
}

// A picture is due only in the pass the browser runs for a display frame; the passes run for
// input as it arrives draw nothing.
bool web_frame_due() { return g_web.frame_due; }

uint32_t web_ticks() {
    double now = g_web.paused_since_ms >= 0 ? g_web.paused_since_ms : emscripten_get_now();
    return static_cast<uint32_t>(static_cast<uint64_t>(now - g_web.paused_total_ms));
}

// The page must never block: the browser paces the loop by its display frames.
void web_sleep(uint32_t) {}

// No dialog in a page: the message goes to the browser console.
void web_message_box(const char* title, const char* text) {
    char line[512];
    std::snprintf(line, sizeof line, "%s: %s", title ? title : "", text ? text : "");
    web_console_error(line);
}

}  // namespace

void web_set_frame_due(bool due) { g_web.frame_due = due; }

void web_set_paused(bool paused) {
    double now = emscripten_get_now();
    if (paused && g_web.paused_since_ms < 0) {
        g_web.paused_since_ms = now;
    } else if (!paused && g_web.paused_since_ms >= 0) {
        g_web.paused_total_ms += now - g_web.paused_since_ms;
        g_web.paused_since_ms = -1;
    }
}

const PlatformBackend* web_backend() {
    static const PlatformBackend backend = [] {
        PlatformBackend b;
        b.name = "web";
        b.init = web_init;
        b.window_create = web_window_create;
        b.present = web_present;
        b.frame_due = web_frame_due;
        b.ticks = web_ticks;
        b.sleep = web_sleep;
        b.message_box = web_message_box;
        b.audio = web_audio_device();
        return b;
    }();
    return &backend;
}

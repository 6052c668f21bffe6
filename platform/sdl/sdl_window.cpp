// sdl_window.cpp -- the SDL backend's window: SDL events become window messages with the
// classic virtual-key codes and MK_ flags, and the framebuffer is presented through a streaming
// texture, scaled by an integer factor with nearest-neighbour sampling and letterboxed.
#include "platform/sdl/sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/icon.h"
#include "platform/mpris/mpris.h"
#include "platform/sdl/sdl_internal.h"

namespace {

struct SdlState {
    bool video = false;
    int scale = 1;
    bool fullscreen = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool software = false;  // the renderer draws into the window's own pixels, which persist
    int width = 0;   // framebuffer size
    int height = 0;
    int texture_width = 0;
    int texture_height = 0;
    uint32_t buttons = 0;        // MK_ flags of the buttons held down
    bool destroyed = false;      // WM_DESTROY already sent
    bool swallow_enter_up = false;  // the Enter of Alt+Enter toggled fullscreen
    uint64_t frame_period = 0;   // one display refresh in performance-counter units
    uint64_t next_frame = 0;     // counter value at which the next picture is due
    std::vector<uint32_t> shown; // the framebuffer as last presented
    bool stale = true;           // the window needs drawing even if the pixels are unchanged
};

SdlState g_sdl;

// Where the framebuffer lands in the window: an integer scale, centred.
struct Viewport {
    int x, y, scale;
};

// The drawable's size in pixels; without a window manager a fullscreen window keeps its old
// size, so the renderer's output is asked rather than the window.
void sdl_output_size(int* w, int* h) {
    *w = *h = 0;
    if (g_sdl.renderer) SDL_GetRendererOutputSize(g_sdl.renderer, w, h);
    if ((*w <= 0 || *h <= 0) && g_sdl.window) SDL_GetWindowSize(g_sdl.window, w, h);
}

Viewport sdl_viewport() {
    int ow = 0, oh = 0;
    sdl_output_size(&ow, &oh);
    Viewport v{0, 0, 1};
    if (g_sdl.width > 0 && g_sdl.height > 0) v.scale = std::max(1, std::min(ow / g_sdl.width, oh / g_sdl.height));
    v.x = (ow - g_sdl.width * v.scale) / 2;
    v.y = (oh - g_sdl.height * v.scale) / 2;
    return v;
}

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Window position to framebuffer pixel (may fall outside the framebuffer). The window is not
// high-density, so window positions are drawable pixels.
void sdl_window_to_client(int wx, int wy, int32_t* x, int32_t* y) {
    Viewport v = sdl_viewport();
    *x = floor_div(wx - v.x, v.scale);
    *y = floor_div(wy - v.y, v.scale);
}

bool sdl_inside(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < g_sdl.width && y < g_sdl.height; }

uint32_t sdl_modifier_flags() {
    SDL_Keymod mod = SDL_GetModState();
    return ((mod & KMOD_SHIFT) ? MK_SHIFT : 0u) | ((mod & KMOD_CTRL) ? MK_CONTROL : 0u);
}

uint32_t sdl_button_flag(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return MK_LBUTTON;
    case SDL_BUTTON_MIDDLE: return MK_MBUTTON;
    case SDL_BUTTON_RIGHT: return MK_RBUTTON;
    default: return 0;
    }
}

uint32_t sdl_motion_flags(uint32_t state) {
    return ((state & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0u) | ((state & SDL_BUTTON_MMASK) ? MK_MBUTTON : 0u) |
           ((state & SDL_BUTTON_RMASK) ? MK_RBUTTON : 0u);
}

void sdl_push(uint32_t message, uint32_t wparam, uint32_t lparam) { platform_queue_push(message, wparam, lparam); }

// Draws the texture (the last presented frame) into its viewport and shows it.
void sdl_redraw() {
    g_sdl.stale = false;
    if (!g_sdl.renderer) return;
    SDL_SetRenderDrawColor(g_sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_sdl.renderer);
    if (g_sdl.texture) {
        Viewport v = sdl_viewport();
        SDL_Rect dst{v.x, v.y, g_sdl.texture_width * v.scale, g_sdl.texture_height * v.scale};
        SDL_RenderCopy(g_sdl.renderer, g_sdl.texture, nullptr, &dst);
    }
    SDL_RenderPresent(g_sdl.renderer);
}

// Shows the texture again where only the framebuffer rectangle r changed. The software renderer
// keeps the window's pixels from one present to the next, so only r is copied; other renderers
// start each present from an undefined picture and draw it whole.
void sdl_redraw_rect(const SDL_Rect& r) {
    if (!g_sdl.software || !g_sdl.texture) {
        sdl_redraw();
        return;
    }
    Viewport v = sdl_viewport();
    SDL_Rect dst{v.x + r.x * v.scale, v.y + r.y * v.scale, r.w * v.scale, r.h * v.scale};
    SDL_RenderCopy(g_sdl.renderer, g_sdl.texture, &r, &dst);
    SDL_RenderPresent(g_sdl.renderer);
}

// The program's icon (platform/icon.cpp), the same picture as the Windows icon resource.
void sdl_set_icon() {
    uint32_t pixels[ICON_SIZE * ICON_SIZE];
    icon_pixels(pixels);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels, ICON_SIZE, ICON_SIZE, 32, ICON_SIZE * 4,
                                                           SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;
    SDL_SetWindowIcon(g_sdl.window, icon);
    SDL_FreeSurface(icon);
}

void sdl_toggle_fullscreen() {
    if (!g_sdl.window) return;
    g_sdl.fullscreen = !g_sdl.fullscreen;
    SDL_SetWindowFullscreen(g_sdl.window, g_sdl.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    sdl_redraw();
}

// The app command of a media or volume key, 0 for any other key.
uint32_t sdl_app_command(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_AUDIOPLAY: return APPCOMMAND_MEDIA_PLAY_PAUSE;
    case SDLK_AUDIOSTOP: return APPCOMMAND_MEDIA_STOP;
    case SDLK_AUDIONEXT: return APPCOMMAND_MEDIA_NEXTTRACK;
    case SDLK_AUDIOPREV: return APPCOMMAND_MEDIA_PREVIOUSTRACK;
    case SDLK_VOLUMEUP: return APPCOMMAND_VOLUME_UP;
    case SDLK_VOLUMEDOWN: return APPCOMMAND_VOLUME_DOWN;
    default: return 0;
    }
}

void sdl_translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:  // also a signal such as Ctrl+C in the terminal
        if (!g_sdl.destroyed) {
            g_sdl.destroyed = true;
            sdl_push(WM_DESTROY, 0, 0);
        }
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (!g_sdl.destroyed) {
                g_sdl.destroyed = true;
                sdl_push(WM_DESTROY, 0, 0);
            }
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            g_sdl.stale = true;
            sdl_push(WM_PAINT, 0, 0);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            g_sdl.stale = true;
            sdl_push(WM_SIZE, 0, 0);
            break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        SDL_Keycode sym = e.key.keysym.sym;
        bool down = e.type == SDL_KEYDOWN;
        // Media and volume keys come as the app commands the Windows window receives for them.
        if (uint32_t command = sdl_app_command(sym)) {
            if (down) sdl_push(WM_APPCOMMAND, 0, command << 16);
            break;
        }
        bool enter = sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
        if (down && !e.key.repeat && (sym == SDLK_F11 || (enter && (e.key.keysym.mod & KMOD_ALT)))) {
            g_sdl.swallow_enter_up = enter;
            sdl_toggle_fullscreen();
            break;
        }
        if (!down && enter && g_sdl.swallow_enter_up) {
            g_sdl.swallow_enter_up = false;
            break;
        }
        // Alt and every key taken while Alt is down are system keys, which make no event.
        const bool system = (e.key.keysym.mod & KMOD_ALT) || sym == SDLK_LALT || sym == SDLK_RALT;
        if (uint32_t vk = sdl_virtual_key(sym))
            sdl_push(system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP), vk, 0);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        uint32_t flag = sdl_button_flag(e.button.button);
        if (!flag) break;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (down)
            g_sdl.buttons |= flag;
        else
            g_sdl.buttons &= ~flag;
        int32_t x, y;
        sdl_window_to_client(e.button.x, e.button.y, &x, &y);
        if (!sdl_inside(x, y)) break;  // a click on the letterbox bars
        uint32_t message = flag == MK_LBUTTON   ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                           : flag == MK_MBUTTON ? (down ? WM_MBUTTONDOWN : WM_MBUTTONUP)
                                                : (down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
        sdl_push(message, g_sdl.buttons | sdl_modifier_flags(), make_lparam(x, y));
        break;
    }
    case SDL_MOUSEMOTION: {
        int32_t x, y;
        sdl_window_to_client(e.motion.x, e.motion.y, &x, &y);
        sdl_push(WM_MOUSEMOVE, sdl_motion_flags(e.motion.state) | sdl_modifier_flags(), make_lparam(x, y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        int notches = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        if (notches == 0) break;
        int32_t delta = std::clamp(notches * 120, -32768, 32767);
        int wx = 0, wy = 0;
        SDL_GetMouseState(&wx, &wy);
        // The "screen" position of this backend is the window position; screen_to_client maps it.
        uint32_t wparam = (static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16) |
                          sdl_motion_flags(SDL_GetMouseState(nullptr, nullptr)) | sdl_modifier_flags();
        sdl_push(WM_MOUSEWHEEL, wparam, make_lparam(wx, wy));
        break;
    }
    default:
        break;
    }
}

void sdl_poll() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) sdl_translate(e);
    mpris_poll();
}

void sdl_raise() {
    if (g_sdl.window) SDL_RaiseWindow(g_sdl.window);
}

void sdl_quit_request() {
    if (g_sdl.destroyed) return;
    g_sdl.destroyed = true;
    sdl_push(WM_DESTROY, 0, 0);
}

void sdl_set_title(const char* title) {
    if (g_sdl.window) SDL_SetWindowTitle(g_sdl.window, title);
}

}  // namespace

uint32_t sdl_virtual_key(int32_t sym) {
    if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<uint32_t>(sym);            // 48-57
    if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<uint32_t>(sym - 'a' + 'A');  // 65-90
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<uint32_t>(112 + (sym - SDLK_F1));
    if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return static_cast<uint32_t>(97 + (sym - SDLK_KP_1));
    switch (sym) {
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_RETURN: return 13;
    case SDLK_KP_ENTER: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_CAPSLOCK: return 20;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 17;
    case SDLK_LALT:
    case SDLK_RALT: return 18;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    case SDLK_END: return 35;
    case SDLK_HOME: return 36;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_INSERT: return 45;
    case SDLK_DELETE: return 46;
    case SDLK_MINUS: return 189;
    case SDLK_EQUALS: return 187;
    case SDLK_LEFTBRACKET: return 219;
    case SDLK_RIGHTBRACKET: return 221;
    case SDLK_SEMICOLON: return 186;
    case SDLK_QUOTE: return 222;
    case SDLK_COMMA: return 188;
    case SDLK_PERIOD: return 190;
    case SDLK_SLASH: return 191;
    case SDLK_BACKSLASH: return 220;
    case SDLK_BACKQUOTE: return 192;
    case SDLK_KP_0: return 96;
    case SDLK_KP_MULTIPLY: return 106;
    case SDLK_KP_PLUS: return 107;
    case SDLK_KP_MINUS: return 109;
    case SDLK_KP_PERIOD: return 110;
    case SDLK_KP_DIVIDE: return 111;
    default: return 0;
    }
}

namespace {

bool sdl_shutdown();

int sdl_init(const PlatformOptions& options) {
    g_sdl = SdlState{};
    g_sdl.scale = std::max(0, options.scale);
    g_sdl.fullscreen = options.fullscreen;
    // The window class of the engine's windows (WM_CLASS on X11), read when video starts.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", "TarvikEngine", 1);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", "TarvikEngine", 1);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The software renderer hands its pixels to the window system directly, not through a
    // second, accelerated renderer (on a machine without a graphics card that one draws on the
    // processor too: about three times the work per frame).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    auto unset = [](const char* name) {
        const char* v = SDL_getenv(name);
        return !v || !*v;
    };
    // No display to talk to: say so before SDL's probes print their own complaints.
    if (unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("SDL_VIDEODRIVER")) return 1;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sdl: %s\n", SDL_GetError());  // why the display could not be used
        return 1;
    }
    g_sdl.video = true;
    // Without a display SDL falls back to a window-less driver; that is no display for us
    // unless it was asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
    bool windowless = driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    if (windowless && !(wanted && SDL_strcmp(wanted, driver) == 0)) {
        const char* display = SDL_getenv("DISPLAY");
        std::fprintf(stderr, "sdl: the display '%s' could not be opened\n", display ? display : "");
        sdl_shutdown();
        return 1;
    }
    return 0;
}

bool sdl_shutdown() {
    mpris_close();
    if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
    if (g_sdl.renderer) SDL_DestroyRenderer(g_sdl.renderer);
    if (g_sdl.window) SDL_DestroyWindow(g_sdl.window);
    if (g_sdl.video) SDL_Quit();
    g_sdl = SdlState{};
    return true;
}

// The platform delivers the new window's messages to `proc`; SDL's own come through the pump.
bool sdl_window_create(const char* title, int width, int height, PlatformWindowProc proc) {
    if (width <= 0 || height <= 0) return false;
    g_sdl.width = width;
    g_sdl.height = height;
    uint32_t flags = SDL_WINDOW_SHOWN | (g_sdl.fullscreen ? static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
    // Without --scale: as large as two thirds of the screen's height allows.
    if (g_sdl.scale == 0) {
        SDL_DisplayMode desktop{};
        g_sdl.scale = platform_default_scale(height, SDL_GetDesktopDisplayMode(0, &desktop) == 0 ? desktop.h : 0);
    }
    // In the middle of the desktop's usable part; a window larger than that keeps its top left
    // corner (and the title bar) on the screen.
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        x = usable.x + std::max(0, (usable.w - width * g_sdl.scale) / 2);
        y = usable.y + std::max(0, (usable.h - height * g_sdl.scale) / 2);
    }
    g_sdl.window = SDL_CreateWindow(title, x, y, width * g_sdl.scale, height * g_sdl.scale, flags);
    if (!g_sdl.window) {
        std::fprintf(stderr, "tinvale: cannot create the window: %s\n", SDL_GetError());
        return false;
    }
    sdl_set_icon();
    g_sdl.renderer = SDL_CreateRenderer(g_sdl.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!g_sdl.renderer) g_sdl.renderer = SDL_CreateRenderer(g_sdl.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!g_sdl.renderer) g_sdl.renderer = SDL_CreateRenderer(g_sdl.window, -1, 0);
    if (!g_sdl.renderer) {
        std::fprintf(stderr, "tinvale: cannot create a renderer: %s\n", SDL_GetError());
        return false;
    }
    SDL_RendererInfo info{};
    g_sdl.software = SDL_GetRendererInfo(g_sdl.renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    SDL_StopTextInput();
    // Pictures are due at the display's refresh rate (60 Hz when the display does not say).
    SDL_DisplayMode mode{};
    int hz = SDL_GetWindowDisplayMode(g_sdl.window, &mode) == 0 ? mode.refresh_rate : 0;
    if (hz <= 0 || hz > 1000) hz = 60;
    g_sdl.frame_period = SDL_GetPerformanceFrequency() / static_cast<uint64_t>(hz);
    g_sdl.next_frame = SDL_GetPerformanceCounter();
    MprisWindow desktop;
    desktop.raise = sdl_raise;
    desktop.quit = sdl_quit_request;
    mpris_open(desktop);  // without a session bus the album plays without
    return true;
}

void sdl_screen_to_client(int32_t* x, int32_t* y) { sdl_window_to_client(*x, *y, x, y); }

// Due once per refresh on a fixed grid; after a stall the grid starts again from now.
bool sdl_frame_due() {
    uint64_t now = SDL_GetPerformanceCounter();
    if (now < g_sdl.next_frame) return false;
    g_sdl.next_frame += g_sdl.frame_period;
    if (g_sdl.next_frame <= now) g_sdl.next_frame = now + g_sdl.frame_period;
    return true;
}

// A picture equal to the one shown is not uploaded or presented again unless the window was
// exposed or resized since.
void sdl_present(const uint32_t* pixels, int width, int height, const void* bitmap_header) {
    if (!g_sdl.renderer || !pixels || width <= 0 || height <= 0) return;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    bool same = g_sdl.texture && g_sdl.texture_width == width && g_sdl.texture_height == height &&
                g_sdl.shown.size() == count && std::memcmp(g_sdl.shown.data(), pixels, count * 4) == 0;
    if (same && !g_sdl.stale) return;
    if (!same) g_sdl.shown.assign(pixels, pixels + count);
    if (!g_sdl.texture || g_sdl.texture_width != width || g_sdl.texture_height != height) {
        if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
        g_sdl.texture = SDL_CreateTexture(g_sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!g_sdl.texture) return;
        g_sdl.texture_width = width;
        g_sdl.texture_height = height;
    }
    SDL_UpdateTexture(g_sdl.texture, nullptr, pixels, width * 4);
    sdl_redraw();
}

// Only the rectangle is compared, kept and uploaded; the whole frame goes as above when there
// is no texture of this size yet.
void sdl_present_rect(const uint32_t* pixels, int width, int height, int x, int y, int w, int h,
                      const void* bitmap_header) {
    if (!g_sdl.renderer || !pixels || width <= 0 || height <= 0) return;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (!g_sdl.texture || g_sdl.texture_width != width || g_sdl.texture_height != height || g_sdl.shown.size() != count) {
        sdl_present(pixels, width, height, bitmap_header);
        return;
    }
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + std::max(w, 0), width), y1 = std::min(y + std::max(h, 0), height);
    bool changed = false;
    for (int row = y0; x0 < x1 && row < y1; ++row) {
        const size_t at = static_cast<size_t>(row) * width + x0;
        const size_t bytes = static_cast<size_t>(x1 - x0) * 4;
        if (std::memcmp(g_sdl.shown.data() + at, pixels + at, bytes) == 0) continue;
        std::memcpy(g_sdl.shown.data() + at, pixels + at, bytes);
        changed = true;
    }
    SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
    if (changed) SDL_UpdateTexture(g_sdl.texture, &r, pixels + static_cast<size_t>(y0) * width + x0, width * 4);
    if (g_sdl.stale)
        sdl_redraw();
    else if (changed)
        sdl_redraw_rect(r);
}

uint32_t sdl_ticks() { return SDL_GetTicks(); }

void sdl_sleep(uint32_t ms) { SDL_Delay(ms); }

void sdl_message_box(const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, g_sdl.window);
}

void sdl_present_any(const uint32_t* pixels, int width, int height, bool whole, int x, int y, int w, int h,
                     const void* bitmap_header) {
    if (whole)
        sdl_present(pixels, width, height, bitmap_header);
    else
        sdl_present_rect(pixels, width, height, x, y, w, h, bitmap_header);
}

}  // namespace

const PlatformBackend* sdl_backend() {
    static const PlatformBackend backend = [] {
        PlatformBackend b;
        b.name = "sdl";
        b.init = sdl_init;
        b.shutdown = sdl_shutdown;
        b.window_create = sdl_window_create;
        b.poll = sdl_poll;
        b.screen_to_client = sdl_screen_to_client;
        b.present = sdl_present_any;
        b.frame_due = sdl_frame_due;
        b.ticks = sdl_ticks;
        b.sleep = sdl_sleep;
        b.message_box = sdl_message_box;
        b.audio = sdl_audio_device();
        b.set_title = sdl_set_title;
        b.media_update = mpris_update;
        return b;
    }();
    return &backend;
}

const PlatformBackend* tarvik_sdl_backend() { return sdl_backend(); }

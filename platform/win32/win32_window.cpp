// win32_window.cpp -- the Windows backend's window: the class "TarvikEngine" with the program's
// icon, a caption with a close box only, the engine's window procedure called with the system's
// own messages, the PeekMessage pump, and the framebuffer copied to the window's own device
// context with SetDIBitsToDevice and the screen device's bitmap header.
#include "platform/win32/win32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int k_icon_resource = 101;
constexpr UINT k_class_style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;  // 0x23: no double clicks
const char k_class_name[] = "TarvikEngine";

// Where the framebuffer lands in the client area: 1:1 at the origin unless --scale or
// --fullscreen ask for an integer scale (and, fullscreen, a centred picture).
struct Viewport {
    int x = 0;
    int y = 0;
    int scale = 1;
};

struct Win32State {
    HINSTANCE instance = nullptr;
    int show_command = SW_SHOWNORMAL;
    int scale = 1;
    bool fullscreen = false;
    HWND window = nullptr;
    HDC dc = nullptr;  // the window's own device context, kept for the life of the window
    PlatformWindowProc proc = nullptr;
    Viewport viewport;
    bool input_taken = false;  // this pump already took a message that writes the event slot
};

Win32State g_win32;

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A client position as a framebuffer position (identity unless scaled).
void client_to_framebuffer(int32_t* x, int32_t* y) {
    const Viewport& v = g_win32.viewport;
    if (v.scale == 1 && v.x == 0 && v.y == 0) return;
    *x = floor_div(*x - v.x, v.scale);
    *y = floor_div(*y - v.y, v.scale);
}

// Messages that may write the event slot: keys, buttons, the wheel, moves with a button held.
bool is_input_message(const MSG& m) {
    switch (m.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL: return true;
    case WM_MOUSEMOVE: return (m.wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0;
    default: return false;
    }
}

bool is_pointer_message(UINT message) {
    return message == WM_MOUSEMOVE || (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONUP);
}

LRESULT CALLBACK win32_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!g_win32.proc) return DefWindowProcA(hwnd, message, wparam, lparam);
    if (!g_win32.window) g_win32.window = hwnd;  // messages sent while CreateWindowEx runs
    WindowMessage m;
    m.message = message;
    m.wparam = static_cast<uint32_t>(wparam);
    m.lparam = static_cast<uint32_t>(lparam);
    if (is_pointer_message(message)) {
        int32_t x = static_cast<int16_t>(LOWORD(lparam));
        int32_t y = static_cast<int16_t>(HIWORD(lparam));
        client_to_framebuffer(&x, &y);
        m.lparam = make_lparam(x, y);
    }
    switch (message) {
    case WM_CREATE:
    case WM_DESTROY:
        return g_win32.proc(m);
    case WM_PAINT:
    case WM_SIZE: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        LRESULT result = g_win32.proc(m);
        EndPaint(hwnd, &ps);
        return result;
    }
    default:
        g_win32.proc(m);
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

int win32_init(const PlatformOptions& options) {
    HINSTANCE instance = g_win32.instance;
    int show_command = g_win32.show_command;
    g_win32 = Win32State{};
    g_win32.instance = instance ? instance : GetModuleHandleA(nullptr);
    g_win32.show_command = show_command;
    g_win32.scale = std::max(1, options.scale);
    g_win32.fullscreen = options.fullscreen;
    platform_audio_use(win32_audio_device());
    return 0;
}

void win32_shutdown() {
    // The window is left to the end of the process, as the device context is.
    g_win32.proc = nullptr;
}

bool win32_window_create(const char* title, int width, int height, PlatformWindowProc proc) {
    if (width <= 0 || height <= 0) return false;
    g_win32.proc = proc;

    WNDCLASSA wc{};
    wc.style = k_class_style;
    wc.lpfnWndProc = win32_window_proc;
    wc.hInstance = g_win32.instance;
    wc.hIcon = LoadIconA(g_win32.instance, MAKEINTRESOURCEA(k_icon_resource));
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = k_class_name;
    RegisterClassA(&wc);  // a failure shows in CreateWindowEx

    DWORD style = WS_SYSMENU;  // a caption with a close box: no minimise, maximise or sizing
    int x = 0, y = 0, outer_width, outer_height;
    if (g_win32.fullscreen) {
        style = WS_POPUP;
        outer_width = GetSystemMetrics(SM_CXSCREEN);
        outer_height = GetSystemMetrics(SM_CYSCREEN);
        int scale = std::max(1, std::min(outer_width / width, outer_height / height));
        g_win32.viewport = Viewport{(outer_width - width * scale) / 2, (outer_height - height * scale) / 2, scale};
    } else {
        g_win32.viewport = Viewport{0, 0, g_win32.scale};
        RECT rc{0, 0, width * g_win32.scale, height * g_win32.scale};
        AdjustWindowRect(&rc, WS_CAPTION, FALSE);
        outer_width = rc.right - rc.left;
        outer_height = rc.bottom - rc.top;
    }
    HWND hwnd = CreateWindowExA(0, k_class_name, title, style, x, y, outer_width, outer_height, nullptr, nullptr,
                                g_win32.instance, nullptr);
    if (!hwnd) {
        std::fprintf(stderr, "tinvale: cannot create the window (error %lu)\n", GetLastError());
        return false;
    }
    g_win32.window = hwnd;
    ShowWindow(hwnd, g_win32.show_command);
    UpdateWindow(hwnd);
    g_win32.dc = GetDC(hwnd);
    if (g_win32.viewport.scale > 1) SetStretchBltMode(g_win32.dc, COLORONCOLOR);
    return true;
}

// One pump takes at most one message that writes the event slot, as the SDL window does: the
// slot keeps only the last event of a pump, so a key's down and up that wait together are handed
// out one pump apart (the pump's 1 ms sleep ends the pump) and the album sees both.
bool win32_peek_message() {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) == 0) return false;
    return !(g_win32.input_taken && is_input_message(msg));
}

// The message goes to the window procedure here; the caller gets WM_NULL to pass on.
int win32_get_message(WindowMessage* out) {
    *out = WindowMessage{};
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0) == 0) return 0;  // WM_QUIT
    if (is_input_message(msg)) g_win32.input_taken = true;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return 1;
}

void win32_post_quit() { PostQuitMessage(0); }

void win32_screen_to_client(int32_t* x, int32_t* y) {
    POINT p{*x, *y};
    if (g_win32.window) ScreenToClient(g_win32.window, &p);
    *x = p.x;
    *y = p.y;
    client_to_framebuffer(x, y);
}

void win32_present(const uint32_t* pixels, int width, int height, const void* bitmap_header) {
    if (!g_win32.dc || !pixels || !bitmap_header) return;
    const BITMAPINFO* info = static_cast<const BITMAPINFO*>(bitmap_header);
    const Viewport& v = g_win32.viewport;
    if (v.scale == 1) {
        SetDIBitsToDevice(g_win32.dc, v.x, v.y, width, height, 0, 0, 0, height, pixels, info, DIB_RGB_COLORS);
    } else {
        StretchDIBits(g_win32.dc, v.x, v.y, width * v.scale, height * v.scale, 0, 0, width, height, pixels, info,
                      DIB_RGB_COLORS, SRCCOPY);
    }
}

// The window's copy is always the one SetDIBitsToDevice of the whole framebuffer.
void win32_present_rect(const uint32_t* pixels, int width, int height, int, int, int, int, const void* bitmap_header) {
    win32_present(pixels, width, height, bitmap_header);
}

uint32_t win32_ticks() { return GetTickCount(); }

// The pump ends with this sleep: the next pump may take the next input message.
void win32_sleep(uint32_t ms) {
    g_win32.input_taken = false;
    Sleep(ms);
}

// Owned by the foreground window, or the desktop when there is none; OK button only. The text
// goes to stderr too, as with the SDL window.
void win32_message_box(const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    std::fflush(stderr);
    HWND owner = GetForegroundWindow();
    if (!owner) owner = GetDesktopWindow();
    MessageBoxA(owner, text, title, MB_OK);
}

// The Windows window copies the framebuffer on every pass of the main loop, without waiting for
// the display.
bool win32_frame_due() { return true; }

}  // namespace

void win32_set_entry(void* instance, int show_command) {
    g_win32.instance = static_cast<HINSTANCE>(instance);
    g_win32.show_command = show_command;
}

const PlatformWindowBackend* win32_window_backend() {
    static const PlatformWindowBackend backend = {
        .init = win32_init,
        .shutdown = win32_shutdown,
        .window_create = win32_window_create,
        .peek_message = win32_peek_message,
        .get_message = win32_get_message,
        .post_quit = win32_post_quit,
        .screen_to_client = win32_screen_to_client,
        .present = win32_present,
        .frame_due = win32_frame_due,
        .ticks = win32_ticks,
        .sleep = win32_sleep,
        .message_box = win32_message_box,
        .present_rect = win32_present_rect,
        .system_dispatch = true,
    };
    return &backend;
}

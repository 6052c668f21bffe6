// win32_window.cpp -- the Windows backend's window: the class "TarvikEngine" with the program's
// icon, a caption with a close box only, the engine's window procedure called with the system's
// own messages, the system's queue behind the platform's pump, and the framebuffer copied to the
// window's own device context with SetDIBitsToDevice and the screen device's bitmap header.
#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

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
    case WM_APPCOMMAND:
        // A media or volume key the album answers is its own: not passed on to the shell.
        g_win32.proc(m);
        if (platform_media_of_appcommand(appcommand_of(m.lparam)) != 0) return TRUE;
        return DefWindowProcA(hwnd, message, wparam, lparam);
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
    g_win32.scale = std::max(0, options.scale);
    g_win32.fullscreen = options.fullscreen;
    return 0;
}

bool win32_shutdown() {
    // The window is left to the end of the process, as the device context is.
    g_win32.proc = nullptr;
    return true;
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
    // The desktop without the task bar: the window is centred on it, and without --scale as
    // large as two thirds of the screen's height allows.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    if (g_win32.scale == 0) g_win32.scale = platform_default_scale(height, GetSystemMetrics(SM_CYSCREEN));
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
        x = std::max<int>(work.left, work.left + (work.right - work.left - outer_width) / 2);
        y = std::max<int>(work.top, work.top + (work.bottom - work.top - outer_height) / 2);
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

// The next waiting message, left in the system's queue.
bool win32_system_peek(WindowMessage* out) {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) == 0) return false;
    out->message = msg.message;
    out->wparam = static_cast<uint32_t>(msg.wParam);
    out->lparam = static_cast<uint32_t>(msg.lParam);
    return true;
}

// The message goes to the window procedure here; false for WM_QUIT.
bool win32_system_take(WindowMessage* out) {
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0) == 0) return false;
    out->message = msg.message;
    out->wparam = static_cast<uint32_t>(msg.wParam);
    out->lparam = static_cast<uint32_t>(msg.lParam);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
}

void win32_screen_to_client(int32_t* x, int32_t* y) {
    POINT p{*x, *y};
    if (g_win32.window) ScreenToClient(g_win32.window, &p);
    *x = p.x;
    *y = p.y;
    client_to_framebuffer(x, y);
}

// The window's copy is always the one of the whole framebuffer.
void win32_present(const uint32_t* pixels, int width, int height, bool, int, int, int, int,
                   const void* bitmap_header) {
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

uint32_t win32_ticks() { return GetTickCount(); }

// The title comes as UTF-8: set as wide text, whatever the system's code page.
void win32_set_title(const char* title) {
    if (!g_win32.window) return;
    wchar_t wide[512];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, title, -1, wide, 512) > 0)
        SetWindowTextW(g_win32.window, wide);
    else
        SetWindowTextA(g_win32.window, title);
}

void win32_sleep(uint32_t ms) { Sleep(ms); }

// Owned by the foreground window, or the desktop when there is none; OK button only. The text
// goes to stderr too, as with the SDL window.
void win32_message_box(const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    std::fflush(stderr);
    HWND owner = GetForegroundWindow();
    if (!owner) owner = GetDesktopWindow();
    MessageBoxA(owner, text, title, MB_OK);
}

}  // namespace

void win32_set_entry(void* instance, int show_command) {
    g_win32.instance = static_cast<HINSTANCE>(instance);
    g_win32.show_command = show_command;
}

// The Windows window copies the framebuffer on every pass of the main loop, without waiting for
// the display (no frame_due).
const PlatformBackend* win32_backend() {
    static const PlatformBackend backend = [] {
        PlatformBackend b;
        b.name = "win32";
        b.init = win32_init;
        b.shutdown = win32_shutdown;
        b.window_create = win32_window_create;
        b.system_peek = win32_system_peek;
        b.system_take = win32_system_take;
        b.screen_to_client = win32_screen_to_client;
        b.present = win32_present;
        b.ticks = win32_ticks;
        b.sleep = win32_sleep;
        b.message_box = win32_message_box;
        b.audio = win32_audio_device();
        b.audio_failure_box = true;
        b.set_title = win32_set_title;
        return b;
    }();
    return &backend;
}

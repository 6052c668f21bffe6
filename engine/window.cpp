// window.cpp -- the one window, its key map and the window procedure that turns window
// messages into the single Event record of the screen device; the message pump and the copy of
// the framebuffer into the window. It fills the device record and calls none of the screen's
// operations.
#include "engine/window.h"

#include "engine/config.h"

namespace {

const char* g_window_title = "TarvikEngine_win32";
ScreenDevice* g_window_device = nullptr;  // the device the window procedure writes to
int32_t g_key_shift = 0;    // KEY_SHIFT while Shift is down
int32_t g_key_control = 0;  // KEY_CONTROL while Control is down

struct KeyRange {
    uint8_t first_vkey;
    uint8_t last_vkey;
    uint16_t first_code;
};

// Virtual-key code -> engine key code; every other entry stays 0 (no event).
const KeyRange k_key_table[] = {
    {48, 57, 48},          // digits
    {65, 90, 97},          // letters, as lower-case ASCII
    {112, 119, KEY_F1},    // F1..F8
    {27, 27, KEY_ESCAPE},  {32, 32, KEY_SPACE},     {13, 13, KEY_ENTER},
    {8, 8, KEY_BACKSPACE}, {9, 9, KEY_TAB},         {20, 20, KEY_CAPS_LOCK},
    {38, 38, KEY_UP},      {40, 40, KEY_DOWN},      {37, 37, KEY_LEFT},
    {39, 39, KEY_RIGHT},   {45, 45, KEY_INSERT},    {46, 46, KEY_DELETE},
    {36, 36, KEY_HOME},    {35, 35, KEY_END},       {33, 33, KEY_PAGE_UP},
    {34, 34, KEY_PAGE_DOWN},
    {189, 189, '-'},       {187, 187, '='},         {219, 219, '['},
    {221, 221, ']'},       {186, 186, ';'},         {222, 222, '\''},
    {188, 188, ','},       {190, 190, '.'},         {191, 191, '/'},
    {220, 220, '\\'},      {192, 192, '`'},
};

void key_event(int32_t type, int32_t code, ScreenDevice* dev) {
    if (dev->width <= 0 || dev->height <= 0 || !dev->event) return;
    dev->event_pending = 1;
    dev->event->x = 0;
    dev->event->y = 0;
    dev->event->buttons = 0;
    dev->event->key = code | g_key_shift | g_key_control;
    dev->event->type = type;
}

void key_message(ScreenDevice* dev, const WindowMessage& msg, bool down) {
    if (msg.wparam == 16)
        g_key_shift = down ? KEY_SHIFT : 0;
    else if (msg.wparam == 17)
        g_key_control = down ? KEY_CONTROL : 0;
    if (msg.wparam > 255) return;
    if (int32_t code = dev->keymap[msg.wparam]) key_event(down ? EVENT_KEY_DOWN : EVENT_KEY_UP, code, dev);
}

// Client position of a button or move message: column unsigned, row signed.
int32_t message_x(const WindowMessage& msg) { return static_cast<int32_t>(msg.lparam & 0xFFFFu); }
int32_t message_y(const WindowMessage& msg) { return static_cast<int16_t>(msg.lparam >> 16); }

void wheel_message(ScreenDevice* dev, const WindowMessage& msg) {
    int32_t x = static_cast<int16_t>(msg.lparam & 0xFFFFu);
    int32_t y = static_cast<int16_t>(msg.lparam >> 16);
    platform_screen_to_client(&x, &y);
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x >= dev->width || y >= dev->height) return;
    int16_t delta = static_cast<int16_t>(msg.wparam >> 16);
    int32_t button = delta < 0 ? BUTTON_WHEEL_DOWN : delta > 0 ? BUTTON_WHEEL_UP : 0;
    event_put(EVENT_PRESS, x, y, button, dev);
}

// The window procedure as the platform calls it, for the device of the open window.
int32_t window_proc_device(const WindowMessage& msg) {
    if (g_window_device) window_proc(g_window_device, msg);
    return 0;
}

}  // namespace

void window_open(const char* caption, int32_t default_width, int32_t default_height, ScreenDevice* dev) {
    if (caption) g_window_title = caption;
    g_window_device = dev;
    int32_t w = config_get(CONFIG_WIDTH);
    int32_t h = config_get(CONFIG_HEIGHT);
    dev->width = dev->window_width = w != -1 ? w : default_width;
    dev->height = dev->window_height = h != -1 ? h : default_height;
    keymap_init(dev);
    window_create(dev);
}

void keymap_init(ScreenDevice* dev) {
    for (const KeyRange& r : k_key_table)
        for (int vk = r.first_vkey; vk <= r.last_vkey; ++vk)
            dev->keymap[vk] = static_cast<uint16_t>(r.first_code + (vk - r.first_vkey));
}

// Creates and shows the window. Showing it delivers a size and a paint message at once, as a
// desktop window does; they find no framebuffer yet and draw nothing.
void window_create(ScreenDevice* dev) {
    platform_window_create(g_window_title, dev->window_width, dev->window_height, window_proc_device);
}

void window_paint(ScreenDevice* dev) {
    if (!dev->pixels) return;  // a paint before the framebuffer exists draws nothing
    platform_present(dev->pixels, dev->width, dev->height, &dev->bitmap_info);
}

void window_paint_rect(ScreenDevice* dev, const PixelRect& changed) {
    if (!dev->pixels) return;
    platform_present_rect(dev->pixels, dev->width, dev->height, changed.x, changed.y, changed.width, changed.height,
                          &dev->bitmap_info);
}

void window_proc(ScreenDevice* dev, const WindowMessage& msg) {
    switch (msg.message) {
    case WM_CREATE:
        return;
    case WM_DESTROY:
        dev->quit = 1;
        platform_post_quit();
        return;
    case WM_PAINT:
    case WM_SIZE:
        window_paint(dev);
        return;
    case WM_KEYDOWN:
        key_message(dev, msg, true);
        break;
    case WM_KEYUP:
        key_message(dev, msg, false);
        break;
    case WM_LBUTTONDOWN:
        event_put(EVENT_PRESS, message_x(msg), message_y(msg), BUTTON_LEFT, dev);
        break;
    case WM_LBUTTONUP:
        event_put(EVENT_RELEASE, message_x(msg), message_y(msg), BUTTON_LEFT, dev);
        break;
    case WM_MBUTTONDOWN:
        event_put(EVENT_PRESS, message_x(msg), message_y(msg), BUTTON_MIDDLE, dev);
        break;
    case WM_MBUTTONUP:
        event_put(EVENT_RELEASE, message_x(msg), message_y(msg), BUTTON_MIDDLE, dev);
        break;
    case WM_RBUTTONDOWN:
        event_put(EVENT_PRESS, message_x(msg), message_y(msg), BUTTON_RIGHT, dev);
        break;
    case WM_RBUTTONUP:
        event_put(EVENT_RELEASE, message_x(msg), message_y(msg), BUTTON_RIGHT, dev);
        break;
    case WM_MOUSEMOVE:
        // Exactly one button and no modifier: a drag with that button.
        if (msg.wparam == MK_LBUTTON)
            event_put(EVENT_DRAG, message_x(msg), message_y(msg), BUTTON_LEFT, dev);
        else if (msg.wparam == MK_RBUTTON)
            event_put(EVENT_DRAG, message_x(msg), message_y(msg), BUTTON_RIGHT, dev);
        else if (msg.wparam == MK_MBUTTON)
            event_put(EVENT_DRAG, message_x(msg), message_y(msg), BUTTON_MIDDLE, dev);
        break;
    case WM_MOUSEWHEEL:
        wheel_message(dev, msg);
        break;
    case WM_APPCOMMAND:
        // Media and volume keys are the player's, not events of the album's slot.
        if (int command = platform_media_of_appcommand(appcommand_of(msg.lparam))) platform_media_push(command);
        break;
    default:
        break;
    }
}

void event_put(int32_t type, int32_t x, int32_t y, int32_t buttons, ScreenDevice* dev) {
    if (x >= dev->width || y >= dev->height || x < 0 || y < 0 || !dev->event) return;
    dev->event_pending = 1;
    dev->event->x = x;
    dev->event->y = y;
    dev->event->buttons = buttons;
    dev->event->key = 0;
    dev->event->type = type;
}

int event_pump(ScreenDevice* dev) {
    while (platform_peek_message()) {
        WindowMessage msg;
        if (platform_get_message(&msg) == 0) return 1;
        window_proc(dev, msg);
    }
    platform_sleep(1);
    return 0;
}

void event_consume(ScreenDevice* dev) {
    if (dev->event_pending > 0) --dev->event_pending;
}

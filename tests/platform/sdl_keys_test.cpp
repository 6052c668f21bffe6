// sdl_keys_test.cpp -- the SDL backend's key symbols to virtual-key codes, so that the window
// procedure's key table sees the same codes as on the desktop the album was made for.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/sdl/sdl.h"

namespace {

TEST(SdlKeys, VirtualKeyCodes) {
    const std::pair<SDL_Keycode, uint32_t> rows[] = {
        {SDLK_0, 48},         {SDLK_9, 57},          {SDLK_a, 65},          {SDLK_z, 90},
        {SDLK_F1, 112},       {SDLK_F8, 119},        {SDLK_F9, 120},        {SDLK_F11, 122},
        {SDLK_F12, 123},      {SDLK_ESCAPE, 27},     {SDLK_SPACE, 32},      {SDLK_RETURN, 13},
        {SDLK_KP_ENTER, 13},  {SDLK_BACKSPACE, 8},   {SDLK_TAB, 9},         {SDLK_CAPSLOCK, 20},
        {SDLK_LSHIFT, 16},    {SDLK_RSHIFT, 16},     {SDLK_LCTRL, 17},      {SDLK_RCTRL, 17},
        {SDLK_LALT, 18},      {SDLK_PAGEUP, 33},     {SDLK_PAGEDOWN, 34},   {SDLK_END, 35},
        {SDLK_HOME, 36},      {SDLK_LEFT, 37},       {SDLK_UP, 38},         {SDLK_RIGHT, 39},
        {SDLK_DOWN, 40},      {SDLK_INSERT, 45},     {SDLK_DELETE, 46},     {SDLK_MINUS, 189},
        {SDLK_EQUALS, 187},   {SDLK_LEFTBRACKET, 219}, {SDLK_RIGHTBRACKET, 221}, {SDLK_SEMICOLON, 186},
        {SDLK_QUOTE, 222},    {SDLK_COMMA, 188},     {SDLK_PERIOD, 190},    {SDLK_SLASH, 191},
        {SDLK_BACKSLASH, 220}, {SDLK_BACKQUOTE, 192}, {SDLK_KP_0, 96},      {SDLK_KP_9, 105},
        {SDLK_KP_MULTIPLY, 106}, {SDLK_KP_PLUS, 107}, {SDLK_KP_MINUS, 109}, {SDLK_KP_DIVIDE, 111},
        {SDLK_PRINTSCREEN, 0}, {SDLK_F13, 0},        {SDLK_UNKNOWN, 0},
    };
    for (auto [sym, vk] : rows) EXPECT_EQ(sdl_virtual_key(sym), vk) << SDL_GetKeyName(sym);
}

}  // namespace

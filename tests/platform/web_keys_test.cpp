// web_keys_test.cpp -- the browser's key names give the same virtual-key codes as the desktop
// backend's key symbols for the same keys, so the window procedure's one key table serves both.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/sdl/sdl.h"
#include "platform/web/web_keys.h"

namespace {

// Neither side's code is written out here: each row runs a browser key name and an SDL symbol
// through their own mappings and compares the results. The numbers themselves are pinned in the
// SdlKeys test, for example 65 for SDLK_a, so a new key needs a row there as well.
TEST(WebKeys, SameCodesAsTheDesktop) {
    // Digits, letters, F keys and numpad digits are sampled at both ends of their ranges, where an
    // off-by-one would show.
    const std::pair<const char*, SDL_Keycode> rows[] = {
        {"Digit0", SDLK_0},        {"Digit1", SDLK_1},          {"Digit9", SDLK_9},
        {"KeyA", SDLK_a},          {"KeyM", SDLK_m},            {"KeyZ", SDLK_z},
        {"F1", SDLK_F1},           {"F8", SDLK_F8},             {"F9", SDLK_F9},
        {"F12", SDLK_F12},         {"Escape", SDLK_ESCAPE},     {"Space", SDLK_SPACE},
        {"Enter", SDLK_RETURN},    {"NumpadEnter", SDLK_KP_ENTER}, {"Backspace", SDLK_BACKSPACE},
        {"Tab", SDLK_TAB},         {"CapsLock", SDLK_CAPSLOCK}, {"ShiftLeft", SDLK_LSHIFT},
        {"ShiftRight", SDLK_RSHIFT}, {"ControlLeft", SDLK_LCTRL}, {"ControlRight", SDLK_RCTRL},
        {"AltLeft", SDLK_LALT},    {"AltRight", SDLK_RALT},     {"PageUp", SDLK_PAGEUP},
        {"PageDown", SDLK_PAGEDOWN}, {"End", SDLK_END},         {"Home", SDLK_HOME},
        {"ArrowLeft", SDLK_LEFT},  {"ArrowUp", SDLK_UP},        {"ArrowRight", SDLK_RIGHT},
        {"ArrowDown", SDLK_DOWN},  {"Insert", SDLK_INSERT},     {"Delete", SDLK_DELETE},
        {"Minus", SDLK_MINUS},     {"Equal", SDLK_EQUALS},      {"BracketLeft", SDLK_LEFTBRACKET},
        {"BracketRight", SDLK_RIGHTBRACKET}, {"Semicolon", SDLK_SEMICOLON}, {"Quote", SDLK_QUOTE},
        {"Comma", SDLK_COMMA},     {"Period", SDLK_PERIOD},     {"Slash", SDLK_SLASH},
        {"Backslash", SDLK_BACKSLASH}, {"Backquote", SDLK_BACKQUOTE}, {"Numpad0", SDLK_KP_0},
        {"Numpad1", SDLK_KP_1},    {"Numpad9", SDLK_KP_9},      {"NumpadMultiply", SDLK_KP_MULTIPLY},
        {"NumpadAdd", SDLK_KP_PLUS}, {"NumpadSubtract", SDLK_KP_MINUS}, {"NumpadDecimal", SDLK_KP_PERIOD},
        {"NumpadDivide", SDLK_KP_DIVIDE},
    };
    for (auto [code, sym] : rows) {
        // Zero means no code, so without this check a key missing from both mappings would pass as
        // 0 == 0.
        EXPECT_NE(sdl_virtual_key(sym), 0u) << code;
        EXPECT_EQ(web_virtual_key(code), sdl_virtual_key(sym)) << code;
    }
}

TEST(WebKeys, NamesWithoutACode) {
    // Near misses of valid names: F0 and F13 lie just outside F1 to F12, F123 starts with the
    // valid F12, Digit10 and KeyAB run one character too long, and Keya and pagedown differ only
    // in case.
    for (const char* code : {"", "F13", "F0", "F123", "Digit", "Digit10", "KeyAB", "Keya", "Numpad10",
                             "PrintScreen", "MetaLeft", "ContextMenu", "pagedown"})
        EXPECT_EQ(web_virtual_key(code), 0u) << code;
    // Null counts as an unknown name, so the pointer has to be checked before any character is
    // read.
    EXPECT_EQ(web_virtual_key(nullptr), 0u);
}

}  // namespace

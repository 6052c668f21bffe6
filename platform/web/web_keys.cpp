// web_keys.cpp -- KeyboardEvent.code names to virtual-key codes.
#include "platform/web/web_keys.h"

#include <cstring>

namespace {

// Turns a browser key name into a virtual-key code in two stages: numbered and letter names are
// computed from their prefix, and whatever those rules reject falls through to an exact,
// case-sensitive search of a table. A result of 0 makes web_key queue no message.
struct WebKey {
    const char* code;
    uint32_t vkey;
};

// Left and right modifiers share one code, so web_key keeps a single shift and a single control
// state.
const WebKey k_web_keys[] = {
    {"Escape", 27},        {"Space", 32},        {"Enter", 13},        {"NumpadEnter", 13},
    {"Backspace", 8},      {"Tab", 9},           {"CapsLock", 20},     {"ShiftLeft", 16},
    {"ShiftRight", 16},    {"ControlLeft", 17},  {"ControlRight", 17}, {"AltLeft", 18},
    {"AltRight", 18},      {"PageUp", 33},       {"PageDown", 34},     {"End", 35},
    {"Home", 36},          {"ArrowLeft", 37},    {"ArrowUp", 38},      {"ArrowRight", 39},
    {"ArrowDown", 40},     {"Insert", 45},       {"Delete", 46},       {"Minus", 189},
    {"Equal", 187},        {"BracketLeft", 219}, {"BracketRight", 221}, {"Semicolon", 186},
    {"Quote", 222},        {"Comma", 188},       {"Period", 190},      {"Slash", 191},
    {"Backslash", 220},    {"Backquote", 192},   {"Numpad0", 96},      {"NumpadMultiply", 106},
    {"NumpadAdd", 107},    {"NumpadSubtract", 109}, {"NumpadDecimal", 110}, {"NumpadDivide", 111},
};

// The number after a prefix ("Digit7" -> 7), or -1.
int web_key_number(const char* code, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(code, prefix, n) != 0) return -1;
    const char* digits = code + n;
    // At most two digits, so value stays below 100; a bare prefix is no number either.
    if (*digits == 0 || std::strlen(digits) > 2) return -1;
    int value = 0;
    for (const char* c = digits; *c; ++c) {
        if (*c < '0' || *c > '9') return -1;
        value = value * 10 + (*c - '0');
    }
    return value;
}

}  // namespace

uint32_t web_virtual_key(const char* code) {
    if (code == nullptr) return 0;
    if (int d = web_key_number(code, "Digit"); d >= 0 && d <= 9) return 48 + d;
    // The checks run left to right, so a bare "Key" stops at its terminator before code[4] is
    // read.
    if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && code[4] == 0) return code[3];
    if (int f = web_key_number(code, "F"); f >= 1 && f <= 12) return 111 + f;
    // "Numpad7" gives 103; "NumpadAdd" yields -1 and goes on to the table, as does "Numpad0".
    if (int k = web_key_number(code, "Numpad"); k >= 1 && k <= 9) return 96 + k;
    for (const WebKey& k : k_web_keys)
        if (std::strcmp(code, k.code) == 0) return k.vkey;
    return 0;
}

// config.cpp -- config.ini: a character-by-character scanner for four numeric keys. Words
// choose the current key, numbers are stored under it; nothing is ever an error.
#include "engine/config.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/data_file.h"

int32_t g_config_values[4] = {-1, -1, -1, -1};

namespace {

const char* const k_config_keys[4] = {"width", "height", "flip", "buffer"};
constexpr int k_word_max = 128;  // a word ends after this many characters; 127 of them count

bool config_is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool config_is_digit(int c) { return c >= '0' && c <= '9'; }

// Reads a number whose first digit is c; the first non-digit after it is consumed unseen. A
// number above the largest value a key holds (2147483647) is that largest value: it saturates
// instead of wrapping to a negative or small number.
int32_t config_read_number(FILE* f, int c) {
    constexpr int32_t k_max = INT32_MAX;
    int32_t value = 0;
    while (config_is_digit(c)) {
        const int32_t digit = c - '0';
        value = value > (k_max - digit) / 10 ? k_max : value * 10 + digit;
        c = std::fgetc(f);
    }
    return value;
}

}  // namespace

void config_load(const char* path) {
    for (int32_t& v : g_config_values) v = -1;
    FILE* f = data_file_open(path);
    if (!f) return;

    int current = -1;
    bool in_comment = false;
    for (;;) {
        int c = std::fgetc(f);
        if (c == EOF) break;
        if (c == '\r' || c == '\n') {
            in_comment = false;
            continue;
        }
        if (in_comment) continue;
        if (c == '@') break;
        if (c == '/') {
            in_comment = true;
            continue;
        }
        if (config_is_letter(c)) {
            char word[k_word_max];
            int len = 0;
            word[len++] = static_cast<char>(c);
            int end;
            for (;;) {
                end = std::fgetc(f);
                if (end == EOF || end == ' ' || end == '\t' || len == k_word_max) break;
                word[len++] = static_cast<char>(end);
            }
            if (len > k_word_max - 1) len = k_word_max - 1;
            // Compared over the word's whole length: a NUL byte inside a word is one of its
            // characters, so "width", NUL, "x" is no key.
            for (int k = 0; k < 4; ++k)
                if (static_cast<size_t>(len) == std::strlen(k_config_keys[k]) &&
                    std::memcmp(word, k_config_keys[k], static_cast<size_t>(len)) == 0)
                    current = k;
            if (end == EOF) break;
            if (!config_is_digit(end)) continue;
            c = end;  // the character that ended the word starts a number
        }
        if (config_is_digit(c)) {
            const int32_t value = config_read_number(f, c);
            if (current >= 0) g_config_values[current] = value;
            continue;
        }
        // Anything else ("=", "-", punctuation, bytes >= 128) is skipped.
    }
    std::fclose(f);
}

int32_t config_get(int index) { return g_config_values[index]; }

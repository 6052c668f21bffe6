// tarvik_json.h -- the small text helpers of the tarvik reports: JSON strings and m:ss.s lengths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (uint8_t(c) < 32) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

inline std::string minutes_text(double seconds) {
    char buf[32];
    int whole = int(seconds);
    std::snprintf(buf, sizeof buf, "%d:%04.1f", whole / 60, seconds - 60 * (whole / 60));
    return buf;
}

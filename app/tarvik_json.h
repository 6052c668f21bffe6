// tarvik_json.h -- the small text helpers of the tarvik reports: JSON strings and m:ss.s lengths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/tarvik_commands.h"

inline std::string minutes_text(double seconds) {
    char buf[32];
    int whole = int(seconds);
    std::snprintf(buf, sizeof buf, "%d:%04.1f", whole / 60, seconds - 60 * (whole / 60));
    return buf;
}

// words.cpp -- transcoding a song's words to the glyph sheet's bytes and wrapping them to the
// text column.
#include "authoring/words.h"

#include <cstdio>

namespace {

// The code point of the well-formed UTF-8 sequence at s[i] and its length; 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a cut end).
size_t utf8_decode(const std::string& s, size_t i, uint32_t* cp) {
    // Builds the value six bits at a time: E2 80 99 starts as 2, becomes 0x80, then 0x2019. The
    // caller must pass i < s.size().
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    size_t n;
    // The range allowed for the first continuation byte. Lead bytes E0, ED, F0 and F4 narrow it,
    // which is how overlong forms, surrogates and values above U+10FFFF are caught without testing
    // the finished code point.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) n = 2, *cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, *cp = b & 0x0F, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, *cp = b & 0x07, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[i + k]);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
        *cp = (*cp << 6) | (c & 0x3F);
    }
    return n;
}

// The glyph-sheet bytes for a code point: "" for what is dropped, nullptr for what the sheet
// cannot show.
const char* fold(uint32_t cp, char* one) {
    if (cp == '\t') return " ";
    // These code points equal their sheet bytes. The result points into the caller's `one`, which
    // needs two bytes and must outlive the use of the result. 0xA0 and 0xAD are kept out so that
    // the switch can turn them into a space and nothing.
    if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA1 && cp <= 0xFF && cp != 0xAD)) {
        one[0] = char(cp);
        one[1] = 0;
        return one;
    }
    switch (cp) {
    case 0xA0: case 0x2002: case 0x2003: case 0x2004: case 0x2005: case 0x2006: case 0x2007: case 0x2008:
    case 0x2009: case 0x200A: case 0x202F: case 0x205F: case 0x3000:
        return " ";
    case 0xAD: case 0x200B: case 0x200C: case 0x200D: case 0x2060: case 0xFEFF:
        return "";  // soft hyphen, zero-width characters, a byte-order mark inside the text
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x02BC:
        return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033:
        return "\"";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212:
        return "-";
    case 0x2026:
        return "...";
    case 0x2039:
        return "<";
    case 0x203A:
        return ">";
    case 0x2022: case 0x2027:
        return "\xB7";  // a bullet as the middle dot
    case 0x0152:
        return "OE";
    case 0x0153:
        return "oe";
    case 0x20AC:
        return "EUR";
    default:
        return nullptr;
    }
}

std::string hex_code(uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", cp);
    return buf;
}

}  // namespace

// Decodes one code point at a time, folds it and appends the bytes. Unknown characters are
// gathered per line, so a line gives at most one warning however many it holds.
bool words_transcode(const std::string& utf8, WordsResult* out) {
    out->bytes.clear();
    size_t i = utf8.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int line = 1;
    std::string unknown;  // what this line could not show
    // Closes a line: reports its unknown characters under the current number before the counter
    // moves on. A comma in the list means at least two entries, hence "are".
    auto end_line = [&]() {
        if (!unknown.empty())
            out->warnings.push_back("line " + std::to_string(line) + ": " + unknown +
                                    (unknown.find(',') == std::string::npos ? " is" : " are") +
                                    " not in the album's glyph sheet: written as ?");
        unknown.clear();
        ++line;
        out->bytes += "\r\n";
    };
    while (i < utf8.size()) {
        uint32_t cp = 0;
        const size_t n = utf8_decode(utf8, i, &cp);
        if (n == 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "line %d: not UTF-8 (byte 0x%02X)", line, static_cast<unsigned char>(utf8[i]));
            out->error = buf;
            return false;
        }
        // Line ends are handled before fold, which knows no CR or LF and would make them '?'. CR
        // LF is taken as one end, so it does not count as two lines.
        if (cp == '\r' || cp == '\n') {
            end_line();
            i += (cp == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        char one[2];
        const char* folded = fold(cp, one);
        if (folded == nullptr) {
            out->bytes += '?';
            // Control characters are named by code alone, since printing them would garble the
            // warning; others appear quoted before the code.
            const std::string shown = cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) ? "'" + utf8.substr(i, n) + "' " : "";
            if (!unknown.empty()) unknown += ", ";
            unknown += shown + "(" + hex_code(cp) + ")";
        } else {
            out->bytes += folded;
        }
        i += n;
    }
    // Ends a last line that has no line break of its own. Empty input stays empty, and text that
    // already ended with a break gains no blank line.
    if (!unknown.empty() || (!out->bytes.empty() && out->bytes.back() != '\n')) end_line();
    return true;
}

// Fills each output line greedily. With every byte 1 wide and `wrap` 8, "one two three" becomes
// "one two" and "three", as all three words would need 13.
std::string words_wrap(const std::string& bytes, int wrap, int (*advance)(uint8_t)) {
    auto width = [&](const std::string& s) {
        int w = 0;
        for (char c : s) w += advance(static_cast<unsigned char>(c));
        return w;
    };
    std::string out;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        const bool ended = end != std::string::npos;
        if (!ended) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        at = ended ? end + 2 : end;
        // Lines that fit are copied untouched, spaces included; only wider ones are taken apart
        // into words.
        if (width(line) <= wrap) {
            out += line + "\r\n";
            continue;
        }
        std::string current;
        size_t k = 0;
        while (k < line.size()) {
            size_t space = line.find(' ', k);
            if (space == std::string::npos) space = line.size();
            // Consecutive spaces give empty words. Inside a line they are joined back and so keep
            // their width, but at the start of an output line they vanish, because an empty
            // `current` adds no space.
            std::string word = line.substr(k, space - k);
            k = space + 1;
            const std::string joined = current.empty() ? word : current + " " + word;
            if (width(joined) <= wrap) {
                current = joined;
                continue;
            }
            if (!current.empty()) out += current + "\r\n";
            current.clear();
            // A word wider than the column alone: broken where it no longer fits.
            while (width(word) > wrap) {
                size_t fit = 0;
                int w = 0;
                while (fit < word.size() && w + advance(static_cast<unsigned char>(word[fit])) <= wrap)
                    w += advance(static_cast<unsigned char>(word[fit++]));
                // Takes one byte even if it is wider than the column, otherwise the loop would
                // never end.
                if (fit == 0) fit = 1;
                out += word.substr(0, fit) + "\r\n";
                word.erase(0, fit);
            }
            // The rest of a broken word opens the next line, and following words may join it: at
            // `wrap` 4, "abcdefghij" leaves "ij" here.
            current = word;
        }
        out += current + "\r\n";
    }
    return out;
}

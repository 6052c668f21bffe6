// headless_window.cpp -- the headless backend's stand-in for a window: a virtual millisecond
// clock that only moves when the program sleeps, input replayed from a script at its virtual
// times, and PNG screenshots of the framebuffer. Two runs with the same script and data give the
// same bytes.
#include "platform/headless/headless.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>


#include "platform/headless/headless_internal.h"
#include "platform/files.h"

namespace {

// One run's whole state. headless_init and headless_shutdown each assign a fresh value, so a
// second run in the same process starts at time 0 with no keys held and no shots due.
struct HeadlessState {
    uint32_t now = 0;
    std::vector<HeadlessScriptEvent> script;
    // Index of the first event not yet delivered. It only moves forward, which works because the
    // script is sorted by time.
    size_t next_event = 0;
    uint32_t quit_at = 0;  // 0 = never
    bool quit_sent = false;
    uint32_t held_buttons = 0;    // MK_ flags of the buttons the script holds down
    uint32_t held_modifiers = 0;  // MK_SHIFT, MK_CONTROL
    bool alt_held = false;        // keys go as system key messages while Alt is down
    std::vector<PlatformShot> shots;  // not yet written
    // The last presented frame: the framebuffer itself while it lives, then a copy of it kept
    // for the shots still due at shutdown (see headless_present_release).
    const uint32_t* frame = nullptr;
    std::vector<uint32_t> frame_copy;
    int frame_width = 0;
    int frame_height = 0;
    bool output_failed = false;  // a screenshot could not be written
};

HeadlessState g_headless;

// ---- Script --------------------------------------------------------------------------------

struct KeyName {
    // Must be lower case: headless_key_code lowers the script's word before it compares.
    const char* name;
    uint32_t vkey;
};

// Virtual-key codes of the named keys; digits and letters are handled apart.
const KeyName k_key_names[] = {
    {"escape", 27},      {"esc", 27},          {"space", 32},       {"enter", 13},
    {"return", 13},      {"backspace", 8},     {"tab", 9},          {"capslock", 20},
    {"shift", 16},       {"control", 17},      {"ctrl", 17},        {"alt", 18},
    {"pageup", 33},      {"prior", 33},        {"pagedown", 34},    {"next", 34},
    {"end", 35},         {"home", 36},         {"left", 37},        {"up", 38},
    {"right", 39},       {"down", 40},         {"insert", 45},      {"delete", 46},
    {"minus", 189},      {"-", 189},           {"equals", 187},     {"=", 187},
    {"leftbracket", 219}, {"[", 219},          {"rightbracket", 221}, {"]", 221},
    {"semicolon", 186},  {";", 186},           {"apostrophe", 222}, {"'", 222},
    {"comma", 188},      {",", 188},           {"period", 190},     {".", 190},
    {"slash", 191},      {"/", 191},           {"backslash", 220},  {"\\", 220},
    {"grave", 192},      {"`", 192},
    {"keypad0", 96},     {"keypad1", 97},      {"keypad2", 98},     {"keypad3", 99},
    {"keypad4", 100},    {"keypad5", 101},     {"keypad6", 102},    {"keypad7", 103},
    {"keypad8", 104},    {"keypad9", 105},     {"keypadmultiply", 106}, {"keypadplus", 107},
    {"keypadminus", 109}, {"keypadperiod", 110}, {"keypaddivide", 111},
    {"volumedown", 174}, {"volumeup", 175},        {"medianext", 176},  {"mediaprevious", 177},
    {"mediastop", 178},  {"mediaplaypause", 179},
};

// The app command a media or volume key's press brings (as the Windows window gets it), 0 for
// other keys.
uint32_t media_key_command(uint32_t vkey) {
    switch (vkey) {
    case 174: return APPCOMMAND_VOLUME_DOWN;
    case 175: return APPCOMMAND_VOLUME_UP;
    case 176: return APPCOMMAND_MEDIA_NEXTTRACK;
    case 177: return APPCOMMAND_MEDIA_PREVIOUSTRACK;
    case 178: return APPCOMMAND_MEDIA_STOP;
    case 179: return APPCOMMAND_MEDIA_PLAY_PAUSE;
    default: return 0;
    }
}

bool parse_uint32(const std::string& s, uint32_t* out) {
    // Ten digits are enough for any 32-bit value, and with at most ten the 64-bit sum below cannot
    // overflow before the range check.
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFEull) return false;  // leaves room for the release one millisecond later
    *out = static_cast<uint32_t>(v);
    return true;
}

bool parse_coord(const std::string& s, int32_t* out) {
    // Seven characters keep the sum within 9999999, so the int32_t cannot overflow before the
    // range check. The minus sign counts as one of them.
    if (s.empty() || s.size() > 7) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    // A lone "-" has no digits and is refused.
    if (i == s.size()) return false;
    int32_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    if (s[0] == '-') v = -v;
    // The range of a signed 16-bit number, which is what a Windows mouse message has room for in
    // each half of its lparam.
    if (v < -32768 || v > 32767) return false;
    *out = v;
    return true;
}

// A word of the script as an error message shows it: in quotes, at most its first 60 bytes, with
// control characters, bytes above 126 and backslashes written as \xHH.
std::string quoted(const std::string& word) {
    constexpr size_t k_shown = 60;
    std::string q = "'";
    for (size_t i = 0; i < word.size() && i < k_shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        // The backslash is escaped as well, so a \xHH in the message can only stand for a byte and
        // not for text the script really held.
        if (c < 32 || c > 126 || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            q += hex;
        } else {
            q += static_cast<char>(c);
        }
    }
    // The limit counts bytes of the word, not of the result: 60 control characters come out as 240
    // characters between the quotes.
    return q + (word.size() > k_shown ? "'..." : "'");
}

// Parses one non-empty line into events; returns an error text or an empty string.
std::string script_line(const std::vector<std::string>& t, std::vector<HeadlessScriptEvent>* out) {
    // The caller skips lines without words, so t[0] exists. Each error returns before anything is
    // pushed, so a bad line adds no events of its own.
    HeadlessScriptEvent e;
    if (!parse_uint32(t[0], &e.time)) return "bad time " + quoted(t[0]) + " (milliseconds expected)";
    if (t.size() < 2) return "missing command after the time";
    const std::string& cmd = t[1];
    // n counts the words after the time and the command, hence n + 2. An empty string means the
    // count is right.
    auto args_exactly = [&](size_t n, const char* usage) -> std::string {
        return t.size() == n + 2 ? std::string() : "usage: TIME " + std::string(usage);
    };

    if (cmd == "key" || cmd == "keydown" || cmd == "keyup") {
        if (auto err = args_exactly(1, (cmd + " NAME").c_str()); !err.empty()) return err;
        e.vkey = headless_key_code(t[2]);
        if (!e.vkey) return "unknown key " + quoted(t[2]);
        if (cmd == "keyup") {
            e.message = WM_KEYUP;
            out->push_back(e);
            return {};
        }
        // One line can give three events: "100 key volumeup" pushes WM_KEYDOWN with 175 at 100,
        // WM_APPCOMMAND at 100 and WM_KEYUP with 175 at 101. "keydown" leaves out the last, so the
        // key stays down until a "keyup" line.
        e.message = WM_KEYDOWN;
        out->push_back(e);
        if (uint32_t command = media_key_command(e.vkey)) {
            // A copy, because e must keep the key's own code for the release pushed below.
            HeadlessScriptEvent a = e;
            a.message = WM_APPCOMMAND;
            a.vkey = command;
            out->push_back(a);
        }
        if (cmd == "key") {
            e.message = WM_KEYUP;
            e.time += 1;
            out->push_back(e);
        }
        return {};
    }
    if (cmd == "close") {
        if (auto err = args_exactly(0, "close"); !err.empty()) return err;
        e.message = WM_DESTROY;
        out->push_back(e);
        return {};
    }
    if (cmd == "wheel") {
        if (auto err = args_exactly(3, "wheel up|down X Y"); !err.empty()) return err;
        if (t[2] == "up")
            e.delta = 120;
        else if (t[2] == "down")
            e.delta = -120;
        else
            return "wheel direction must be up or down, not " + quoted(t[2]);
        if (!parse_coord(t[3], &e.x) || !parse_coord(t[4], &e.y)) return "bad position (integers X Y expected)";
        e.message = WM_MOUSEWHEEL;
        out->push_back(e);
        return {};
    }
    if (cmd == "click" || cmd == "press" || cmd == "release" || cmd == "drag") {
        bool click = cmd == "click";
        // The words are TIME, command, X, Y and an optional button, so four or five. A click takes
        // no button word and is therefore a left click.
        if (t.size() < 4 || t.size() > (click ? 4u : 5u))
            return click ? "usage: TIME click X Y" : "usage: TIME " + cmd + " X Y [left|middle|right]";
        if (!parse_coord(t[2], &e.x) || !parse_coord(t[3], &e.y)) return "bad position (integers X Y expected)";
        std::string button = t.size() == 5 ? t[4] : "left";
        uint32_t down, up;
        if (button == "left") {
            e.button = MK_LBUTTON, down = WM_LBUTTONDOWN, up = WM_LBUTTONUP;
        } else if (button == "middle") {
            e.button = MK_MBUTTON, down = WM_MBUTTONDOWN, up = WM_MBUTTONUP;
        } else if (button == "right") {
            e.button = MK_RBUTTON, down = WM_RBUTTONDOWN, up = WM_RBUTTONUP;
        } else {
            return "unknown button " + quoted(button) + " (left, middle or right)";
        }
        // A drag is a single move with the button's flag. It presses nothing by itself: a script
        // that wants a real drag puts "press" before it and "release" after it.
        if (cmd == "drag") {
            e.message = WM_MOUSEMOVE;
        } else if (cmd == "release") {
            e.message = up;
        } else {
            e.message = down;
        }
        out->push_back(e);
        if (click) {
            e.message = up;
            e.time += 1;
            out->push_back(e);
        }
        return {};
    }
    return "unknown command " + quoted(cmd);
}

// Turns a script event into the message the window procedure receives, with the button and
// modifier flags that the messages delivered before it leave held.
WindowMessage script_message(const HeadlessScriptEvent& e) {
    // Changes the held buttons and modifiers as well as reading them, so it has to run exactly
    // once for each event, in delivery order.
    HeadlessState& h = g_headless;
    WindowMessage m;
    m.message = e.message;
    switch (e.message) {
    case WM_KEYDOWN:
    case WM_KEYUP: {
        // Only Shift and Control have an MK_ flag. For other keys the flag is 0 and held_modifiers
        // stays as it was.
        uint32_t flag = e.vkey == 16 ? uint32_t{MK_SHIFT} : e.vkey == 17 ? uint32_t{MK_CONTROL} : 0u;
        if (e.message == WM_KEYDOWN)
            h.held_modifiers |= flag;
        else
            h.held_modifiers &= ~flag;
        m.wparam = e.vkey;
        // Alt and every key taken while Alt is down are system keys, which make no event.
        if (e.vkey == 18 || h.alt_held) m.message = e.message == WM_KEYDOWN ? WM_SYSKEYDOWN : WM_SYSKEYUP;
        // Updated after the message is chosen. With Alt pressed, A pressed and released, then Alt
        // released, all four come out as system keys, and the next key is an ordinary one again.
        if (e.vkey == 18) h.alt_held = e.message == WM_KEYDOWN;
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // The flag is set before wparam is built, so a press reports its own button as down. A
        // release clears it first and so reports only the buttons still held.
        h.held_buttons |= e.button;
        m.wparam = h.held_buttons | h.held_modifiers;
        m.lparam = make_lparam(e.x, e.y);
        break;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
        h.held_buttons &= ~e.button;
        m.wparam = h.held_buttons | h.held_modifiers;
        m.lparam = make_lparam(e.x, e.y);
        break;
    case WM_MOUSEMOVE:
        // The drag's button is added to this message only and is not stored in held_buttons, so
        // later messages don't carry it.
        m.wparam = h.held_buttons | e.button | h.held_modifiers;
        m.lparam = make_lparam(e.x, e.y);
        break;
    case WM_MOUSEWHEEL:
        // The signed delta goes in the high half as 16 bits: -120 becomes 0xFF88, which gives
        // 0xFF880000 when no button or modifier is held.
        m.wparam = (static_cast<uint32_t>(static_cast<uint16_t>(e.delta)) << 16) | h.held_buttons | h.held_modifiers;
        m.lparam = make_lparam(e.x, e.y);  // the screen origin is the client origin
        break;
    case WM_APPCOMMAND:
        // The command travels in the high half of lparam, as in the Windows message. Here e.vkey
        // is the app command that script_line put there, not a key code.
        m.lparam = e.vkey << 16;
        break;
    default:
        break;
    }
    return m;
}

// Moves every script message that is due by now into the queue, then the timed quit.
void headless_poll() {
    HeadlessState& h = g_headless;
    // The clock stands still during this loop. After a sleep from 0 to 50, one poll delivers the
    // events at 10, 30 and 50 in that order, however far apart they were.
    while (h.next_event < h.script.size() && h.script[h.next_event].time <= h.now) {
        WindowMessage m = script_message(h.script[h.next_event++]);
        platform_queue_push(m.message, m.wparam, m.lparam);
    }
    // quit_sent keeps later polls from queueing the quit again, since now stays past quit_at.
    if (h.quit_at && !h.quit_sent && h.now >= h.quit_at) {
        h.quit_sent = true;
        platform_queue_push(WM_DESTROY, 0, 0);
    }
}

// With all false, writes the shots due by now from the frame just presented. With all true, at
// shutdown, the rest are written from the last frame whatever their time. A shot that fails is
// dropped too, so each is tried once and the failure is kept in output_failed.
void write_pending_shots(bool all) {
    HeadlessState& h = g_headless;
    for (auto it = h.shots.begin(); it != h.shots.end();) {
        if (!all && it->ms > h.now) {
            ++it;
            continue;
        }
        // Reached only from shutdown: headless_present sets the frame before it calls here.
        if (h.frame == nullptr) {
            std::fprintf(stderr, "tinvale: no frame was presented; screenshot %s not written\n", it->path.c_str());
            h.output_failed = true;
        } else if (!headless_png_write(it->path, h.frame, h.frame_width, h.frame_height)) {
            std::fprintf(stderr, "tinvale: cannot write screenshot %s: %s\n", it->path.c_str(), std::strerror(errno));
            h.output_failed = true;
        }
        it = h.shots.erase(it);
    }
}


// Returns 0 when ready, 2 when the script cannot be read, is too large or does not parse, and 3
// when the WAV file cannot be created.
int headless_init(const PlatformOptions& options) {
    g_headless = HeadlessState{};
    HeadlessState& h = g_headless;
    if (!options.script_path.empty()) {
        FileKind kind = FileKind::Missing;
        std::FILE* in = file_open_regular(options.script_path.c_str(), &kind);
        if (in == nullptr) {
            std::fprintf(stderr, "%s: cannot read the script: %s\n", options.script_path.c_str(),
                         file_open_error(kind));
            return 2;
        }
        std::string text;
        char chunk[4096];
        // Stops as soon as the text passes the limit, so at most one chunk beyond 4 MiB is held. A
        // file of exactly 4 MiB is read to its end and accepted.
        for (size_t n; text.size() <= HEADLESS_SCRIPT_MAX && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            text.append(chunk, n);
        std::fclose(in);
        if (text.size() > HEADLESS_SCRIPT_MAX) {
            std::fprintf(stderr, "%s: the script is larger than %u bytes (4 MiB)\n", options.script_path.c_str(),
                         static_cast<unsigned>(HEADLESS_SCRIPT_MAX));
            return 2;
        }
        std::string error;
        if (!headless_script_parse(text, options.script_path, &h.script, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }
    h.quit_at = options.seconds_ms;
    h.shots = options.shots;
    std::stable_sort(h.shots.begin(), h.shots.end(),
                     [](const PlatformShot& a, const PlatformShot& b) { return a.ms < b.ms; });
    // Comes last, so that a bad script ends the start before any output file has been created.
    if (!options.wav_path.empty() && !headless_audio_set_wav(options.wav_path)) return 3;
    return 0;
}

bool headless_shutdown() {
    write_pending_shots(true);
    // The audio call stands first in the condition so that the WAV file is finished even when a
    // screenshot has failed.
    bool ok = headless_audio_finish() && !g_headless.output_failed;
    g_headless = HeadlessState{};
    return ok;
}

// Keeps the caller's pointer, not the pixels, so headless_present_release must be called for a
// framebuffer before its memory goes away; otherwise the shots written at shutdown would read
// freed memory.
void headless_present(const uint32_t* pixels, int width, int height, bool, int, int, int, int, const void*) {
    HeadlessState& h = g_headless;
    if (h.shots.empty() || !pixels || width <= 0 || height <= 0) return;  // nothing will be written
    // Shots take the whole framebuffer, written from the framebuffer itself: no copy per frame.
    h.frame = pixels;
    h.frame_width = width;
    h.frame_height = height;
    write_pending_shots(false);
}

void headless_present_release(const uint32_t* pixels) {
    HeadlessState& h = g_headless;
    // A buffer other than the one last kept needs nothing, since no later shot will read it.
    if (pixels == nullptr || h.frame != pixels) return;
    if (h.shots.empty()) {
        h.frame = nullptr;
        return;
    }
    // After this the frame points into our own copy, and the caller may free its pixels.
    h.frame_copy.assign(pixels, pixels + static_cast<size_t>(h.frame_width) * static_cast<size_t>(h.frame_height));
    h.frame = h.frame_copy.data();
}

// The one place where the clock moves forward. The sound device follows to the new time before
// this returns; script events that came due wait for the next poll.
void headless_sleep(uint32_t ms) {
    g_headless.now += ms;
    headless_audio_advance(g_headless.now);
}

}  // namespace

uint32_t headless_ticks() { return g_headless.now; }

const PlatformBackend* headless_backend() {
    // Built on the first call and kept for the life of the process, so the returned pointer stays
    // valid.
    static const PlatformBackend backend = [] {
        PlatformBackend b;
        b.name = "headless";
        b.init = headless_init;
        b.shutdown = headless_shutdown;
        b.poll = headless_poll;
        b.present = headless_present;
        b.present_release = headless_present_release;
        b.ticks = headless_ticks;
        b.sleep = headless_sleep;
        b.audio = headless_audio_device();
        b.deliver_all_due = true;
        return b;
    }();
    return &backend;
}

uint32_t headless_key_code(const std::string& name) {
    if (name.size() == 1) {
        char c = name[0];
        if (c >= '0' && c <= '9') return static_cast<uint32_t>(c);
        // Virtual-key codes of letters are their upper-case ASCII codes, so "a" and "A" both give
        // 65. Shift is not implied and needs a keydown line of its own.
        if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c);
    }
    std::string lower;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 can be.
    for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // "f5" gives 111 + 5 = 116. The letter "f" alone has already returned above, and "f13" falls
    // through to the table and is unknown.
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
        int n = std::atoi(lower.c_str() + 1);
        bool digits = std::all_of(lower.begin() + 1, lower.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits && n >= 1 && n <= 12) return static_cast<uint32_t>(111 + n);  // F1 = 112
    }
    for (const KeyName& k : k_key_names)
        if (lower == k.name) return k.vkey;
    return 0;
}

bool headless_script_parse(const std::string& text, const std::string& name,
                           std::vector<HeadlessScriptEvent>* events, std::string* error) {
    events->clear();
    std::istringstream in(text);
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // script.
    for (int number = 1; std::getline(in, line); ++number) {
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> t;
        // Splitting on white space also drops the carriage return of a file with Windows line
        // ends.
        for (std::string w; words >> w;) t.push_back(w);
        if (t.empty()) continue;
        std::string err = script_line(t, events);
        if (!err.empty()) {
            *error = name + ":" + std::to_string(number) + ": " + err;
            events->clear();
            return false;
        }
    }
    // Needed even for a script written in order, because releases are pushed one millisecond late.
    // "100 key a" and then "100 key b" push a down, a up, b down, b up; sorted, both presses at
    // 100 come before both releases at 101.
    std::stable_sort(events->begin(), events->end(),
                     [](const HeadlessScriptEvent& a, const HeadlessScriptEvent& b) { return a.time < b.time; });
    return true;
}

bool headless_png_write(const std::string& path, const uint32_t* pixels, int width, int height) {
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        // A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is
        // dropped. 0x00112233 becomes the bytes 11, 22, 33 in hex.
        rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    std::string png;
    if (!png_encode(rgb.data(), width, height, 3, &png)) {
        // png_encode reports no cause, so errno is set here for the message that
        // write_pending_shots prints. file_write_whole sets it for its own failures.
        errno = ENOMEM;
        return false;
    }
    return file_write_whole(path, png);
}

// mpris.cpp -- the MPRIS player on the session bus through sd-bus: the root interface
// (Identity, DesktopEntry, Raise, Quit) and the player interface (PlaybackStatus, Metadata,
// Volume; Play, Pause, PlayPause, Stop, Next, Previous) at /org/mpris/MediaPlayer2. Everything
// runs on the main thread, in the window's pump. Built without libsystemd, it registers nothing.
#include "platform/mpris/mpris.h"

#if TARVIK_MPRIS

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cmath>
#include <string>

namespace {

// Both interfaces are registered on this one object path; they differ only in interface name and
// vtable.
constexpr const char* k_path = "/org/mpris/MediaPlayer2";
constexpr const char* k_root = "org.mpris.MediaPlayer2";
constexpr const char* k_player = "org.mpris.MediaPlayer2.Player";
constexpr const char* k_name = "org.mpris.MediaPlayer2.tinvale";

// What one connection owns. The bus and slot pointers each hold a reference that mpris_close gives
// back before it resets the whole struct to these defaults, so a null bus means the player is
// closed.
struct Mpris {
    sd_bus* bus = nullptr;
    sd_bus_slot* root_slot = nullptr;
    sd_bus_slot* player_slot = nullptr;
    MprisWindow window;
    // The last state given to mpris_update. The property getters answer from it and do not ask the
    // album.
    PlatformMediaState state;
};

// The vtables are registered with null userdata, so the handlers find their window and state here;
// that allows one player per process.
Mpris g_mpris;

// D-Bus strings are UTF-8: well-formed sequences are kept, any other byte is read as Latin-1.
std::string utf8(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        // The length comes from the lead byte's top bits: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte or anything from 0xF8 up gives 0.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Refused here: a sequence cut off by the end of the string, the lead bytes 0xC0 and 0xC1
        // (overlong forms of ASCII) and those above 0xF4 (past U+10FFFF). A zero byte is refused
        // too and dropped below, since a D-Bus string cannot hold one.
        bool ok = n > 0 && i + n <= in.size() && c != 0 && !(n == 2 && c < 0xC2) && !(n == 4 && c > 0xF4);
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(in, i, n);
            i += n;
        } else {
            if (c != 0) {
                // ASCII was accepted above, so c is at least 0x80 and always takes two bytes: a
                // lone 0xE9 becomes 0xC3 0xA9.
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
            // One byte is used up even when the lead promised more, so the bytes after it are
            // judged afresh: 0xE9 0x41 gives an accented e, then A.
            ++i;
        }
    }
    return out;
}

// The command is a template argument, so each vtable entry gets a handler of its own without
// userdata. The caller gets an empty reply once the command is pushed, not once the album has
// acted on it.
template <int Command>
int method_push(sd_bus_message* m, void*, sd_bus_error*) {
    platform_media_push(Command);
    return sd_bus_reply_method_return(m, "");
}

// A window without this callback still gets the call answered, so the caller does not wait for a
// timeout.
int method_raise(sd_bus_message* m, void*, sd_bus_error*) {
    if (g_mpris.window.raise) g_mpris.window.raise();
    return sd_bus_reply_method_return(m, "");
}

int method_quit(sd_bus_message* m, void*, sd_bus_error*) {
    if (g_mpris.window.quit) g_mpris.window.quit();
    return sd_bus_reply_method_return(m, "");
}

// Seeking is not offered (CanSeek is false): the calls are answered and do nothing.
int method_ignore(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// The error keeps the pointers without copying the text, so both strings must outlive the call, as
// literals do. The negative result makes sd-bus send the error as the reply.
int method_open_uri(sd_bus_message*, void*, sd_bus_error* error) {
    return sd_bus_error_set_const(error, "org.freedesktop.DBus.Error.NotSupported", "the album plays only its own songs");
}

// Value is an int because sd-bus reads a "b" argument as an int.
template <int Value>
int property_bool(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", Value);
}

int property_identity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "Tinvale");
}

// The menu entry the package installs (tinvale.desktop).
int property_desktop_entry(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                           sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "tinvale");
}

// For "as" the count comes before the strings; 0 writes an empty array.
int property_no_strings(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                        sd_bus_error*) {
    return sd_bus_message_append(reply, "as", 0);
}

int property_rate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 1.0);
}

// "x" takes a 64-bit argument from the variable arguments; a plain 0 would be passed as an int.
int property_position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "x", int64_t{0});
}

// Any playback value other than playing or paused is reported as "Stopped".
int property_status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    const int p = g_mpris.state.playback;
    return sd_bus_message_append(reply, "s", p == PLAYBACK_PLAYING ? "Playing" : p == PLAYBACK_PAUSED ? "Paused" : "Stopped");
}

// The state holds percent and MPRIS a fraction: 80 is sent as 0.8.
int property_volume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", g_mpris.state.volume / 100.0);
}

// Only pushes a command. The stored state stays as it is, so property_volume gives the old value
// until mpris_update brings a new one.
int property_set_volume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*,
                        sd_bus_error*) {
    double v = 0;
    int r = sd_bus_message_read(value, "d", &v);
    if (r < 0) return r;
    // NaN would slip through both comparisons of the clamp below, and lround has no defined result
    // for it.
    if (!std::isfinite(v)) return -EINVAL;
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    // Rounded, not cut off: 0.29 * 100 comes out just under 29 and must still give 29.
    platform_media_push(MEDIA_SET_VOLUME, static_cast<int>(std::lround(v * 100)));
    return 0;
}

// Writes one {sv} entry: the key, then a variant of the given type. For 's' and 'o' `value` is the
// string itself, for 'x' the address of a 64-bit integer. The first failure skips the remaining
// steps and is returned.
int metadata_entry(sd_bus_message* reply, const char* key, char type, const void* value) {
    const char signature[2] = {type, 0};
    int r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(reply, 's', key);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', signature);
    if (r >= 0) r = sd_bus_message_append_basic(reply, type, value);
    // The variant closes first, then the entry around it.
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

int property_metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    const PlatformMediaState& s = g_mpris.state;
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    // A negative track means no song: the reply is an empty dictionary. This also keeps a minus
    // sign, which an object path may not contain, out of the path below.
    if (r < 0 || s.track < 0) return r < 0 ? r : sd_bus_message_close_container(reply);
    const std::string track = "/org/tarvik/tinvale/track/" + std::to_string(s.track);
    const std::string title = utf8(s.title), album = utf8(s.album), art = utf8(s.art_url);
    r = metadata_entry(reply, "mpris:trackid", 'o', track.c_str());
    if (r >= 0) r = metadata_entry(reply, "xesam:title", 's', title.c_str());
    if (r >= 0) r = metadata_entry(reply, "xesam:album", 's', album.c_str());
    // Length and cover are left out when not known, rather than sent as zero or an empty string.
    if (r >= 0 && s.length_us > 0) r = metadata_entry(reply, "mpris:length", 'x', &s.length_us);
    if (r >= 0 && !art.empty()) r = metadata_entry(reply, "mpris:artUrl", 's', art.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

// sd-bus keeps using this table while its slot lives, hence the static array. Properties marked
// CONST are never announced as changed, so their getters must keep giving the same value.
const sd_bus_vtable k_root_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", method_raise, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", method_quit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", property_bool<1>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", property_bool<1>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", property_bool<0>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", property_identity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", property_desktop_entry, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", property_no_strings, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", property_no_strings, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// The properties that mpris_update announces must carry EMITS_CHANGE here, and their type strings
// must match what the getters append.
const sd_bus_vtable k_player_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", method_push<MEDIA_NEXT>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", method_push<MEDIA_PREVIOUS>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", method_push<MEDIA_PAUSE>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", method_push<MEDIA_PLAY_PAUSE>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", method_push<MEDIA_STOP>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", method_push<MEDIA_PLAY>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", method_ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", method_ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", method_open_uri, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", property_status, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Rate", "d", property_rate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MinimumRate", "d", property_rate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", property_rate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Metadata", "a{sv}", property_metadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", property_volume, property_set_volume, 0,
                             SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE | SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Position", "x", property_position, 0, 0),
    SD_BUS_PROPERTY("CanGoNext", "b", property_bool<1>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoPrevious", "b", property_bool<1>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPlay", "b", property_bool<1>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPause", "b", property_bool<1>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanSeek", "b", property_bool<0>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanControl", "b", property_bool<1>, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

}  // namespace

// Opening again replaces the earlier player. The close also wipes the stored state, so
// mpris_update has to follow before the getters have a song to report. The name is requested last,
// so that a client seeing it appear finds both interfaces in place.
bool mpris_open(const MprisWindow& window) {
    mpris_close();
    g_mpris.window = window;
    if (sd_bus_open_user(&g_mpris.bus) < 0) {
        g_mpris.bus = nullptr;
        return false;
    }
    sd_bus* bus = g_mpris.bus;
    int r = sd_bus_add_object_vtable(bus, &g_mpris.root_slot, k_path, k_root, k_root_vtable, nullptr);
    if (r >= 0) r = sd_bus_add_object_vtable(bus, &g_mpris.player_slot, k_path, k_player, k_player_vtable, nullptr);
    // A second album running takes a name of its own, as players do: NAME.instancePID.
    if (r >= 0 && sd_bus_request_name(bus, k_name, 0) < 0) {
        // Without queueing flags a taken name fails at once instead of waiting for its owner.
        // Process 4242 then asks for org.mpris.MediaPlayer2.tinvale.instance4242.
        const std::string instance = std::string(k_name) + ".instance" + std::to_string(getpid());
        r = sd_bus_request_name(bus, instance.c_str(), 0);
    }
    if (r < 0) {
        // Drops whatever was registered before the failing step.
        mpris_close();
        return false;
    }
    return true;
}

void mpris_poll() {
    if (!g_mpris.bus) return;
    // Each step handles at most one message, and the handlers above run inside it. The loop ends
    // when nothing is left or on an error; the cap of 64 keeps a busy bus from holding up the
    // window, and the rest waits for the next poll.
    for (int i = 0; i < 64 && sd_bus_process(g_mpris.bus, nullptr) > 0; ++i) {
    }
}

void mpris_update(const PlatformMediaState& state) {
    // Stored before the signal is sent, because sd-bus calls the getters to fill in the new
    // values.
    g_mpris.state = state;
    if (!g_mpris.bus) return;
    sd_bus_emit_properties_changed(g_mpris.bus, k_path, k_player, "PlaybackStatus", "Metadata", "Volume", nullptr);
    // Sends the signal now instead of leaving it queued until the next mpris_poll.
    sd_bus_flush(g_mpris.bus);
}

// The slots go before the bus they belong to, and replies still queued are flushed before the
// connection closes. The reset leaves null pointers, so a second call finds nothing to release.
void mpris_close() {
    if (g_mpris.player_slot) sd_bus_slot_unref(g_mpris.player_slot);
    if (g_mpris.root_slot) sd_bus_slot_unref(g_mpris.root_slot);
    if (g_mpris.bus) sd_bus_flush_close_unref(g_mpris.bus);
    g_mpris = Mpris{};
}

#else

// The same four functions without a bus, so callers need no condition of their own; false is also
// what a missing session bus gives.
bool mpris_open(const MprisWindow&) { return false; }
void mpris_poll() {}
void mpris_update(const PlatformMediaState&) {}
void mpris_close() {}

#endif

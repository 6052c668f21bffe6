// extended_file.cpp -- loads the stored form of extended modules: a bounded reader over the bytes,
// the module's records in turn, and the samples' raw or Vorbis blocks. Nothing is read past the
// bytes there are, and no count makes it allocate more than the bytes (or, for Vorbis, what the
// stream really decodes to, within EXTENDED_TOTAL_FRAMES_MAX) allow.
#include "music/extended_file.h"

#include <algorithm>
#include <cstring>

#include "music/extended_module.h"
#include "music/vorbis.h"
#include "music/vorbis_file.h"

namespace {

// Counted in frames: how far a decoded Vorbis stream may fall short of the sample's stated length
// and still be padded with silence instead of shortening the sample.
constexpr size_t k_vorbis_slack = 8192;

// A cursor over bytes it does not own. The first read that does not fit clears ok for good, and
// from then on numbers read as 0, spans as null and texts as empty. Callers can so read a run of
// fields and test ok once, before they trust a count or touch a span.
struct Bytes {
    const uint8_t* p;
    size_t left;
    bool ok = true;

    // Only checks; the caller moves p and left itself. Once ok is false even a take of 0 fails, so
    // a span of no bytes after a failure is null, while one before it is a valid pointer.
    bool take(size_t n) {
        if (!ok || n > left) {
            ok = false;
            left = 0;
            return false;
        }
        return true;
    }
    uint8_t u8() {
        if (!take(1)) return 0;
        --left;
        return *p++;
    }
    uint16_t u16() {
        if (!take(2)) return 0;
        // Put together byte by byte, low byte first, so that neither the host's byte order nor
        // alignment matters: 0x34 0x12 gives 0x1234.
        const uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        left -= 2;
        return v;
    }
    uint32_t u32() {
        if (!take(4)) return 0;
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        left -= 4;
        return v;
    }
    const uint8_t* span(size_t n) {
        if (!take(n)) return nullptr;
        const uint8_t* at = p;
        p += n;
        left -= n;
        return at;
    }
    // One length byte, then that many characters without a terminator. An empty result may be an
    // empty name or a failed read; ok tells them apart.
    std::string text() {
        const size_t n = u8();
        const uint8_t* at = span(n);
        return at ? std::string(reinterpret_cast<const char*>(at), n) : std::string();
    }
};

void read_envelope(Bytes* b, ExtendedEnvelope* e) {
    const uint8_t flags = b->u8();
    e->on = flags & EXTENDED_ENVELOPE_ON;
    e->loop = flags & EXTENDED_ENVELOPE_LOOP;
    e->sustain = flags & EXTENDED_ENVELOPE_SUSTAIN;
    e->carry = flags & EXTENDED_ENVELOPE_CARRY;
    e->filter = flags & EXTENDED_ENVELOPE_FILTER;
    e->count = b->u8();
    e->loop_start = b->u8();
    e->loop_end = b->u8();
    e->sustain_start = b->u8();
    e->sustain_end = b->u8();
    // Tested before the loop below writes by this count. Clearing ok makes the whole file fail, as
    // extended_file_read looks at it after each instrument.
    if (e->count > 25) b->ok = false;
    for (int k = 0; k < e->count && b->ok; ++k) {
        e->ticks[k] = b->u16();
        e->values[k] = int8_t(b->u8());
    }
    // Points past the count are none: an envelope without points or with a loop or sustain
    // outside them plays without it.
    if (e->count == 0) e->on = e->loop = e->sustain = false;
    // Both ends are point indices and the end is included: with 4 points a loop 1..3 stays and
    // 1..4 is dropped. The envelope itself still plays.
    if (e->loop_start > e->loop_end || e->loop_end >= e->count) e->loop = false;
    if (e->sustain_start > e->sustain_end || e->sustain_end >= e->count) e->sustain = false;
}

// Reads one instrument in the stored field order. Values out of range are mended rather than
// refused; only running out of bytes or too many envelope points fails, and that shows in ok, not
// in a return value.
void read_instrument(Bytes* b, ExtendedInstrument* in, size_t samples) {
    in->name = b->text();
    const uint8_t* sample_of = b->span(EXTENDED_NOTES);
    const uint8_t* note_of = b->span(EXTENDED_NOTES);
    if (!sample_of || !note_of) return;
    for (int k = 0; k < EXTENDED_NOTES; ++k) {
        // Sample numbers count from 1, and 0 means no sample for the key.
        in->sample_of[k] = sample_of[k] <= samples ? sample_of[k] : 0;
        // Notes count from 1 too, so a key without a usable entry plays itself: index 59 holding 0
        // becomes note 60.
        in->note_of[k] = note_of[k] >= 1 && note_of[k] <= EXTENDED_NOTES ? note_of[k] : uint8_t(k + 1);
    }
    read_envelope(b, &in->volume);
    read_envelope(b, &in->panning);
    read_envelope(b, &in->pitch);
    in->fadeout = b->u16();
    in->vibrato_type = b->u8();
    in->vibrato_sweep = b->u8();
    in->vibrato_depth = b->u8();
    in->vibrato_rate = b->u8();
    in->global_volume = std::min<uint8_t>(b->u8(), 128);
    in->default_pan = int16_t(b->u16());
    // The cast turns a stored 0xFFFF into -1, the one negative value kept. Anything else outside
    // 0..64 becomes -1 as well.
    if (in->default_pan > 64 || in->default_pan < -1) in->default_pan = -1;
    in->pitch_pan_separation = b->u8();
    in->pitch_pan_center = b->u8();
    in->random_volume = b->u8();
    in->random_pan = b->u8();
    in->new_note = b->u8() & 3;
    in->duplicate_check = b->u8() & 3;
    in->duplicate_action = std::min<uint8_t>(b->u8(), 2);
    in->filter_cutoff = b->u8();
    in->filter_resonance = b->u8();
}

// A loop kept inside the sample; one that is empty is none.
void keep_loop(uint32_t length, uint32_t* start, uint32_t* end, uint8_t* flags, uint8_t on, uint8_t pingpong) {
    *end = std::min(*end, length);
    // The end is exclusive and already cut to the length, so start < end also proves the start
    // inside the sample. With length 1000, a loop 900..1200 becomes 900..1000, and one starting at
    // 1000 is dropped with both its flags.
    if (*start >= *end) {
        *start = *end = 0;
        *flags = uint8_t(*flags & ~(on | pingpong));
    }
}

// The sample's header and block. False when the form is broken; a Vorbis block that does not open
// sets *vorbis_code.
bool read_sample(Bytes* b, ExtendedSample* s, uint64_t* frames_left, ExtendedFileBlock* block, int* vorbis_code) {
    s->name = b->text();
    s->flags = b->u8();
    s->length = b->u32();
    s->loop_start = b->u32();
    s->loop_end = b->u32();
    s->sustain_start = b->u32();
    s->sustain_end = b->u32();
    s->c5_speed = b->u32();
    s->relative_note = int8_t(b->u8());
    s->finetune = int8_t(b->u8());
    s->volume = std::min<uint8_t>(b->u8(), 64);
    s->global_volume = std::min<uint8_t>(b->u8(), 64);
    s->pan = int16_t(b->u16());
    if (s->pan > 255 || s->pan < -1) s->pan = -1;
    s->vibrato_type = b->u8();
    s->vibrato_sweep = b->u8();
    s->vibrato_depth = b->u8();
    s->vibrato_rate = b->u8();
    const uint8_t type = b->u8();
    const uint32_t bytes = b->u32();
    const uint8_t* data = b->span(bytes);
    // One test covers every read above, the block's span included, and bounds the length before
    // anything is sized by it. frames_left is shared by all samples of the module, so many long
    // samples together fail too.
    if (!b->ok || s->length > EXTENDED_SAMPLE_FRAMES_MAX || s->length > *frames_left) return false;
    *frames_left -= s->length;
    *block = ExtendedFileBlock{type, bytes};
    if (type == EXTENDED_BLOCK_RAW) {
        // The block must hold exactly two bytes a frame, so the resize below never asks for more
        // than the bytes really present.
        if (bytes != size_t(s->length) * 2) return false;
        s->data.resize(s->length);
        for (uint32_t k = 0; k < s->length; ++k) s->data[k] = int16_t(data[2 * k] | data[2 * k + 1] << 8);
    } else if (type == EXTENDED_BLOCK_RAW8) {
        if (bytes != s->length) return false;
        s->data.resize(s->length);
        // Signed 8-bit values widened to the 16-bit range: -128 becomes -32768 and 127 becomes
        // 32512.
        for (uint32_t k = 0; k < s->length; ++k) s->data[k] = int16_t(int8_t(data[k]) * 256);
    } else if (type == EXTENDED_BLOCK_VORBIS) {
        const int code = extended_decode_vorbis(data, bytes, s->length, &s->data);
        if (code < 0) {
            *vorbis_code = code;
            return false;
        }
        // A stream a few blocks short ends in silence; one that ends far earlier cuts the sample
        // there, so that a small block never claims a long sample's memory.
        if (s->data.size() + k_vorbis_slack < s->length) s->length = uint32_t(s->data.size());
        s->data.resize(s->length, 0);
    } else {
        return false;
    }
    // Must follow the block, since a short Vorbis stream may just have lowered the length that the
    // loops are cut to.
    keep_loop(s->length, &s->loop_start, &s->loop_end, &s->flags, SAMPLE_LOOP, SAMPLE_PINGPONG);
    keep_loop(s->length, &s->sustain_start, &s->sustain_end, &s->flags, SAMPLE_SUSTAIN, SAMPLE_SUSTAIN_PINGPONG);
    return true;
}

}  // namespace

// Reads four bytes unconditionally; the caller makes sure they are there.
bool extended_file_is(const uint8_t* four) { return std::memcmp(four, EXTENDED_FILE_MAGIC, 4) == 0; }

// Decodes a mono stream to at most `frames` 16-bit samples. Returns a negative libvorbisfile code
// when the stream does not open, or OV_EIMPL when it is not mono. A stream that ends early still
// returns 0, so the caller has to compare out's size with what it wanted.
int extended_decode_vorbis(const uint8_t* block, uint32_t block_length, uint32_t frames, std::vector<int16_t>* out) {
    out->clear();
    VorbisSource source = vorbis_mem_open(block, block_length);
    ov_callbacks callbacks = {vorbis_mem_read, vorbis_mem_seek, vorbis_mem_close, vorbis_mem_tell};
    OggVorbis_File stream;
    const int code = ov_open_callbacks(&source, &stream, nullptr, 0, callbacks);
    if (code < 0) return code;
    const vorbis_info* info = ov_info(&stream, -1);
    if (info == nullptr || info->channels != 1) {
        ov_clear(&stream);
        return OV_EIMPL;
    }
    // Grown as the stream decodes, so that a block claiming a long sample costs only what it holds.
    int16_t chunk[4096];
    int bitstream = 0;
    while (out->size() < frames) {
        // In frames, capped at what chunk holds; ov_read takes and returns bytes, hence the
        // doubling here and the halving on insert.
        const size_t want = std::min<size_t>(frames - out->size(), 4096);
        const long got = ov_read(&stream, reinterpret_cast<char*>(chunk), int(want * 2), &bitstream);
        // 0 is the end of the stream and a negative value an error in it; either way what was
        // decoded so far is kept.
        if (got <= 0) break;
        out->insert(out->end(), chunk, chunk + size_t(got) / 2);
    }
    ov_clear(&stream);
    return 0;
}

// Reads the records strictly in stored order and copies what it keeps, so the module does not
// point into `bytes`. On any status but EXTENDED_FILE_LOADED, out may be half filled. error is set
// only for a bad Vorbis block; blocks may be null.
ExtendedFileStatus extended_file_read(const uint8_t* bytes, size_t size, ExtendedModule* out, ExtendedFileError* error,
                                      std::vector<ExtendedFileBlock>* blocks) {
    *out = ExtendedModule{};
    *error = ExtendedFileError{};
    if (blocks) blocks->clear();
    Bytes b{bytes, size};
    const uint8_t* magic = b.span(4);
    if (!magic || !extended_file_is(magic) || b.u16() != EXTENDED_FILE_VERSION) return EXTENDED_FILE_BROKEN;
    const uint8_t format = b.u8();
    if (format < EXTENDED_S3M || format > EXTENDED_IT) return EXTENDED_FILE_BROKEN;
    out->format = ExtendedFormat(format);
    out->channels = b.u8();
    out->initial_speed = b.u8();
    out->initial_tempo = b.u8();
    out->global_volume = std::min<uint8_t>(b.u8(), 128);
    out->mix_volume = b.u8();
    const uint16_t flags = b.u16();
    out->linear_slides = flags & EXTENDED_FILE_LINEAR;
    out->instruments = flags & EXTENDED_FILE_INSTRUMENTS;
    out->old_effects = flags & EXTENDED_FILE_OLD_EFFECTS;
    out->compatible_gxx = flags & EXTENDED_FILE_COMPATIBLE_GXX;
    out->fast_volume_slides = flags & EXTENDED_FILE_FAST_SLIDES;
    out->amiga_limits = flags & EXTENDED_FILE_AMIGA_LIMITS;
    out->stereo = flags & EXTENDED_FILE_STEREO;
    out->restart = b.u16();
    out->title = b.text();
    // A header cut short reads as 0 channels and ends here. The upper bound protects the
    // per-channel arrays filled below.
    if (out->channels < 1 || out->channels > EXTENDED_CHANNELS_MAX) return EXTENDED_FILE_BROKEN;
    for (int c = 0; c < out->channels; ++c) {
        out->channel_pan[c] = std::min<uint8_t>(b.u8(), 64);
        out->channel_volume[c] = std::min<uint8_t>(b.u8(), 64);
        const uint8_t channel_flags = b.u8();
        out->channel_muted[c] = channel_flags & 1;
        out->channel_surround[c] = channel_flags & 2;
    }

    const uint16_t orders = b.u16();
    const uint8_t* order_bytes = b.span(orders);
    // Also catches bytes that ran out among the channels, as the span is then null. An empty order
    // list passes.
    if (!order_bytes || orders > EXTENDED_ORDERS_MAX) return EXTENDED_FILE_BROKEN;
    out->orders.assign(order_bytes, order_bytes + orders);

    const uint16_t patterns = b.u16();
    // Each pattern takes at least 6 bytes, 2 for its rows and 4 for its packed size, so 200
    // patterns need 1200 bytes left before the list is sized.
    if (!b.ok || patterns > EXTENDED_PATTERNS_MAX || size_t(patterns) * 6 > b.left) return EXTENDED_FILE_BROKEN;
    out->patterns.resize(patterns);
    for (ExtendedPattern& p : out->patterns) {
        p.rows = b.u16();
        const uint32_t n = b.u32();
        const uint8_t* packed = b.span(n);
        if (!packed || p.rows < 1 || p.rows > EXTENDED_ROWS_MAX) return EXTENDED_FILE_BROKEN;
        p.packed.assign(packed, packed + n);
    }

    const uint16_t instruments = b.u16();
    // The least an instrument takes: an empty name, the key maps, three envelopes without points,
    // then fadeout 2, vibrato 4, volume 1, pan 2 and nine bytes.
    constexpr size_t k_instrument_least = 1 + 2 * EXTENDED_NOTES + 3 * 6 + 2 + 4 + 1 + 2 + 9;
    if (!b.ok || instruments > EXTENDED_INSTRUMENTS_MAX || instruments * k_instrument_least > b.left)
        return EXTENDED_FILE_BROKEN;
    // The samples' count follows the instruments; the key maps are checked against it after.
    out->instruments_list.resize(instruments);
    for (ExtendedInstrument& in : out->instruments_list) {
        // The real sample count is not read yet, so the key maps are held to the largest one
        // allowed for now.
        read_instrument(&b, &in, EXTENDED_SAMPLES_MAX);
        if (!b.ok) return EXTENDED_FILE_BROKEN;
    }

    const uint16_t samples = b.u16();
    // An empty name, flags, six u32, ten bytes (notes 2, volumes 2, pan 2, vibrato 4), the
    // block's type and size.
    constexpr size_t k_sample_least = 1 + 1 + 6 * 4 + 10 + 1 + 4;
    if (!b.ok || samples > EXTENDED_SAMPLES_MAX || samples * k_sample_least > b.left) return EXTENDED_FILE_BROKEN;
    // With 10 samples a key naming 10 stays, being the last one, and a key naming 11 falls silent.
    for (ExtendedInstrument& in : out->instruments_list)
        for (uint8_t& s : in.sample_of)
            if (s > samples) s = 0;
    out->samples.resize(samples);
    if (blocks) blocks->assign(samples, ExtendedFileBlock{});
    uint64_t frames_left = EXTENDED_TOTAL_FRAMES_MAX;
    for (size_t i = 0; i < out->samples.size(); ++i) {
        ExtendedFileBlock block;
        int vorbis_code = 0;
        const bool read = read_sample(&b, &out->samples[i], &frames_left, &block, &vorbis_code);
        // Stored before the result is looked at, so the caller also learns the type and size of a
        // Vorbis block that failed to open.
        if (blocks) (*blocks)[i] = block;
        // Tested before `read`, which is false in this case too; the other order would report a
        // bad Vorbis block as a broken file.
        if (vorbis_code < 0) {
            error->vorbis_code = vorbis_code;
            error->sample = int32_t(i);
            return EXTENDED_FILE_BAD_VORBIS;
        }
        if (!read) return EXTENDED_FILE_BROKEN;
    }
    return EXTENDED_FILE_LOADED;
}

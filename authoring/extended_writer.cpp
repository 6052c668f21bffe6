// extended_writer.cpp -- the stored form of extended modules, field by field in the order the
// loader (music/extended_file.cpp) reads them.
#include "authoring/extended_writer.h"

#include <algorithm>

#include "music/extended_file.h"
#if !TARVIK_NO_VORBIS_ENCODER
#include "authoring/vorbis_encode.h"
#endif

namespace {

// Builds the stored form of an extended module as one growing byte vector, low byte first.
// extended_write puts down the header, channels, orders and patterns, then has write_instrument
// and write_sample append each entry to the same Out. Nothing is patched afterwards, so a count or
// size must be known and written before the data it describes. The order and width of these writes
// are the format itself: a change here needs the same change in the loader.
struct Out {
    std::vector<uint8_t> b;
    void u8(uint32_t v) { b.push_back(uint8_t(v)); }
    // Bits above the sixteenth are dropped by the cast in u8: 0x12345 is written as 45 23.
    void u16(uint32_t v) {
        u8(v & 0xFF);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void bytes(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
    void text(const std::string& s) {
        // The length goes in front as a single byte, hence the cut at 255; no terminating zero is
        // written.
        const size_t n = std::min<size_t>(s.size(), 255);
        u8(uint32_t(n));
        bytes(reinterpret_cast<const uint8_t*>(s.data()), n);
    }
};

void write_envelope(Out* o, const ExtendedEnvelope& e) {
    o->u8((e.on ? EXTENDED_ENVELOPE_ON : 0) | (e.loop ? EXTENDED_ENVELOPE_LOOP : 0) |
          (e.sustain ? EXTENDED_ENVELOPE_SUSTAIN : 0) | (e.carry ? EXTENDED_ENVELOPE_CARRY : 0) |
          (e.filter ? EXTENDED_ENVELOPE_FILTER : 0));
    // The capped count is both stored and used by the loop, so it agrees with the three-byte
    // points that follow: a count of 4 means 12 bytes.
    const int count = std::min<int>(e.count, 25);
    o->u8(uint32_t(count));
    o->u8(e.loop_start);
    o->u8(e.loop_end);
    o->u8(e.sustain_start);
    o->u8(e.sustain_end);
    for (int k = 0; k < count; ++k) {
        o->u16(e.ticks[k]);
        o->u8(uint8_t(e.values[k]));
    }
}

void write_instrument(Out* o, const ExtendedInstrument& in) {
    o->text(in.name);
    // The two note tables have no count in front; their size is fixed by EXTENDED_NOTES, which
    // writer and loader must share.
    o->bytes(in.sample_of, EXTENDED_NOTES);
    o->bytes(in.note_of, EXTENDED_NOTES);
    write_envelope(o, in.volume);
    write_envelope(o, in.panning);
    write_envelope(o, in.pitch);
    o->u16(in.fadeout);
    for (uint8_t v : {in.vibrato_type, in.vibrato_sweep, in.vibrato_depth, in.vibrato_rate}) o->u8(v);
    o->u8(in.global_volume);
    // Going through uint16_t, a negative value is stored as its two's complement, -1 as FF FF.
    o->u16(uint16_t(in.default_pan));
    for (uint8_t v : {in.pitch_pan_separation, in.pitch_pan_center, in.random_volume, in.random_pan, in.new_note,
                      in.duplicate_check, in.duplicate_action, in.filter_cutoff, in.filter_resonance})
        o->u8(v);
}

void write_sample(Out* o, const ExtendedSample& s, const ExtendedWriteOptions& options, int index,
                  ExtendedWriteReport* report) {
    // The smallest of the stated length, the frames really present and the limit, so the copy from
    // s.data below cannot run past its end. A sample stating 1000 frames but holding 800 is stored
    // with 800.
    const uint32_t length = std::min<uint32_t>({s.length, uint32_t(s.data.size()), EXTENDED_SAMPLE_FRAMES_MAX});
    o->text(s.name);
    o->u8(s.flags);
    o->u32(length);
    for (uint32_t v : {s.loop_start, s.loop_end, s.sustain_start, s.sustain_end, s.c5_speed}) o->u32(v);
    o->u8(uint8_t(s.relative_note));
    o->u8(uint8_t(s.finetune));
    o->u8(s.volume);
    o->u8(s.global_volume);
    o->u16(uint16_t(s.pan));
    for (uint8_t v : {s.vibrato_type, s.vibrato_sweep, s.vibrato_depth, s.vibrato_rate}) o->u8(v);
    // Only the kept frames are copied, so what lies beyond the cut affects neither the 8-bit test
    // nor the encoding.
    const std::vector<int16_t> frames(s.data.begin(), s.data.begin() + length);
    // A sample of 8-bit values (its low bytes all zero) keeps its size as it was in the tracker's file.
    const bool bytes8 = std::all_of(frames.begin(), frames.end(), [](int16_t v) { return (v & 0xFF) == 0; });
    // The size a Vorbis block has to beat, and the size written before raw data: 1000 frames count
    // 1000 bytes when 8-bit, else 2000. An empty sample passes the 8-bit test and becomes a raw
    // 8-bit block of size 0.
    const size_t raw_bytes = size_t(length) * (bytes8 ? 1 : 2);
#if !TARVIK_NO_VORBIS_ENCODER
    if (options.vorbis && length > 0) {
        const std::vector<uint8_t> block = vorbis_encode16(frames, index + 1, options.vorbis_quality);
        // An empty block, or one no smaller than the raw data, falls through to the raw form
        // below. The return after a stored block keeps the sample from being written twice.
        if (!block.empty() && block.size() < raw_bytes) {
            o->u8(EXTENDED_BLOCK_VORBIS);
            o->u32(uint32_t(block.size()));
            o->bytes(block.data(), block.size());
            if (report) ++report->vorbis_samples;
            return;
        }
    }
#else
    (void)options;
    (void)index;
#endif
    // Same shape as the Vorbis block: a kind byte, a 32-bit size in bytes, then the data.
    o->u8(bytes8 ? EXTENDED_BLOCK_RAW8 : EXTENDED_BLOCK_RAW);
    o->u32(uint32_t(raw_bytes));
    for (int16_t v : frames) {
        // Nothing is lost by the shift, as the low byte is known to be zero: 0x1200 is stored as
        // 12, and -256 as FF.
        if (bytes8) o->u8(uint8_t(v >> 8));
        else o->u16(uint16_t(v));
    }
    if (report) ++report->raw_samples;
}

}  // namespace

std::vector<uint8_t> extended_write(const ExtendedModule& m, const ExtendedWriteOptions& options,
                                    ExtendedWriteReport* report) {
    // Cleared first, so a report reused from an earlier call does not add up both.
    if (report) *report = ExtendedWriteReport{};
    Out o;
    o.bytes(reinterpret_cast<const uint8_t*>("END"), 3);
    o.u8(0);
    o.bytes(EXTENDED_FILE_MAGIC, 4);
    o.u16(EXTENDED_FILE_VERSION);
    for (uint8_t v : {uint8_t(m.format), m.channels, m.initial_speed, m.initial_tempo, m.global_volume, m.mix_volume})
        o.u8(v);
    o.u16((m.linear_slides ? EXTENDED_FILE_LINEAR : 0) | (m.instruments ? EXTENDED_FILE_INSTRUMENTS : 0) |
          (m.old_effects ? EXTENDED_FILE_OLD_EFFECTS : 0) | (m.compatible_gxx ? EXTENDED_FILE_COMPATIBLE_GXX : 0) |
          (m.fast_volume_slides ? EXTENDED_FILE_FAST_SLIDES : 0) | (m.amiga_limits ? EXTENDED_FILE_AMIGA_LIMITS : 0) |
          (m.stereo ? EXTENDED_FILE_STEREO : 0));
    o.u16(m.restart);
    o.text(m.title);
    for (int c = 0; c < m.channels && c < EXTENDED_CHANNELS_MAX; ++c) {
        o.u8(m.channel_pan[c]);
        o.u8(m.channel_volume[c]);
        o.u8((m.channel_muted[c] ? 1 : 0) | (m.channel_surround[c] ? 2 : 0));
    }
    // The list is cut to its limit before its count is written, so the count matches the entries
    // that follow. Patterns, instruments and samples below are handled the same way.
    const size_t orders = std::min<size_t>(m.orders.size(), EXTENDED_ORDERS_MAX);
    o.u16(uint32_t(orders));
    o.bytes(m.orders.data(), orders);
    const size_t patterns = std::min<size_t>(m.patterns.size(), EXTENDED_PATTERNS_MAX);
    o.u16(uint32_t(patterns));
    for (size_t p = 0; p < patterns; ++p) {
        o.u16(m.patterns[p].rows);
        // The packed cells are copied as they are; the size in front tells where the next pattern
        // begins.
        o.u32(uint32_t(m.patterns[p].packed.size()));
        o.bytes(m.patterns[p].packed.data(), m.patterns[p].packed.size());
    }
    const size_t instruments = std::min<size_t>(m.instruments_list.size(), EXTENDED_INSTRUMENTS_MAX);
    o.u16(uint32_t(instruments));
    for (size_t i = 0; i < instruments; ++i) write_instrument(&o, m.instruments_list[i]);
    const size_t samples = std::min<size_t>(m.samples.size(), EXTENDED_SAMPLES_MAX);
    o.u16(uint32_t(samples));
    for (size_t i = 0; i < samples; ++i) write_sample(&o, m.samples[i], options, int(i), report);
    return o.b;
}

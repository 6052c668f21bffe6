// jpeg.cpp -- baseline JPEG decoding: the marker and table parse, the bit reader over the
// entropy-coded data, table-driven Huffman decoding and the scan loop, which reconstructs one
// MCU row at a time and converts it straight to red, green, blue.
//
// Damaged files decode exactly as a byte-at-a-time, bit-at-a-time reader would decode them: a
// read past the end leaves the last byte in place, markers met inside the data are passed over
// (restart markers zero the DC predictors when the byte after them is taken), and a Huffman
// code that matches nothing yields the 16 bits read.
#include "graphics/jpeg.h"

#include <cstdlib>
#include <cstring>

namespace {

// Zig-zag position -> natural index r * 8 + u.
constexpr uint8_t k_natural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// cos(k pi / 16) sqrt(2) for k = 1..7 and 1 for k = 0, times 512, rounded down.
constexpr int32_t k_scale[8] = {512, 710, 668, 602, 512, 402, 277, 141};

// ---- Header parse ----------------------------------------------------------------------------

void jpeg_reject(JpegDecoder* d) { d->rejected = 1; }

// Builds the canonical codes of a table from its counts.
void jpeg_build_codes(HuffTable* t) {
    uint32_t code = 0;
    int k = 0;
    for (int n = 1; n <= 16; ++n) {
        for (int i = 0; i < t->counts[n - 1]; ++i) {
            t->lengths[k] = static_cast<uint8_t>(n);
            t->codes[k] = static_cast<uint16_t>(code);
            ++code;
            ++k;
        }
        code <<= 1;
    }
}

int jpeg_symbol_count(const HuffTable* t) {
    int s = 0;
    for (int i = 0; i < 16; ++i) s += t->counts[i];
    return s;
}

// Whether the frame can be decoded: one or three components with factors 1..4, component 0's
// factors the largest and divisible by the others, table identifiers 0..3 and a size of at
// most JPEG_MAX_PIXELS.
bool jpeg_frame_valid(const JpegDecoder* d) {
    if (!d->frame_seen || d->width <= 0 || d->height <= 0) return false;
    if (static_cast<int64_t>(d->width) * d->height > JPEG_MAX_PIXELS) return false;
    if (d->component_count != 1 && d->component_count != 3) return false;
    const JpegComponent* c0 = &d->components[0];
    for (int c = 0; c < d->component_count; ++c) {
        const JpegComponent* k = &d->components[c];
        if (k->h < 1 || k->h > 4 || k->v < 1 || k->v > 4) return false;
        if (k->tq < 0 || k->tq > 3 || k->td > 3 || k->ta > 3) return false;
        if (k->h > c0->h || k->v > c0->v || c0->h % k->h != 0 || c0->v % k->v != 0) return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (jpeg_symbol_count(&d->dc_tables[i]) > 256) return false;
        if (jpeg_symbol_count(&d->ac_tables[i]) > 256) return false;
    }
    return true;
}

}  // namespace

int jpeg_read_byte(JpegDecoder* d) {
    if (d->file.pos >= d->file.size) return -1;
    d->cur_byte = d->file.data[d->file.pos++];
    d->bit_pos = 0;
    return d->cur_byte;
}

// The two bytes do not pass through cur_byte: after a header parse that ends on a length, the
// scan's bits come from the last byte read singly (a fill byte 0xFF before a marker ends so).
int jpeg_read_u16(JpegDecoder* d) {
    if (d->file.pos >= d->file.size) return -1;
    int hi = d->file.data[d->file.pos++];
    if (d->file.pos >= d->file.size) return -1;
    int lo = d->file.data[d->file.pos++];
    return hi << 8 | lo;
}

int jpeg_read_headers(JpegDecoder* d) {
    // Every read that meets the end of the file ends the parse with 0 at once.
#define JPEG_READ(var, fn)        \
    int var = fn(d);              \
    if (var < 0) return 0
    JPEG_READ(first, jpeg_read_byte);
    if (first != 0xFF) return 0;
    for (;;) {
        JPEG_READ(m, jpeg_read_byte);
        if (m != 0xD8) {
            JPEG_READ(length, jpeg_read_u16);
            int32_t remaining = length - 2;
            if (m == 0xC0) {
                d->frame_seen = 1;
                JPEG_READ(p, jpeg_read_byte);
                d->precision = p;
                JPEG_READ(y, jpeg_read_u16);
                d->height = y;
                JPEG_READ(x, jpeg_read_u16);
                d->width = x;
                JPEG_READ(nf, jpeg_read_byte);
                d->component_count = nf;
                if ((nf != 1 && nf != 3) || length != 8 + 3 * nf) {
                    jpeg_reject(d);
                    return 0;
                }
                for (int c = 0; c < nf; ++c) {
                    JpegComponent* k = &d->components[c];
                    JPEG_READ(id, jpeg_read_byte);
                    k->id = id;
                    JPEG_READ(sampling, jpeg_read_byte);
                    k->h = sampling >> 4;
                    k->v = sampling & 15;
                    JPEG_READ(tq, jpeg_read_byte);
                    k->tq = tq;
                }
            } else if (m == 0xC4) {
                while (remaining > 0) {
                    JPEG_READ(tb, jpeg_read_byte);
                    if ((tb & 15) > 3) {
                        jpeg_reject(d);
                        return 0;
                    }
                    HuffTable* t = (tb & 0x10) ? &d->ac_tables[tb & 15] : &d->dc_tables[tb & 15];
                    int total = 0;
                    for (int i = 0; i < 16; ++i) {
                        JPEG_READ(n, jpeg_read_byte);
                        t->counts[i] = static_cast<uint8_t>(n);
                        total += n;
                    }
                    if (total > 256) {
                        jpeg_reject(d);
                        return 0;
                    }
                    for (int i = 0; i < total; ++i) {
                        JPEG_READ(sym, jpeg_read_byte);
                        t->symbols[i] = static_cast<uint8_t>(sym);
                    }
                    remaining -= 17 + total;
                    jpeg_build_codes(t);
                }
            } else if (m == 0xDB) {
                while (remaining > 0) {
                    JPEG_READ(tb, jpeg_read_byte);
                    if ((tb & 15) > 3) {
                        jpeg_reject(d);
                        return 0;
                    }
                    int32_t* q = d->quant_tables[tb & 15];
                    bool wide = (tb >> 4) != 0;
                    for (int i = 0; i < 64; ++i) {
                        if (wide) {
                            JPEG_READ(e, jpeg_read_u16);
                            q[i] = e;
                        } else {
                            JPEG_READ(e, jpeg_read_byte);
                            q[i] = e;
                        }
                    }
                    remaining -= wide ? 129 : 65;
                }
            } else if (m == 0xDD) {
                JPEG_READ(ri, jpeg_read_u16);
                d->restart_interval = ri;
            } else if (m == 0xDA) {
                if (!d->frame_seen) {
                    jpeg_reject(d);
                    return 0;
                }
                JPEG_READ(ns, jpeg_read_byte);
                for (int i = 0; i < ns; ++i) {
                    JPEG_READ(cs, jpeg_read_byte);
                    JPEG_READ(tb, jpeg_read_byte);
                    if ((tb >> 4) > 3 || (tb & 15) > 3) {
                        jpeg_reject(d);
                        return 0;
                    }
                    for (int c = 0; c < d->component_count && c < 3; ++c) {
                        if (d->components[c].id == cs) {
                            d->components[c].td = tb >> 4;
                            d->components[c].ta = tb & 15;
                        }
                    }
                }
                JPEG_READ(ss, jpeg_read_byte);
                d->scan_start = ss;
                JPEG_READ(se, jpeg_read_byte);
                d->scan_end = se;
                JPEG_READ(a, jpeg_read_byte);
                d->approx_high = a >> 4;
                d->approx_low = a & 15;
                return 1;
            } else if ((m >= 0xC1 && m <= 0xCF && m != 0xC4 && m != 0xCC)) {
                // Extended, progressive, lossless, hierarchical and arithmetic-coded frames.
                jpeg_reject(d);
                return 0;
            } else if (m == 0xD9) {
                return 0;
            } else {
                // Skip by the segment length; a length below 2 moves back, a seek before the
                // start of the file fails and leaves the position.
                int64_t to = d->file.pos + remaining;
                if (to >= 0) d->file.pos = to;
            }
        }
        JPEG_READ(next, jpeg_read_byte);
        if (next != 0xFF) return 0;
    }
#undef JPEG_READ
}

int jpeg_open_memory(JpegDecoder* d, const uint8_t* data, size_t size) {
    *d = JpegDecoder{};
    d->file.data = data;
    d->file.size = static_cast<int64_t>(size);
    jpeg_read_headers(d);
    return jpeg_frame_settle(d);
}

int jpeg_frame_settle(JpegDecoder* d) {
    if (d->rejected || !jpeg_frame_valid(d)) {
        d->rejected = 1;
        d->width = 0;
        d->height = 0;
        return 0;
    }
    return 1;
}

// ---- Block reconstruction --------------------------------------------------------------------

namespace {

// Dequantised value of one coefficient: the product formed modulo 2^64, shifted, and taken
// modulo 2^32 (valid files never come near either bound).
inline int32_t jpeg_dequant_one(uint64_t factor, int32_t coef) {
    uint64_t p = factor * static_cast<uint64_t>(static_cast<int64_t>(coef));
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(p) >> 9)));
}

inline uint32_t jm(uint32_t x, uint32_t k) { return static_cast<uint32_t>(static_cast<int32_t>(x * k) >> 9); }

// One-dimensional transform of the eight columns of v (stride 8), all columns side by side so
// that the compiler can keep them in vector registers. Arithmetic wraps modulo 2^32.
inline void jpeg_idct_columns(uint32_t* v) {
    uint32_t out[64];
    for (int c = 0; c < 8; ++c) {
        uint32_t x0 = v[c], x1 = v[8 + c], x2 = v[16 + c], x3 = v[24 + c];
        uint32_t x4 = v[32 + c], x5 = v[40 + c], x6 = v[48 + c], x7 = v[56 + c];
        uint32_t t10 = x0 + x4, t11 = x0 - x4, t13 = x2 + x6;
        uint32_t t12 = jm(x2 - x6, 724) - t13;
        uint32_t a0 = t10 + t13, a3 = t10 - t13, a1 = t11 + t12, a2 = t11 - t12;
        uint32_t z13 = x5 + x3, z10 = x5 - x3, z11 = x1 + x7, z12 = x1 - x7;
        uint32_t b7 = z11 + z13;
        uint32_t z5 = jm(z10 + z12, 946);
        uint32_t b6 = z5 - jm(z10, 1337) - b7;
        uint32_t b5 = jm(z11 - z13, 724) - b6;
        uint32_t b4 = jm(z12, 554) - z5 + b5;
        out[c] = a0 + b7;
        out[56 + c] = a0 - b7;
        out[8 + c] = a1 + b6;
        out[48 + c] = a1 - b6;
        out[16 + c] = a2 + b5;
        out[40 + c] = a2 - b5;
        out[32 + c] = a3 + b4;
        out[24 + c] = a3 - b4;
    }
    std::memcpy(v, out, sizeof out);
}

inline void jpeg_transpose(uint32_t* v) {
    for (int r = 0; r < 8; ++r)
        for (int c = r + 1; c < 8; ++c) {
            uint32_t t = v[r * 8 + c];
            v[r * 8 + c] = v[c * 8 + r];
            v[c * 8 + r] = t;
        }
}

}  // namespace

void jpeg_dequantise(const int32_t* coef, const int32_t* quant, int32_t* w) {
    for (int z = 0; z < 64; ++z) {
        int n = k_natural[z];
        uint64_t factor = static_cast<uint64_t>(static_cast<uint32_t>(quant[z])) *
                          static_cast<uint64_t>(k_scale[n >> 3] * k_scale[n & 7]);
        // quant entries are 0..65535, so the factor is exact; coef carries the sign.
        w[n] = jpeg_dequant_one(factor, coef[z]);
    }
}

void jpeg_idct(int32_t* w) {
    uint32_t* v = reinterpret_cast<uint32_t*>(w);
    jpeg_idct_columns(v);
    jpeg_transpose(v);
    jpeg_idct_columns(v);
    jpeg_transpose(v);
}

// ---- Colour conversion -----------------------------------------------------------------------

namespace {

// Per-value terms of the conversion, M(x - 128, K) for x = 0..255, and a clamp to 0..255 for
// the range the sums can reach.
struct JpegColourTables {
    int16_t red_cr[256], green_cr[256], green_cb[256], blue_cb[256];
    uint8_t clamp[1024];  // index value + 512
};

inline int32_t jpeg_m(int32_t x, int32_t k) { return (x * k) >> 9; }

const JpegColourTables& jpeg_colour_tables() {
    static const JpegColourTables tables = [] {
        JpegColourTables t{};
        for (int i = 0; i < 256; ++i) {
            t.red_cr[i] = static_cast<int16_t>(jpeg_m(i - 128, 717));
            t.green_cr[i] = static_cast<int16_t>(jpeg_m(i - 128, 365));
            t.green_cb[i] = static_cast<int16_t>(jpeg_m(i - 128, 176));
            t.blue_cb[i] = static_cast<int16_t>(jpeg_m(i - 128, 907));
        }
        for (int i = 0; i < 1024; ++i) t.clamp[i] = static_cast<uint8_t>(i < 512 ? 0 : i > 767 ? 255 : i - 512);
        return t;
    }();
    return tables;
}

}  // namespace

void jpeg_ycc_pixel(int y, int cb, int cr, uint8_t* out) {
    const JpegColourTables& t = jpeg_colour_tables();
    out[0] = t.clamp[512 + y + t.red_cr[cr]];
    out[1] = t.clamp[512 + y - t.green_cr[cr] - t.green_cb[cb]];
    out[2] = t.clamp[512 + y + t.blue_cb[cb]];
}

void jpeg_ycc_to_rgb(uint8_t* buffer, int32_t width, int32_t height) {
    int64_t n = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < n; ++i) {
        uint8_t* p = buffer + i * 3;
        jpeg_ycc_pixel(p[0], p[1], p[2], p);
    }
}

// ---- Entropy-coded data ----------------------------------------------------------------------

namespace {

constexpr int k_lookup_bits = 10;

// Huffman decoding by table. The reference decoding reads one bit per code length n and
// compares the code so far with the entries [first[n], first[n + 1]) of the table (a range that
// depends only on the code lengths); the first equal entry gives the symbol. The lookup table
// holds that outcome for every k_lookup_bits-bit prefix; longer codes are searched per length.
struct JpegHuffLookup {
    struct Entry {
        int16_t value;   // AC: the coefficient when `total` is set
        uint8_t symbol;
        uint8_t length;  // code length, 0 = not decided within k_lookup_bits
        uint8_t total;   // AC: code plus value bits when they fit the prefix (the code alone
                         // for the end of block), else 0
        uint8_t run;     // AC: zeros before the coefficient; 64 for the end of block
        uint8_t pad[2];  // eight bytes, so that the index scales in the address
    };
    Entry entries[1 << k_lookup_bits];
    int16_t first[18];        // first[n]: first entry compared at length n
    int32_t base_code[17];    // code of entry first[n], for lengths whose codes run on by one
    uint8_t run_on[17];       // the codes of length n's entries are consecutive
    const HuffTable* table;
};

void jpeg_build_lookup(const HuffTable* t, JpegHuffLookup* h, bool ac) {
    h->table = t;
    int nsym = jpeg_symbol_count(t);
    int k = 0;
    h->first[0] = h->first[1] = 0;
    for (int n = 1; n <= 16; ++n) {
        h->first[n] = static_cast<int16_t>(k);
        while (k < nsym && t->lengths[k] <= n) ++k;
        h->first[n + 1] = static_cast<int16_t>(k);
        bool consecutive = true;
        for (int i = h->first[n]; i + 1 < k; ++i)
            if (t->codes[i + 1] != t->codes[i] + 1) consecutive = false;
        h->run_on[n] = consecutive;
        h->base_code[n] = h->first[n] < k ? t->codes[h->first[n]] : 0;
    }
    // Entries in the order the bit-by-bit search meets them; a prefix keeps its first match.
    std::memset(h->entries, 0, sizeof h->entries);
    for (int n = 1; n <= k_lookup_bits; ++n) {
        for (int i = h->first[n]; i < h->first[n + 1]; ++i) {
            const int code = t->codes[i];
            if (code >= (1 << n)) continue;  // longer than n bits: never equal at this length
            const int shift = k_lookup_bits - n;
            for (int p = code << shift; p < (code + 1) << shift; ++p) {
                JpegHuffLookup::Entry& e = h->entries[p];
                if (e.length) continue;
                e.symbol = t->symbols[i];
                e.length = static_cast<uint8_t>(n);
                const int s = e.symbol & 15;
                const int total = n + s;
                e.run = static_cast<uint8_t>(e.symbol == 0 ? 64 : e.symbol >> 4);
                if (ac && e.symbol == 0) {
                    e.total = static_cast<uint8_t>(n);
                } else if (ac && total <= k_lookup_bits) {
                    int v = s ? (p >> (k_lookup_bits - total)) & ((1 << s) - 1) : 0;
                    if (s && v < (1 << (s - 1))) v -= (1 << s) - 1;
                    e.value = static_cast<int16_t>(v);
                    e.total = static_cast<uint8_t>(total);
                }
            }
        }
    }
}

// Pending restart markers: the bit index at which the byte after each one starts. The DC
// predictors are zeroed when that byte has begun to be read, which is checked where they are used.
struct JpegBits {
    const uint8_t* data;
    int64_t size;
    int64_t pos;
    uint64_t buf;       // next bits at the top
    int nbits;
    uint8_t last;       // the byte a read past the end delivers again
    uint64_t produced;  // bits put into buf since the start of the scan
    uint64_t resets[32];
    int reset_count;
    bool reset_passed;
};

// One data byte as the byte-at-a-time reader sees it.
uint8_t jpeg_next_data_byte(JpegBits* b) {
    if (b->pos >= b->size) return b->last;
    uint8_t v = b->data[b->pos++];
    if (v != 0xFF) return b->last = v;
    int m = 0;  // the end of the file counts as a stuffed zero
    while (b->pos < b->size) {
        m = b->data[b->pos++];
        if (m != 0xFF) break;
        m = 0;
    }
    if (m == 0) return b->last = 0xFF;
    if (m >= 0xD0 && m <= 0xD7) {
        uint64_t consumed = b->produced - b->nbits;
        int kept = 0;
        for (int i = 0; i < b->reset_count; ++i) {
            if (b->resets[i] < consumed)
                b->reset_passed = true;
            else
                b->resets[kept++] = b->resets[i];
        }
        b->reset_count = kept;
        if (kept < 32) b->resets[b->reset_count++] = b->produced;
    }
    if (b->pos < b->size) return b->last = b->data[b->pos++];
    return b->last = static_cast<uint8_t>(m);
}

inline void jpeg_refill(JpegBits* b) {
    while (b->nbits <= 56) {
        int want = (64 - b->nbits) >> 3;
        if (b->pos + 8 <= b->size) {
            // Bytes without 0xFF among the next eight are taken at once.
            uint64_t w;
            std::memcpy(&w, b->data + b->pos, 8);
            w = __builtin_bswap64(w);
            uint64_t inv = ~w;
            if (((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0) {
                uint64_t take = want == 8 ? w : w >> (64 - want * 8) << (64 - want * 8);
                b->buf |= take >> b->nbits;
                b->pos += want;
                b->nbits += want * 8;
                b->produced += static_cast<uint64_t>(want) * 8;
                b->last = b->data[b->pos - 1];
                return;
            }
        }
        uint8_t v = jpeg_next_data_byte(b);
        b->buf |= static_cast<uint64_t>(v) << (56 - b->nbits);
        b->nbits += 8;
        b->produced += 8;
    }
}

inline void jpeg_consume(JpegBits* b, int n) {
    b->buf <<= n;
    b->nbits -= n;
}

// Symbol of the next code, or the 16 bits read when no code matches. Needs 16 bits in buf.
inline int jpeg_huff_decode(JpegBits* b, const JpegHuffLookup* h) {
    const JpegHuffLookup::Entry& e = h->entries[b->buf >> (64 - k_lookup_bits)];
    if (e.length) {
        jpeg_consume(b, e.length);
        return e.symbol;
    }
    const HuffTable* t = h->table;
    for (int n = k_lookup_bits + 1; n <= 16; ++n) {
        int code = static_cast<int>(b->buf >> (64 - n));
        int lo = h->first[n], hi = h->first[n + 1];
        if (lo == hi) continue;
        if (h->run_on[n]) {
            int i = code - h->base_code[n];
            if (i >= 0 && i < hi - lo) {
                jpeg_consume(b, n);
                return t->symbols[lo + i];
            }
        } else {
            for (int i = lo; i < hi; ++i)
                if (t->codes[i] == code) {
                    jpeg_consume(b, n);
                    return t->symbols[i];
                }
        }
    }
    int code = static_cast<int>(b->buf >> 48);
    jpeg_consume(b, 16);
    return code;
}

// The signed value of the next s bits (s = 0..15). Needs s bits in buf.
inline int32_t jpeg_receive_extend(JpegBits* b, int s) {
    if (s == 0) return 0;
    int32_t v = static_cast<int32_t>(b->buf >> (64 - s));
    jpeg_consume(b, s);
    if (v < (1 << (s - 1))) v -= (1 << s) - 1;
    return v;
}

// Zeroes the predictors when a restart marker's following byte has begun to be read.
inline void jpeg_apply_resets(JpegBits* b, int32_t* dc_pred) {
    if (!b->reset_count && !b->reset_passed) return;
    uint64_t consumed = b->produced - b->nbits;
    int kept = 0;
    bool hit = b->reset_passed;
    for (int i = 0; i < b->reset_count; ++i) {
        if (b->resets[i] < consumed)
            hit = true;
        else
            b->resets[kept++] = b->resets[i];
    }
    b->reset_count = kept;
    b->reset_passed = false;
    if (hit) dc_pred[0] = dc_pred[1] = dc_pred[2] = 0;
}

struct JpegScanComponent {
    int h, v;    // blocks per MCU
    int fh, fv;  // output pixels per sample
    const JpegHuffLookup* dc;
    const JpegHuffLookup* ac;
    uint64_t factor[64];  // quantiser times prescale, by zig-zag position
    uint8_t* plane;       // one MCU row of samples
    int stride;
};

// Decodes one block of component c and writes its 64 samples at out (row stride `stride`).
// w is all zero on entry and is left so.
// The bit buffer lives in locals here and goes back to b around refills.
inline void jpeg_decode_block(JpegBits* b, const JpegScanComponent* sc, int32_t* dc_pred, int c,
                              int32_t* w, uint8_t* out, int stride) {
    bool any = false;  // an AC coefficient was written
    if (b->nbits < 32) jpeg_refill(b);
    uint64_t buf = b->buf;
    int nbits = b->nbits;
    // The DC difference: code and value bits take at most 31 of the 32 at hand.
    int s;
    const JpegHuffLookup::Entry& de = sc->dc->entries[buf >> (64 - k_lookup_bits)];
    if (de.length) {
        buf <<= de.length;
        nbits -= de.length;
        s = de.symbol & 15;
    } else {
        s = jpeg_huff_decode(b, sc->dc) & 15;
        buf = b->buf;
        nbits = b->nbits;
    }
    int32_t diff = 0;
    if (s) {
        diff = static_cast<int32_t>(buf >> (64 - s));
        buf <<= s;
        nbits -= s;
        if (diff < (1 << (s - 1))) diff -= (1 << s) - 1;
    }
    if (b->reset_count || b->reset_passed) {
        b->buf = buf;
        b->nbits = nbits;
        jpeg_apply_resets(b, dc_pred);
    }
    dc_pred[c] = static_cast<int32_t>(static_cast<uint32_t>(dc_pred[c]) + static_cast<uint32_t>(diff));
    const int32_t dc = jpeg_dequant_one(sc->factor[0], dc_pred[c]);
    const JpegHuffLookup* ac = sc->ac;
    for (int k = 1; k < 64;) {
        if (nbits < 32) {
            b->buf = buf;
            b->nbits = nbits;
            jpeg_refill(b);
            buf = b->buf;
            nbits = b->nbits;
        }
        const JpegHuffLookup::Entry e = ac->entries[buf >> (64 - k_lookup_bits)];
        if (e.length) {
            // A run past the last coefficient, or the end of block (run 64), ends the block
            // before any value bits.
            const int r = e.run;
            if (k + r > 63) {
                buf <<= e.length;
                nbits -= e.length;
                break;
            }
            k += r;
            int32_t v = e.value;
            if (e.total) {
                buf <<= e.total;
                nbits -= e.total;
            } else {
                // Value bits beyond the prefix: code and value together take at most 25 bits.
                buf <<= e.length;
                nbits -= e.length;
                const int sz = e.symbol & 15;
                v = 0;
                if (sz) {
                    v = static_cast<int32_t>(buf >> (64 - sz));
                    buf <<= sz;
                    nbits -= sz;
                    if (v < (1 << (sz - 1))) v -= (1 << sz) - 1;
                }
            }
            // A zero (a run of 16 zeros) is written as such; the transform of zeros adds nothing.
            const int at = k_natural[k];
            w[at] = jpeg_dequant_one(sc->factor[k], v);
            any = true;
            ++k;
            continue;
        }
        // A code longer than the prefix.
        b->buf = buf;
        b->nbits = nbits;
        const int rs = jpeg_huff_decode(b, ac);
        if (rs == 0) {
            buf = b->buf;
            nbits = b->nbits;
            break;
        }
        const int r = (rs >> 4) & 15;
        if (k + r > 63) {
            buf = b->buf;
            nbits = b->nbits;
            break;
        }
        k += r;
        const int32_t v = jpeg_receive_extend(b, rs & 15);
        buf = b->buf;
        nbits = b->nbits;
        if (v) {
            const int at = k_natural[k];
            w[at] = jpeg_dequant_one(sc->factor[k], v);
            any = true;
        }
        ++k;
    }
    b->buf = buf;
    b->nbits = nbits;
    if (!any) {
        // A lone DC term passes the transform unchanged.
        const uint8_t v = jpeg_sample(dc);
        for (int r = 0; r < 8; ++r) std::memset(out + r * stride, v, 8);
        return;
    }
    w[0] = dc;
    jpeg_idct_samples_clear(w, out, stride);
}

// Where row yy of red, green, blue goes: its place in band, or for grey output the row `rgb`,
// which jpeg_grey_row then averages into band.
inline uint8_t* jpeg_rgb_row(const JpegDecoder* d, uint8_t* band, int yy, uint8_t* rgb) {
    return d->grey_output ? rgb : band + static_cast<int64_t>(yy) * d->width * 3;
}

inline void jpeg_grey_row(const JpegDecoder* d, uint8_t* band, int yy, const uint8_t* rgb) {
    if (!d->grey_output) return;
    const int width = d->width;  // a local: the byte stores below could alias the record
    uint8_t* out = band + static_cast<int64_t>(yy) * width;
    for (int x = 0; x < width; ++x)
        out[x] = static_cast<uint8_t>((rgb[3 * x] + rgb[3 * x + 1] + rgb[3 * x + 2]) / 3);
}

// Converts the rows of one MCU row to red, green, blue (or grey) into band, row yy at band +
// yy x width x 3 (x 1 for grey output), replicating chroma samples on the way. Factors other
// than 1 and 2 are spread into the full-width rows `wide` first; for a grey picture `wide`
// holds a row of 128s. `rgb` is one row of red, green, blue for grey output.
void jpeg_convert_rows(const JpegDecoder* d, const JpegScanComponent* sc, int count, int rows, uint8_t* wide,
                       uint8_t* rgb, uint8_t* band) {
    const int width = d->width;
    if (count == 1) {
        // Chroma 128 turns the conversion into red = green = blue = the sample.
        for (int yy = 0; yy < rows; ++yy) {
            jpeg_ycc_row(sc[0].plane + yy * sc[0].stride, wide, wide, false, jpeg_rgb_row(d, band, yy, rgb), width);
            jpeg_grey_row(d, band, yy, rgb);
        }
        return;
    }
    const int fb = sc[1].fh, fr = sc[2].fh;
    // 4:2:0 rows in pairs that share their chroma rows.
    const bool pairs = !d->grey_output && fb == 2 && fr == 2 && sc[1].fv == 2 && sc[2].fv == 2;
    for (int yy = 0; yy < rows; ++yy) {
        const uint8_t* py = sc[0].plane + yy * sc[0].stride;
        if (pairs && yy + 1 < rows) {
            const int64_t at = static_cast<int64_t>(yy) * width * 3;
            jpeg_ycc_row_pair(py, py + sc[0].stride, sc[1].plane + (yy / 2) * sc[1].stride,
                              sc[2].plane + (yy / 2) * sc[2].stride, band + at, band + at + width * 3, width);
            ++yy;
            continue;
        }
        const uint8_t* pb = sc[1].plane + (yy / sc[1].fv) * sc[1].stride;
        const uint8_t* pr = sc[2].plane + (yy / sc[2].fv) * sc[2].stride;
        uint8_t* out = jpeg_rgb_row(d, band, yy, rgb);
        if (fb == fr && (fb == 1 || fb == 2)) {
            jpeg_ycc_row(py, pb, pr, fb == 2, out, width);
        } else {
            uint8_t* wb = wide;
            uint8_t* wr = wide + width;
            for (int x = 0; x < width; ++x) {
                wb[x] = pb[x / fb];
                wr[x] = pr[x / fr];
            }
            jpeg_ycc_row(py, wb, wr, false, out, width);
        }
        jpeg_grey_row(d, band, yy, rgb);
    }
}

// The scan loop. Without a sink each MCU row is converted straight into d->output; with one it
// goes to a band buffer of one MCU row's height, handed to the sink. False when memory is short
// (d->output is then zeroed) or the sink stopped.
bool jpeg_scan(JpegDecoder* d, JpegRowSink sink, void* context) {
    // A one-component scan has one 8 x 8 block per MCU whatever its sampling factors.
    const int count = d->component_count == 3 ? 3 : 1;
    const int h0 = count == 1 ? 1 : d->components[0].h;
    const int v0 = count == 1 ? 1 : d->components[0].v;
    const int mcu_w = 8 * h0, mcu_h = 8 * v0;
    const int mcus_x = (d->width + mcu_w - 1) / mcu_w;

    JpegScanComponent sc[3];
    // DC tables 0..3, then AC tables 0..3, each built when a component first uses it.
    auto* lookup = static_cast<JpegHuffLookup*>(std::malloc(8 * sizeof(JpegHuffLookup)));
    bool built[8] = {};
    bool ok = lookup != nullptr;
    for (int c = 0; c < count; ++c) {
        const JpegComponent* k = &d->components[c];
        JpegScanComponent* s = &sc[c];
        s->h = count == 1 ? 1 : k->h;
        s->v = count == 1 ? 1 : k->v;
        s->fh = h0 / s->h;
        s->fv = v0 / s->v;
        for (int z = 0; z < 64; ++z) {
            int n = k_natural[z];
            s->factor[z] = static_cast<uint64_t>(static_cast<uint32_t>(d->quant_tables[k->tq][z])) *
                           static_cast<uint64_t>(k_scale[n >> 3] * k_scale[n & 7]);
        }
        s->plane = nullptr;
        if (!lookup) continue;
        if (!built[k->td]) {
            jpeg_build_lookup(&d->dc_tables[k->td], &lookup[k->td], false);
            built[k->td] = true;
        }
        if (!built[4 + k->ta]) {
            jpeg_build_lookup(&d->ac_tables[k->ta], &lookup[4 + k->ta], true);
            built[4 + k->ta] = true;
        }
        s->dc = &lookup[k->td];
        s->ac = &lookup[4 + k->ta];
        s->stride = mcus_x * s->h * 8;
        s->plane = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(s->stride) * s->v * 8));
        if (!s->plane) ok = false;
    }
    // Two spread chroma rows, then for grey output one row of red, green, blue.
    const size_t row_bytes = (d->grey_output ? 5 : 2) * static_cast<size_t>(d->width);
    uint8_t* wide = static_cast<uint8_t*>(std::malloc(row_bytes));
    // Bytes of one output row, and the band of one MCU row's height for a sink.
    const size_t out_row = static_cast<size_t>(d->width) * (d->grey_output ? 1 : 3);
    uint8_t* band = sink ? static_cast<uint8_t*>(std::malloc(out_row * static_cast<size_t>(mcu_h))) : nullptr;
    bool done = false;
    if (ok && wide && (band || !sink)) {
        if (count == 1) std::memset(wide, 128, static_cast<size_t>(d->width));
        alignas(32) int32_t w[64] = {};
        JpegBits b{};
        b.data = d->file.data;
        b.size = d->file.size;
        b.pos = d->file.pos;
        b.last = d->cur_byte;
        d->dc_pred[0] = d->dc_pred[1] = d->dc_pred[2] = 0;
        done = true;
        for (int y0 = 0; y0 < d->height && done; y0 += mcu_h) {
            // Restart markers are expected only at the start of an MCU row: the rest of the
            // current byte is dropped there.
            if (d->restart_interval != 0) jpeg_consume(&b, b.nbits & 7);
            for (int mx = 0; mx < mcus_x; ++mx) {
                for (int c = 0; c < count; ++c) {
                    JpegScanComponent* s = &sc[c];
                    for (int by = 0; by < s->v; ++by)
                        for (int bx = 0; bx < s->h; ++bx)
                            jpeg_decode_block(&b, s, d->dc_pred, c, w,
                                              s->plane + by * 8 * s->stride + (mx * s->h + bx) * 8,
                                              s->stride);
                }
            }
            const int rows = d->height - y0 < mcu_h ? d->height - y0 : mcu_h;
            uint8_t* rgb = wide + 2 * static_cast<size_t>(d->width);
            if (sink) {
                jpeg_convert_rows(d, sc, count, rows, wide, rgb, band);
                done = sink(context, band, y0, rows);
            } else {
                jpeg_convert_rows(d, sc, count, rows, wide, rgb, d->output + static_cast<int64_t>(y0) * out_row);
            }
        }
        d->file.pos = b.pos;
    } else if (!sink) {
        std::memset(d->output, 0, out_row * static_cast<size_t>(d->height));
    }
    for (int c = 0; c < count; ++c) std::free(sc[c].plane);
    std::free(lookup);
    std::free(wide);
    std::free(band);
    return done;
}

}  // namespace

void jpeg_decode_scan(JpegDecoder* d) {
    if (d->rejected || d->width <= 0 || d->height <= 0 || !d->output) return;
    jpeg_scan(d, nullptr, nullptr);
}

bool jpeg_decode_bands(JpegDecoder* d, JpegRowSink sink, void* context) {
    if (d->rejected || d->width <= 0 || d->height <= 0 || !sink) return false;
    return jpeg_scan(d, sink, context);
}

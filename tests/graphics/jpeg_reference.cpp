// jpeg_reference.cpp -- the decoder written step by step as the format rules read, reading its
// file with one fgetc per byte and seeking over skipped segments; kept slow on purpose.
#include "jpeg_reference.h"

#include <cstdio>
#include <cstring>

namespace {

// Decodes one baseline JPEG file into RGB bytes, with every step working on the single global
// state r. ref_load_jpeg clears r, opens the file, lets read_headers collect the frame and tables,
// and asks frame_accepted whether the picture may be decoded. decode_scan then alternates
// decode_block, which pulls bits through get_bit, with reconstruct_and_place, which writes samples
// to the output; three-component pictures end with ycc_to_rgb in place. Header and bit reading
// share the file position, cur_byte and bit_pos, so their order decides which bits are decoded.
// Because r is shared, two decodes cannot overlap.
struct RefHuff {
    uint8_t counts[16];
    uint8_t symbols[256];
    uint8_t lengths[256];
    uint16_t codes[256];
};

struct RefComponent {
    // h and v are the sampling factors, tq picks the quantisation table, and td and ta pick the DC
    // and AC Huffman tables. td and ta stay 0 for a component that no scan entry names.
    int32_t id, h, v, tq, td, ta;
};

struct RefDecoder {
    FILE* file;
    int32_t width, height;
    // Borrowed from the vector of the picture being returned; r does not own it.
    uint8_t* output;
    int32_t precision, component_count, restart_interval;
    RefComponent components[3];
    RefHuff ac_tables[4], dc_tables[4];
    // Entries stay in the order of the file, which is zig-zag, the same order decode_block uses
    // for coefficients.
    int32_t quant_tables[4][64];
    int32_t scan_start, scan_end, approx_high, approx_low;
    int32_t dc_pred[3];
    // Counts the bits already taken from cur_byte; 0 makes get_bit fetch a new byte first.
    int32_t bit_pos;
    // Holds the last byte that read_byte got, header bytes included. It survives the end of the
    // file, so it also decides the bits of a picture whose data runs out.
    uint8_t cur_byte;
    bool frame_seen, rejected;
};

RefDecoder r;

// Indexed by natural position row * 8 + column, giving the zig-zag index: entry 8, row 1 column 0,
// is 2.
const int k_zigzag[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                          3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                          10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                          21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};
// Prescale factors in units of 1/512, one per row and one per column, that idct_1d expects to be
// multiplied in already.
const int32_t k_s[8] = {512, 710, 668, 602, 512, 402, 277, 141};

// Returns false at the end of the file, leaving cur_byte as it was.
bool read_byte(int* out) {
    // A failed read returns before the two stores below, and get_bit relies on that at the end of
    // the file.
    int c = std::fgetc(r.file);
    if (c == EOF) return false;
    r.cur_byte = static_cast<uint8_t>(c);
    r.bit_pos = 0;
    *out = c;
    return true;
}

// Two bytes, big-endian, without touching cur_byte or bit_pos.
bool read_u16(int* out) {
    int a = std::fgetc(r.file);
    if (a == EOF) return false;
    int b = std::fgetc(r.file);
    if (b == EOF) return false;
    *out = a << 8 | b;
    return true;
}

// Hands out canonical codes: consecutive within a length, with a zero bit appended for the next
// length. Counts 0, 2, 1 give 00 and 01, then code 2 doubles to 4, which is 100. The counts must
// add up to at most 256, or the writes leave the arrays, so the caller checks the sum first.
void build_codes(RefHuff* t) {
    uint32_t code = 0;
    int k = 0;
    for (int n = 1; n <= 16; ++n) {
        for (int i = 0; i < t->counts[n - 1]; ++i) {
            t->lengths[k] = static_cast<uint8_t>(n);
            t->codes[k] = static_cast<uint16_t>(code);
            ++code;
            ++k;
        }
        code *= 2;
    }
}

int symbol_count(const RefHuff* t) {
    int s = 0;
    for (int i = 0; i < 16; ++i) s += t->counts[i];
    return s;
}

// Returns 1 with the file at the first byte of scan data, and 0 when parsing stops earlier. The 0
// is not a rejection by itself: a file that ends after a good frame is still decoded, while
// r.rejected rules the picture out for good.
int read_headers() {
    int b, m;
    if (!read_byte(&b) || b != 0xFF) return 0;
    for (;;) {
        if (!read_byte(&m)) return 0;
        // The start marker has no length field. Any other code, the end marker included, has two
        // bytes read as its length before it is looked at.
        if (m != 0xD8) {
            int length;
            if (!read_u16(&length)) return 0;
            // The length counts its own two bytes, so lengths 0 and 1 make this negative: the
            // table loops do not run, and a skipped segment seeks backwards.
            int remaining = length - 2;
            if (m == 0xC0) {
                r.frame_seen = true;
                int p, y, x, nf;
                if (!read_byte(&p)) return 0;
                r.precision = p;
                if (!read_u16(&y)) return 0;
                r.height = y;
                if (!read_u16(&x)) return 0;
                r.width = x;
                if (!read_byte(&nf)) return 0;
                r.component_count = nf;
                // Must come before the component loop, since r.components has room for three.
                if (nf == 0 || nf == 2 || nf > 3) {
                    r.rejected = true;
                    return 0;
                }
                // Two length bytes, one of precision, four of size and one count make 8, plus
                // three per component: 11 for grey, 17 for colour.
                if (length != 8 + 3 * nf) {
                    r.rejected = true;
                    return 0;
                }
                for (int c = 0; c < nf; ++c) {
                    int id, s, tq;
                    if (!read_byte(&id)) return 0;
                    r.components[c].id = id;
                    if (!read_byte(&s)) return 0;
                    r.components[c].h = s >> 4;
                    r.components[c].v = s & 15;
                    if (!read_byte(&tq)) return 0;
                    r.components[c].tq = tq;
                }
            } else if (m == 0xC4) {
                // One segment may carry several tables, each taking 17 bytes plus its symbols.
                while (remaining > 0) {
                    int tb;
                    if (!read_byte(&tb)) return 0;
                    int id = tb & 15;
                    if (id > 3) {
                        r.rejected = true;
                        return 0;
                    }
                    // Bit 4 selects the AC set and the low bits the slot, so 0x11 is AC table 1.
                    RefHuff* t = (tb & 0x10) ? &r.ac_tables[id] : &r.dc_tables[id];
                    int sum = 0;
                    for (int i = 0; i < 16; ++i) {
                        int n;
                        if (!read_byte(&n)) return 0;
                        t->counts[i] = static_cast<uint8_t>(n);
                        sum += n;
                    }
                    // Checked before any symbol is stored, because symbols holds 256 entries.
                    if (sum > 256) {
                        r.rejected = true;
                        return 0;
                    }
                    for (int i = 0; i < sum; ++i) {
                        int v;
                        if (!read_byte(&v)) return 0;
                        t->symbols[i] = static_cast<uint8_t>(v);
                    }
                    remaining -= 17 + sum;
                    build_codes(t);
                }
            } else if (m == 0xDB) {
                while (remaining > 0) {
                    int tb;
                    if (!read_byte(&tb)) return 0;
                    int id = tb & 15;
                    if (id > 3) {
                        r.rejected = true;
                        return 0;
                    }
                    for (int i = 0; i < 64; ++i) {
                        int v;
                        // Any non-zero high half means 16-bit entries, making a table 129 bytes
                        // long instead of 65.
                        if ((tb >> 4) != 0) {
                            if (!read_u16(&v)) return 0;
                        } else {
                            if (!read_byte(&v)) return 0;
                        }
                        r.quant_tables[id][i] = v;
                    }
                    remaining -= 65;
                    if ((tb >> 4) != 0) remaining -= 64;
                }
            } else if (m == 0xDD) {
                int ri;
                if (!read_u16(&ri)) return 0;
                r.restart_interval = ri;
            } else if (m == 0xDA) {
                // Without a frame there are no components for the scan entries to be matched with.
                if (!r.frame_seen) {
                    r.rejected = true;
                    return 0;
                }
                int ns;
                if (!read_byte(&ns)) return 0;
                for (int i = 0; i < ns; ++i) {
                    int cs, tb;
                    if (!read_byte(&cs)) return 0;
                    if (!read_byte(&tb)) return 0;
                    if ((tb >> 4) > 3 || (tb & 15) > 3) {
                        r.rejected = true;
                        return 0;
                    }
                    // Matching is by id, not by position; an entry whose id matches nothing is
                    // read and dropped.
                    for (int c = 0; c < r.component_count; ++c) {
                        if (r.components[c].id == cs) {
                            r.components[c].td = tb >> 4;
                            r.components[c].ta = tb & 15;
                        }
                    }
                }
                // These three bytes have to be consumed here, because the first get_bit continues
                // at the file position left behind.
                int ss, se, a;
                if (!read_byte(&ss)) return 0;
                r.scan_start = ss;
                if (!read_byte(&se)) return 0;
                r.scan_end = se;
                if (!read_byte(&a)) return 0;
                r.approx_high = a >> 4;
                r.approx_low = a & 15;
                return 1;
            } else if (m == 0xC1 || m == 0xC2 || m == 0xC3 || (m >= 0xC5 && m <= 0xCB) ||
                       (m >= 0xCD && m <= 0xCF)) {
                // Another kind of frame rejects the file even when a baseline frame came before
                // it.
                r.rejected = true;
                return 0;
            } else if (m == 0xD9) {
                return 0;
            } else {
                // Seeking past the end does not fail here; the next read_byte does, and that ends
                // the parse.
                std::fseek(r.file, remaining, SEEK_CUR);
            }
        }
        if (!read_byte(&b)) return 0;
        if (b != 0xFF) return 0;
    }
}

// Decides from the collected state alone, whatever read_headers returned. Fields that a cut file
// did not reach are still zero from the clearing, so a missing size or sampling factor is refused
// here.
bool frame_accepted() {
    if (r.rejected || !r.frame_seen) return false;
    if (r.width == 0 || r.height == 0) return false;
    // Needs 64 bits, as 65535 x 65535 does not fit in 32. The limit is inclusive: 8000 x 8000
    // passes.
    if (static_cast<int64_t>(r.width) * r.height > 64000000) return false;
    if (r.component_count != 1 && r.component_count != 3) return false;
    for (int c = 0; c < r.component_count; ++c) {
        RefComponent& k = r.components[c];
        // Zero factors must go first, since the remainders below divide by them.
        if (k.h == 0 || k.h > 4 || k.v == 0 || k.v > 4) return false;
        if (k.tq > 3) return false;
        if (k.h > r.components[0].h || k.v > r.components[0].v) return false;
        // decode_scan repeats samples by whole factors, so 3 over 2 cannot be handled, while 4
        // over 2 can.
        if (r.components[0].h % k.h != 0 || r.components[0].v % k.v != 0) return false;
    }
    // A file cut inside the sixteen counts leaves read_headers before its own sum check, so the
    // stored counts are measured again.
    for (int i = 0; i < 4; ++i)
        if (symbol_count(&r.dc_tables[i]) > 256 || symbol_count(&r.ac_tables[i]) > 256) return false;
    return true;
}

int get_bit() {
    if (r.bit_pos == 0) {
        int c;
        // At the end of the file nothing is stored, so the last byte supplies its eight bits again
        // and again.
        read_byte(&c);
        if (r.cur_byte == 0xFF) {
            int m;
            for (;;) {
                if (!read_byte(&m)) {
                    m = 0;  // the end of the file as a stuffed zero
                    break;
                }
                if (m != 0xFF) break;
            }
            // The prediction reset hangs on meeting a restart marker in the data, not on counting
            // MCUs.
            if (m >= 0xD0 && m <= 0xD7) r.dc_pred[0] = r.dc_pred[1] = r.dc_pred[2] = 0;
            if (m != 0) {
                int n;
                // After a marker the next byte becomes data as it is; if there is none, the marker
                // code itself does.
                read_byte(&n);
            } else {
                // Reading the stuffed zero overwrote cur_byte, so the data byte 0xFF is put back.
                r.cur_byte = 0xFF;
            }
        }
    }
    int bit = (r.cur_byte >> (7 - r.bit_pos)) & 1;
    r.bit_pos = (r.bit_pos + 1) % 8;
    return bit;
}

// Adds one bit at a time and compares with the codes of the current length. k can run forward
// without restarting because build_codes stored the entries by rising length.
int huff_decode(const RefHuff* t) {
    int code = 0, k = 0;
    int nsym = symbol_count(t);
    for (int n = 1; n <= 16; ++n) {
        code = code * 2 + get_bit();
        while (k < nsym && t->lengths[k] <= n) {
            if (t->codes[k] == code) return t->symbols[k];
            ++k;
        }
    }
    // No code matched: the sixteen bits themselves are returned, and decode_block masks them into
    // range.
    return code;
}

// Reads s bits and maps the lower half of their range to negative values. For s = 3, bits 101 give
// 5, and bits 010 give 2 - 7 = -5.
int32_t receive_extend(int s) {
    int32_t v = 0;
    for (int i = 0; i < s; ++i) v = v * 2 + get_bit();
    if (s == 0) return 0;
    if (v & (1 << (s - 1))) return v;
    return v - ((1 << s) - 1);
}

// Multiplies modulo 2^32 and then shifts as a signed number, so a negative product rounds down.
// mul9(100, 724) is 72400 >> 9 = 141.
uint32_t mul9(uint32_t x, int32_t k) {
    return static_cast<uint32_t>(static_cast<int32_t>(x * static_cast<uint32_t>(k)) >> 9);
}

// Works in place, so all eight inputs are loaded before the first store. Unsigned arithmetic keeps
// overflow from damaged data well defined.
void idct_1d(uint32_t* p, int stride) {
    uint32_t x0 = p[0], x1 = p[stride], x2 = p[2 * stride], x3 = p[3 * stride];
    uint32_t x4 = p[4 * stride], x5 = p[5 * stride], x6 = p[6 * stride], x7 = p[7 * stride];
    uint32_t t10 = x0 + x4;
    uint32_t t11 = x0 - x4;
    uint32_t t13 = x2 + x6;
    uint32_t t12 = mul9(x2 - x6, 724) - t13;
    uint32_t a0 = t10 + t13, a3 = t10 - t13, a1 = t11 + t12, a2 = t11 - t12;
    uint32_t z13 = x5 + x3, z10 = x5 - x3, z11 = x1 + x7, z12 = x1 - x7;
    uint32_t b7 = z11 + z13;
    uint32_t z5 = mul9(z10 + z12, 946);
    // z5 is shared by b6 and b4, and each of b6, b5 and b4 needs the one before it.
    uint32_t b6 = z5 - mul9(z10, 1337) - b7;
    uint32_t b5 = mul9(z11 - z13, 724) - b6;
    uint32_t b4 = mul9(z12, 554) - z5 + b5;
    p[0] = a0 + b7;
    p[7 * stride] = a0 - b7;
    p[stride] = a1 + b6;
    p[6 * stride] = a1 - b6;
    p[2 * stride] = a2 + b5;
    p[5 * stride] = a2 - b5;
    // The signs are the other way round from the three pairs above: the sum goes to position 4 and
    // the difference to 3.
    p[4 * stride] = a3 + b4;
    p[3 * stride] = a3 - b4;
}

// Fills all 64 entries on every path, so the caller can reuse coef without clearing it.
void decode_block(int c, int32_t* coef) {
    const RefComponent& k = r.components[c];
    int s = huff_decode(&r.dc_tables[k.td]) & 15;
    int32_t diff = receive_extend(s);
    // Added as unsigned because damaged data can push the prediction past 32 bits.
    r.dc_pred[c] = static_cast<int32_t>(static_cast<uint32_t>(r.dc_pred[c]) + static_cast<uint32_t>(diff));
    coef[0] = r.dc_pred[c];
    int pos = 1;
    do {
        int rs = huff_decode(&r.ac_tables[k.ta]);
        if (rs == 0) {
            while (pos < 64) coef[pos++] = 0;
            break;
        }
        // Code 0xF0 needs no case of its own: fifteen zeros and a size of 0 store sixteen zeros.
        int run = (rs >> 4) & 15;
        int size = rs & 15;
        for (int i = 0; i < run && pos < 64; ++i) coef[pos++] = 0;
        // A run that reaches the end of the block stops before its value bits are read; they stay
        // in the stream for the next block.
        if (pos > 63) break;
        coef[pos] = receive_extend(size);
        ++pos;
    } while (pos < 64);
}

void reconstruct_and_place(int c, const int32_t* coef, int x0, int y0, int bx, int by, int fh,
                           int fv, int bytes_per_pixel) {
    const int32_t* q = r.quant_tables[r.components[c].tq];
    uint32_t w[64];
    for (int row = 0; row < 8; ++row)
        for (int u = 0; u < 8; ++u) {
            int z = k_zigzag[row * 8 + u];
            // The product is formed modulo 2^64 and cut to 32 bits only after the shift, which
            // fixes the result for extreme coefficients too.
            uint64_t p = static_cast<uint64_t>(static_cast<int64_t>(q[z]));
            p *= static_cast<uint64_t>(static_cast<int64_t>(coef[z]));
            p *= static_cast<uint64_t>(k_s[row]);
            p *= static_cast<uint64_t>(k_s[u]);
            w[row * 8 + u] = static_cast<uint32_t>(static_cast<int64_t>(p) >> 9);
        }
    // Columns go before rows; mul9 drops fractions, so the other order could round differently.
    for (int col = 0; col < 8; ++col) idct_1d(w + col, 8);
    for (int row = 0; row < 8; ++row) idct_1d(w + row * 8, 1);
    for (int yy = 0; yy < 8; ++yy)
        for (int xx = 0; xx < 8; ++xx) {
            // Twelve bits are 9 of fraction and 3 for the division by 8. A product of 160 is
            // stored as 81920, and 81920 >> 12 is 20, giving 148.
            int sample = (static_cast<int32_t>(w[yy * 8 + xx]) >> 12) + 128;
            if (sample < 0) sample = 0;
            if (sample > 255) sample = 255;
            for (int j = 0; j < fv; ++j)
                for (int i = 0; i < fh; ++i) {
                    // Each sample covers fh x fv pixels: with fh = 2, column 3 of the first block
                    // lands on x0 + 6 and x0 + 7.
                    int x = x0 + (bx * 8 + xx) * fh + i;
                    int y = y0 + (by * 8 + yy) * fv + j;
                    // Blocks at the right and bottom edges reach beyond the picture.
                    if (x >= r.width || y >= r.height) continue;
                    size_t at = (static_cast<size_t>(y) * r.width + x) * bytes_per_pixel;
                    if (r.component_count == 1) {
                        r.output[at] = r.output[at + 1] = r.output[at + 2] = static_cast<uint8_t>(sample);
                    } else {
                        r.output[at + c] = static_cast<uint8_t>(sample);
                    }
                }
        }
}

void decode_scan() {
    int count = r.component_count;
    int fh[3] = {1, 1, 1}, fv[3] = {1, 1, 1};
    int h0 = r.components[0].h, v0 = r.components[0].v;
    // A lone component is coded one block at a time, whatever factors its frame states.
    if (count == 1) h0 = v0 = 1;
    if (count == 3) {
        for (int c = 1; c < 3; ++c) {
            fh[c] = h0 / r.components[c].h;
            fv[c] = v0 / r.components[c].v;
        }
    }
    r.dc_pred[0] = r.dc_pred[1] = r.dc_pred[2] = 0;
    int32_t coef[64];
    for (int y0 = 0; y0 < r.height; y0 += 8 * v0) {
        // Drops the unread padding bits of the last byte, so the next get_bit starts on a fresh
        // byte and can meet the restart marker.
        if (r.restart_interval != 0) r.bit_pos = 0;
        for (int x0 = 0; x0 < r.width; x0 += 8 * h0) {
            for (int c = 0; c < count; ++c) {
                int bh = count == 1 ? 1 : r.components[c].h;
                int bv = count == 1 ? 1 : r.components[c].v;
                for (int by = 0; by < bv; ++by)
                    for (int bx = 0; bx < bh; ++bx) {
                        decode_block(c, coef);
                        reconstruct_and_place(c, coef, x0, y0, bx, by, fh[c], fv[c], 3);
                    }
            }
        }
    }
}

// Rounds down for negative products: m9(-28, 907) is -25396 >> 9 = -50, not -49.
int m9(int x, int k) { return (x * k) >> 9; }

void ycc_to_rgb() {
    size_t n = static_cast<size_t>(r.width) * r.height;
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = r.output + i * 3;
        int y = p[0], cb = p[1] - 128, cr = p[2] - 128;
        int red = y + m9(cr, 717);
        int green = y - m9(cr, 365) - m9(cb, 176);
        int blue = y + m9(cb, 907);
        p[0] = static_cast<uint8_t>(red < 0 ? 0 : red > 255 ? 255 : red);
        p[1] = static_cast<uint8_t>(green < 0 ? 0 : green > 255 ? 255 : green);
        p[2] = static_cast<uint8_t>(blue < 0 ? 0 : blue > 255 ? 255 : blue);
    }
}

}  // namespace

RefPicture ref_load_jpeg(const char* path) {
    RefPicture pic;
    // Tables, predictions and flags of an earlier file would otherwise leak into this one.
    std::memset(&r, 0, sizeof r);
    r.file = std::fopen(path, "rb");
    if (!r.file) return pic;
    pic.opened = true;
    // The result is left aside on purpose: frame_accepted judges what was collected.
    read_headers();
    if (!frame_accepted()) {
        std::fclose(r.file);
        return pic;
    }
    pic.width = r.width;
    pic.height = r.height;
    pic.rgb.assign(static_cast<size_t>(r.width) * r.height * 3, 0);
    // Set after the vector has its final size, since resizing could move the bytes.
    r.output = pic.rgb.data();
    decode_scan();
    if (r.component_count == 3) ycc_to_rgb();
    std::fclose(r.file);
    return pic;
}

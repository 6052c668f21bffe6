// extended_module.cpp -- the packed patterns of extended modules: packing a grid of cells and
// reading them back a row at a time.
#include "music/extended_module.h"

namespace {

// Cannot clash with a channel byte as long as channels stay at 0..63; a cell in channel 255 would
// read as the end of its row.
constexpr uint8_t k_row_end = 0xFF;
constexpr uint8_t k_has_note = 1, k_has_instrument = 2, k_has_volume = 4, k_has_effect = 8;

}  // namespace

ExtendedPattern extended_pattern_pack(const std::vector<ExtendedCell>& cells, int rows, int channels) {
    ExtendedPattern p;
    p.rows = uint16_t(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < channels; ++c) {
            const ExtendedCell& cell = cells[size_t(r) * size_t(channels) + size_t(c)];
            // A param alone keeps the effect (effect 0 with param 0x37 is XM's arpeggio), but a
            // volparam beside VOLCMD_NONE is dropped. Note 49 with instrument 1 in channel 2 packs
            // as 2, 3, 49, 1.
            const uint8_t mask = uint8_t((cell.note ? k_has_note : 0) | (cell.instrument ? k_has_instrument : 0) |
                                         (cell.volcmd != VOLCMD_NONE ? k_has_volume : 0) |
                                         (cell.effect || cell.param ? k_has_effect : 0));
            if (mask == 0) continue;
            p.packed.push_back(uint8_t(c));
            p.packed.push_back(mask);
            if (mask & k_has_note) p.packed.push_back(cell.note);
            if (mask & k_has_instrument) p.packed.push_back(cell.instrument);
            if (mask & k_has_volume) p.packed.insert(p.packed.end(), {cell.volcmd, cell.volparam});
            if (mask & k_has_effect) p.packed.insert(p.packed.end(), {cell.effect, cell.param});
        }
        // Written for empty rows too, since readers count rows by these bytes.
        p.packed.push_back(k_row_end);
    }
    return p;
}

size_t extended_pattern_row(const ExtendedPattern& pattern, size_t offset, ExtendedCell* cells) {
    for (int c = 0; c < EXTENDED_CHANNELS_MAX; ++c) cells[c] = ExtendedCell{};
    const std::vector<uint8_t>& b = pattern.packed;
    const size_t n = b.size();
    while (offset < n) {
        const uint8_t channel = b[offset++];
        // Tested only where a channel byte is due: a key off note is also 255, and take() consumes
        // that one as data.
        if (channel == k_row_end) break;
        if (offset >= n) break;
        const uint8_t mask = b[offset++];
        ExtendedCell cell;
        // Past the end every field reads as 0, so a cut cell keeps what was read before the cut.
        auto take = [&]() -> uint8_t { return offset < n ? b[offset++] : 0; };
        if (mask & k_has_note) cell.note = take();
        if (mask & k_has_instrument) cell.instrument = take();
        if (mask & k_has_volume) {
            cell.volcmd = take();
            cell.volparam = take();
        }
        if (mask & k_has_effect) {
            cell.effect = take();
            cell.param = take();
        }
        // Checked after the fields are taken, so that skipping a bad channel leaves the offset at
        // the next cell.
        if (channel < EXTENDED_CHANNELS_MAX) cells[channel] = cell;
    }
    return offset;
}

size_t extended_pattern_seek(const ExtendedPattern& pattern, int row) {
    ExtendedCell scratch[EXTENDED_CHANNELS_MAX];
    size_t offset = 0;
    // Rows vary in size and 0xFF may be data, so each is unpacked in turn; a row past the last
    // gives the packed size.
    for (int r = 0; r < row && offset < pattern.packed.size(); ++r) offset = extended_pattern_row(pattern, offset, scratch);
    return offset;
}

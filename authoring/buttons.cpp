// buttons.cpp -- the buttons of an album's foreground: where they lie, their hot spots with
// rounded corners (the same in picture and mask), and how they are drawn.
#include <string>

#include "authoring/drawing.h"

HotSpot song_button(int i, const std::string& label) {
    const int y = 104 + i * 36;
    return {128 + i, Rect{12, y, 184, y + 32}, 6, label};
}

HotSpot scroll_button(bool up) {
    return up ? HotSpot{254, Rect{607, 150, 635, 214}, 5, "up"} : HotSpot{255, Rect{607, 266, 635, 330}, 5, "down"};
}

bool hotspot_contains(const HotSpot& h, int x, int y) {
    if (!h.box.contains(x, y)) return false;
    // Rounded corners: outside the quarter circle of radius `corner` in each corner square.
    int r = h.corner;
    int qx = x < h.box.x0 + r ? h.box.x0 + r : x >= h.box.x1 - r ? h.box.x1 - r - 1 : x;
    int qy = y < h.box.y0 + r ? h.box.y0 + r : y >= h.box.y1 - r ? h.box.y1 - r - 1 : y;
    int dx = x - qx, dy = y - qy;
    return dx * dx + dy * dy <= r * r;
}

namespace {

// The label cut to fit `room` pixels at `size`, whole UTF-8 characters, with an ellipsis.
std::string label_cut(const std::string& label, int size, int room) {
    std::string cut = label;
    while (!cut.empty()) {
        size_t end = cut.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
        cut.erase(end);
        while (!cut.empty() && cut.back() == ' ') cut.pop_back();
        const std::string shown = cut + "\xE2\x80\xA6";
        if (font_text_width(FACE_SANS_BOLD, size, shown) <= room) return shown;
    }
    return "\xE2\x80\xA6";
}

}  // namespace

void foreground_button(GreyCanvas& colour, GreyCanvas& alpha, const HotSpot& h) {
    const Rect& b = h.box;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
            if (!hotspot_contains(h, x, y)) continue;
            bool border = !hotspot_contains(h, x - 1, y) || !hotspot_contains(h, x + 1, y) ||
                          !hotspot_contains(h, x, y - 1) || !hotspot_contains(h, x, y + 1);
            float shade = 1.0f - 0.15f * float(y - b.y0) / float(b.y1 - b.y0);  // lit from above
            colour.at(x, y) = border ? 90 : uint8_t(215 * shade);
            alpha.at(x, y) = 240;
        }
    if (h.mask_value >= 128 && h.mask_value <= 137) {
        // A small dot before the title; no number, which the music keys could be mistaken for.
        for (int y = b.cy() - 3; y <= b.cy() + 3; ++y)
            for (int x = b.x0 + 13; x <= b.x0 + 19; ++x)
                if ((x - b.x0 - 16) * (x - b.x0 - 16) + (y - b.cy()) * (y - b.cy()) <= 9) colour.at(x, y) = 110;
        // The largest size from 14 pixels down that fits before the right edge, else cut.
        const int room = b.x1 - b.x0 - 30 - 6;
        int size = 14;
        while (size > 10 && font_text_width(FACE_SANS_BOLD, size, h.label) > room) --size;
        const std::string shown =
            font_text_width(FACE_SANS_BOLD, size, h.label) <= room ? h.label : label_cut(h.label, size, room);
        grey_text(colour, FACE_SANS_BOLD, size, b.x0 + 30, b.y0 + 22 - (14 - size) / 2, shown, 24);
    } else if (h.mask_value == 254 || h.mask_value == 255) {
        // A triangle pointing up or down in the middle of the button.
        int cx = b.cx(), cy = b.cy();
        for (int dy = -9; dy <= 9; ++dy) {
            int half = (h.mask_value == 254 ? dy + 9 : 9 - dy) * 10 / 18;
            for (int dx = -half; dx <= half; ++dx) colour.at(cx + dx, cy + dy) = 30;
        }
    }
}

// geometry.cpp -- where the buttons of the foreground lie: one table that the foreground, the
// hot-spot mask and hotspots.txt all read, so that picture and mask cannot drift apart.
#include "tools/make_demo/demo.h"

const char* const k_song_titles[10] = {"Velmor", "Tiskel",  "Dornavi", "Pelun",  "Grimvat",
                                       "Solvin", "Brakko",  "Ellyra",  "Fennok", "Marduin"};
const char* const k_song_files[10] = {"txt_velmor.txt", "txt_tiskel.txt",  "txt_dornavi.txt",
                                      "txt_pelun.txt",  "txt_grimvat.txt", "txt_solvin.txt",
                                      "txt_brakko.txt", "txt_ellyra.txt",  "txt_fennok.txt",
                                      "txt_marduin.txt"};

const std::vector<HotSpot>& demo_hotspots() {
    static const std::vector<HotSpot> spots = [] {
        std::vector<HotSpot> v;
        for (int i = 0; i < 10; ++i) {
            int y = 104 + i * 36;
            v.push_back({128 + i, Rect{12, y, 184, y + 32}, 6, k_song_titles[i]});
        }
        v.push_back({254, Rect{607, 150, 635, 214}, 5, "up"});
        v.push_back({255, Rect{607, 266, 635, 330}, 5, "down"});
        v.push_back({DECOR_MASK_VALUE, Rect{608, 408, 634, 434}, 13, "emblem"});
        return v;
    }();
    return spots;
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

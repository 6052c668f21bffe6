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
        for (int i = 0; i < 10; ++i) v.push_back(song_button(i, k_song_titles[i]));
        v.push_back(scroll_button(true));
        v.push_back(scroll_button(false));
        v.push_back({DECOR_MASK_VALUE, Rect{608, 408, 634, 434}, 13, "emblem"});
        return v;
    }();
    return spots;
}

// music.cpp -- the six modules of the album, compiled from the song texts in songs/.
#include <cstdio>

#include "tools/make_demo/demo.h"
#include "tools/make_demo/tracker.h"

extern const char* const k_song_texts[6];

bool make_music(const std::string& data_dir, std::vector<SongReport>* reports) {
    for (int n = 1; n <= 6; ++n) {
        const std::string name = "music" + std::to_string(n) + ".mdsq";
        CompiledSong song;
        std::string error;
        if (!song_compile(k_song_texts[n - 1], name, n, &song, &error)) {
            std::fprintf(stderr, "make-demo: %s\n", error.c_str());
            return false;
        }
        if (!file_write(data_dir + "/" + name, song.file)) return false;
        reports->push_back(song.report);
    }
    return true;
}

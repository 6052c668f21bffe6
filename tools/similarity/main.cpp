// similarity -- prints how alike two WAV renders sound, 0 to 1 (the measure of
// tests/support/similarity.h), to hold a render against a reference replayer's.
#include <cstdio>

#include "tests/support/similarity.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: similarity A.wav B.wav\n");
        return 2;
    }
    const double s = similarity_of_files(argv[1], argv[2]);
    if (s < 0) {
        std::fprintf(stderr, "similarity: cannot compare %s and %s (not 16-bit or float WAV, or rates differ)\n", argv[1], argv[2]);
        return 2;
    }
    std::printf("%.4f\n", s);
    return 0;
}

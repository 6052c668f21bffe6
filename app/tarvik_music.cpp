// tarvik_music.cpp -- placeholder until the info and render commands land.
#include <cstdio>
#include "app/tarvik_commands.h"
int tarvik_info(int, char**) { std::fputs("tarvik info: not built yet\n", stderr); return 1; }
int tarvik_render(int, char**) { std::fputs("tarvik render: not built yet\n", stderr); return 1; }

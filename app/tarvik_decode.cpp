// tarvik_decode.cpp -- placeholder until the decode command lands.
#include <cstdio>
#include "app/tarvik_commands.h"
int tarvik_decode(int, char**) { std::fputs("tarvik decode: not built yet\n", stderr); return 1; }

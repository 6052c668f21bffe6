// tarvik_check.cpp -- `tarvik check`: an album directory read the way the album reads it.
#include "app/tarvik_commands.h"

int tarvik_check(int argc, char** argv) { return TARVIK_EXIT_USAGE; }

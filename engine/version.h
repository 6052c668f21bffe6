// version.h -- the one version of the engine and its programs (the --version lines and the log's
// start banner).
#pragma once

#define TARVIK_ENGINE_VERSION "0.3"                 // the engine, as the log's banner names it
#define TARVIK_VERSION TARVIK_ENGINE_VERSION ".0"  // the programs
// The --version line of a program: "NAME 0.3.0 (Tarvik Engine 0.3)".
#define TARVIK_VERSION_LINE(name) name " " TARVIK_VERSION " (Tarvik Engine " TARVIK_ENGINE_VERSION ")"


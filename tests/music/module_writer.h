// module_writer.h -- the module writer for the music tests, benchmarks and the fuzz seed corpus,
// and a temporary folder to write modules into.
#pragma once

#include <unistd.h>

#include "authoring/module_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

// The tests' temporary folder.
using WriterTempDir = ScratchDir;

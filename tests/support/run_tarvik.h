// run_tarvik.h -- runs the tarvik program with its output and messages caught in files of a
// temporary folder, for the tests of the tarvik commands.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/music/module_writer.h"
#include "tests/support/test_files.h"

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

inline ToolRun run_tarvik(const WriterTempDir& dir, const std::string& args) {
    std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
    std::string cmd = std::string("'") + TARVIK_TARVIK + "' " + args + " >'" + out + "' 2>'" + err + "'";
    int status = std::system(cmd.c_str());
    return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

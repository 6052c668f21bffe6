// state_dir.cpp -- the folder setting of the engine's written files and the paths in it.
#include "engine/state_dir.h"

namespace {

struct EngineStateDir {
    bool writes = true;  // false: no file is written
    std::string dir;     // "" = the working directory, else ends with '/'
    std::string tag;     // "" or "-TAG", put into every name before its extension
};

EngineStateDir g_engine_state_dir;

}  // namespace

void engine_state_dir_set(const char* dir) {
    g_engine_state_dir = EngineStateDir{};
    if (dir == nullptr) {
        g_engine_state_dir.writes = false;
        return;
    }
    g_engine_state_dir.dir = dir;
    if (!g_engine_state_dir.dir.empty() && g_engine_state_dir.dir.back() != '/') g_engine_state_dir.dir += '/';
}

std::string engine_state_path(const char* name) {
    if (!g_engine_state_dir.writes) return std::string();
    std::string file = name;
    const size_t dot = file.rfind('.');
    file.insert(dot == std::string::npos ? file.size() : dot, g_engine_state_dir.tag);
    return g_engine_state_dir.dir + file;
}

void engine_state_tag_set(const std::string& tag) { g_engine_state_dir.tag = tag.empty() ? tag : "-" + tag; }

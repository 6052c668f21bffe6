// tinvale_window.cpp -- the SDL window and sound backend is a module that tinvale loads only when
// it opens a window: a headless run starts without SDL and the forty-odd libraries SDL needs
// (their loading and linking took a quarter of the CPU time to the first headless frame). The
// module calls back into the program's platform layer, which the program exports to it.
#include "app/tinvale_window.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

std::string tinvale_program_folder() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

const PlatformBackend* tinvale_window_load(std::string* error) {
    const std::string folder = tinvale_program_folder();
    if (folder.empty()) {
        *error = "cannot find the program's own folder";
        return nullptr;
    }
    const std::string path = folder + "/" + TINVALE_WINDOW_MODULE;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept until the process ends
    if (module == nullptr) {
        *error = dlerror();
        return nullptr;
    }
    using Entry = const PlatformBackend* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, "tarvik_sdl_backend"));
    if (entry == nullptr) {
        *error = dlerror();
        return nullptr;
    }
    return entry();
}

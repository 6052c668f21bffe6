// fuzz_xm.cpp -- XM modules: any bytes go through the XM reader; what it reads must hold together
// (sample data as long as the sample, loops inside it, every pattern row readable, orders naming
// patterns that exist) and stay within a small multiple of the input's size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/xm_module.h"
#include "fuzz/extended_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ExtendedModule module;
    std::vector<std::string> warnings;
    std::string refusal;
    if (!xm_read(std::vector<uint8_t>(data, data + size), &module, &warnings, &refusal)) {
        if (refusal.empty()) fuzz_extended_fail("fuzz_xm", "a refusal without a reason");
        return 0;
    }
    fuzz_extended_check("fuzz_xm", module, size);
    return 0;
}

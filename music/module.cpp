// module.cpp -- the module loader: finds the marker, reads the header, the patterns and the raw
// or Vorbis sample blocks and the echo bytes into a Module record.
#include "music/module.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/data_file.h"
#include "engine/log.h"
#include "music/extended_file.h"
#include "music/extended_module.h"

namespace {

// Reads the marker "END" plus one byte, taking the bytes in pairs from the start of the file.
bool module_find_marker(FILE* file) {
    for (;;) {
        int a = std::fgetc(file);
        int b = std::fgetc(file);
        if (b == EOF) return false;
        if (a == 'E' && b == 'N') {
            int c = std::fgetc(file);
            if (c == EOF) return false;
            std::fgetc(file);  // any byte, or none at the end of the file
            if (c == 'D') return true;
        }
    }
}

uint32_t module_read_le32(FILE* file) {
    uint8_t b[4] = {0, 0, 0, 0};
    size_t got = std::fread(b, 1, 4, file);
    (void)got;  // a field cut by the end of the file keeps 0 in its missing bytes
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

long module_bytes_left(FILE* file) {
    long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
    long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return end > here ? end - here : 0;
}

void module_put_be16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

}  // namespace

void module_sample_header_to_bytes(uint8_t* h) {
    uint16_t length = uint16_t(module_be16(h + 22) * 2u);
    uint16_t loop_start = uint16_t(module_be16(h + 26) * 2u);
    uint16_t loop_length = uint16_t(module_be16(h + 28) * 2u);
    if (loop_start >= length) {
        loop_start = 0;
        loop_length = 0;
    } else if (uint32_t(loop_start) + loop_length > length) {
        loop_length = uint16_t(length - loop_start);
    }
    module_put_be16(h + 22, length);
    module_put_be16(h + 26, loop_start);
    module_put_be16(h + 28, loop_length);
}

int32_t module_channel_count(uint8_t tag) {
    switch (tag) {
    case '6': return 6;
    case '8': case 'O': return 8;
    case 'C': return 12;
    case 'X': return 16;
    default: return 4;
    }
}

bool module_is_classic(const uint8_t* header) {
    return header[MODULE_TAG + 1] == uint8_t(MODULE_CLASSIC_MARK[0]) &&
           header[MODULE_TAG + 2] == uint8_t(MODULE_CLASSIC_MARK[1]) &&
           header[MODULE_TAG + 3] == uint8_t(MODULE_CLASSIC_MARK[2]);
}

// One zero-filled block for every buffer: its size (about 2.4 MB) has it mapped fresh from the
// system, so the parts of it that no module uses are never touched, neither cleared nor read.
void module_buffers_take(Module* module) {
    if (module->buffers != nullptr) return;
    constexpr size_t patterns = size_t{MODULE_PATTERNS} * MODULE_PATTERN_BYTES;
    module->buffers = static_cast<uint8_t*>(std::calloc(patterns + size_t{MODULE_SAMPLES} * MODULE_SAMPLE_BYTES, 1));
    if (module->buffers == nullptr) return;
    for (int n = 0; n < MODULE_PATTERNS; ++n) module->patterns[n] = module->buffers + size_t(n) * MODULE_PATTERN_BYTES;
    for (int i = 0; i < MODULE_SAMPLES; ++i)
        module->samples[i] = reinterpret_cast<int8_t*>(module->buffers + patterns + size_t(i) * MODULE_SAMPLE_BYTES);
}

void module_extended_set(Module* module, ExtendedModule* extended) {
    delete module->extended;
    module->extended = extended;
}

void module_buffers_release(Module* module) {
    module_extended_set(module, nullptr);
    std::free(module->buffers);
    module->buffers = nullptr;
    for (uint8_t*& pattern : module->patterns) pattern = nullptr;
    for (int8_t*& sample : module->samples) sample = nullptr;
}

namespace {

// Far beyond what 255 samples within EXTENDED_SAMPLE_FRAMES_MAX can need.
constexpr uint64_t k_extended_file_max = uint64_t(1) << 30;

// The stored form of an extended module, from its magic (already read) to the end of the file.
// The module record then holds it alone: a zero header with its title, no patterns or blocks.
int module_read_extended(Module* module, FILE* file) {
    const long left = module_bytes_left(file);
    if (uint64_t(left) > k_extended_file_max) return MODULE_NOT_LOADED;
    std::vector<uint8_t> bytes(EXTENDED_FILE_MAGIC, EXTENDED_FILE_MAGIC + 4);
    bytes.resize(4 + size_t(left));
    bytes.resize(4 + std::fread(bytes.data() + 4, 1, size_t(left), file));
    ExtendedModule* extended = new ExtendedModule;
    ExtendedFileError error;
    const ExtendedFileStatus status = extended_file_read(bytes.data(), bytes.size(), extended, &error);
    if (status != EXTENDED_FILE_LOADED) {
        delete extended;
        module->error.vorbis_code = error.vorbis_code;
        module->error.sample = error.sample;
        return status == EXTENDED_FILE_BAD_VORBIS ? MODULE_BAD_VORBIS : MODULE_NOT_LOADED;
    }
    std::memset(module->header, 0, sizeof module->header);
    std::memcpy(module->header, extended->title.data(), std::min<size_t>(extended->title.size(), MODULE_TITLE_BYTES));
    module->channel_count = 4;
    module->pattern_count = 0;
    module->classic = false;
    module->echo_delay = 24;
    module->echo_level = 100;
    for (ModuleBlock& block : module->blocks) block = ModuleBlock{};
    module_extended_set(module, extended);
    return MODULE_LOADED;
}

}  // namespace

int module_read(Module* module, FILE* file) {
    module_extended_set(module, nullptr);
    // The first four bytes tell the stored form of an extended module from a header.
    size_t got = std::fread(module->header, 1, 4, file);
    if (got == 4 && extended_file_is(module->header)) return module_read_extended(module, file);
    if (got == 4) got = std::fread(module->header + 4, 1, MODULE_HEADER_SIZE - 4, file);
    (void)got;  // reads are not checked: a short file leaves the rest as it was
    module->channel_count = module_channel_count(module->header[MODULE_TAG]);
    module->classic = module_is_classic(module->header);

    uint32_t highest = 0;
    for (int k = 0; k < 128; ++k) {
        if (module->header[MODULE_ORDER_TABLE + k] > highest) highest = module->header[MODULE_ORDER_TABLE + k];
    }
    if (highest > 63) highest = 63;
    module->pattern_count = uint16_t(highest);
    for (uint32_t n = 0; n <= highest; ++n) {
        got = std::fread(module->patterns[n], 1, size_t(module->channel_count) * 256, file);
    }

    for (ModuleBlock& block : module->blocks) block = ModuleBlock{};
    std::vector<uint8_t> compressed;
    for (int i = 0; i < MODULE_SAMPLES; ++i) {
        uint8_t* h = module_sample_header(module->header, i);
        module_sample_header_to_bytes(h);
        uint16_t length = module_sample_length(h);
        if (length == 0) continue;
        int type = std::fgetc(file);
        if (type == 0) {
            module_read_le32(file);
            got = std::fread(module->samples[i], 1, length, file);
            module->blocks[i] = ModuleBlock{0, uint32_t(got)};
        } else if (type == 1) {
            uint32_t block_length = module_read_le32(file);
            long left = module_bytes_left(file);
            if (uint64_t(block_length) > uint64_t(left)) block_length = uint32_t(left);
            // Only the first MODULE_VORBIS_BLOCK_MAX bytes are read; the rest is skipped.
            const uint32_t skipped = block_length > MODULE_VORBIS_BLOCK_MAX ? block_length - MODULE_VORBIS_BLOCK_MAX : 0;
            compressed.resize(block_length - skipped);
            block_length = uint32_t(std::fread(compressed.data(), 1, block_length - skipped, file));
            if (skipped) std::fseek(file, long(skipped), SEEK_CUR);
            module->blocks[i] = ModuleBlock{1, block_length};
            int code = sample_decode_vorbis(compressed.data(), block_length, module->samples[i], length);
            if (code < 0) {
                module->error.vorbis_code = code;
                module->error.sample = i;
                return MODULE_BAD_VORBIS;
            }
        }
    }

    uint32_t delay = module->header[MODULE_ECHO_DELAY];
    uint32_t level = module->header[MODULE_ECHO_LEVEL];
    if (delay > 24 || delay == 0) delay = 24;
    if (level == 0) level = 100;
    module->echo_delay = delay;
    module->echo_level = level;
    return MODULE_LOADED;
}

int module_read_file(Module* module, const char* path) {
    module->error = ModuleError{};
    FILE* file = data_file_open(path);
    if (file == nullptr) return MODULE_NOT_LOADED;
    if (!module_find_marker(file)) {
        std::fclose(file);
        return MODULE_NOT_LOADED;
    }
    int result = module_read(module, file);
    std::fclose(file);
    return result;
}

void module_log_failure(const ModuleError& error) {
    log_line("ov_open_callbacks error");
    switch (error.vorbis_code) {
    case -128: log_line("OV_EREAD"); break;
    case -129: log_line("OV_EFAULT"); break;
    case -132: log_line("OV_ENOTVORBIS"); break;
    case -133: log_line("OV_EBADHEADER"); break;
    case -134: log_line("OV_EVERSION"); break;
    default: break;
    }
}

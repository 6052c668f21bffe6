// module.cpp -- the module loader: finds the marker, reads the header, the patterns and the raw
// or Vorbis sample blocks, sets up the channels and the echo, and resets the player.
#include "music/module.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/log.h"
#include "music/channel.h"
#include "music/player.h"

uint8_t g_module_header[MODULE_HEADER_SIZE];
int32_t g_channel_count;
uint16_t g_pattern_count;
uint8_t* g_pattern_data[MODULE_PATTERNS];
int8_t* g_sample_data[MODULE_SAMPLES];
int16_t g_echo_buffer[MODULE_ECHO_VALUES];
bool g_echo_buffer_zero;
ModuleError g_module_error;
ModuleBlock g_module_blocks[MODULE_SAMPLES];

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

// Word counts to byte counts (16-bit), and a loop kept inside the sample.
void module_convert_sample_header(uint8_t* h) {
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

}  // namespace

void module_setup_channels() {
    int32_t c = 4;
    switch (g_module_header[MODULE_TAG]) {
    case '6': c = 6; break;
    case '8': case 'O': c = 8; break;
    case 'C': c = 12; break;
    case 'X': c = 16; break;
    default: break;
    }
    g_channel_count = c;
    g_player.channel_count = uint16_t(c);
    int32_t s = 64 / c;
    int32_t h = c / 2;
    for (int32_t k = 0; k < c; ++k) {
        if (k < h) {
            g_channels[k].pan_left = 64;
            g_channels[k].pan_right = uint16_t(32 + k * s);
        } else {
            g_channels[k].pan_left = uint16_t(64 - (k - h) * s);
            g_channels[k].pan_right = 64;
        }
    }
}

int module_load(FILE* file) {
    size_t got = std::fread(g_module_header, 1, MODULE_HEADER_SIZE, file);
    (void)got;  // reads are not checked: a short file leaves the rest as it was
    module_setup_channels();

    uint32_t highest = 0;
    for (int k = 0; k < 128; ++k) {
        if (g_module_header[MODULE_ORDER_TABLE + k] > highest)
            highest = g_module_header[MODULE_ORDER_TABLE + k];
    }
    if (highest > 63) highest = 63;
    g_pattern_count = uint16_t(highest);
    for (uint32_t n = 0; n <= highest; ++n) {
        got = std::fread(g_pattern_data[n], 1, size_t(g_channel_count) * 256, file);
    }

    for (ModuleBlock& block : g_module_blocks) block = ModuleBlock{-1, 0};
    std::vector<uint8_t> compressed;
    for (int i = 0; i < MODULE_SAMPLES; ++i) {
        uint8_t* h = module_sample_header(i);
        module_convert_sample_header(h);
        uint16_t length = module_sample_length(h);
        if (length == 0) continue;
        int type = std::fgetc(file);
        if (type == 0) {
            module_read_le32(file);
            got = std::fread(g_sample_data[i], 1, length, file);
            g_module_blocks[i] = ModuleBlock{0, uint32_t(got)};
        } else if (type == 1) {
            uint32_t block_length = module_read_le32(file);
            long left = module_bytes_left(file);
            if (uint64_t(block_length) > uint64_t(left)) block_length = uint32_t(left);
            compressed.resize(block_length);
            block_length = uint32_t(std::fread(compressed.data(), 1, block_length, file));
            g_module_blocks[i] = ModuleBlock{1, block_length};
            int code = sample_decode_vorbis(compressed.data(), block_length, g_sample_data[i], length);
            if (code < 0) {
                g_module_error.vorbis_code = code;
                g_module_error.sample = i;
                return MODULE_BAD_VORBIS;
            }
        }
    }

    uint32_t delay = g_module_header[18];
    uint32_t level = g_module_header[19];
    if (delay > 24 || delay == 0) delay = 24;
    if (level == 0) level = 100;

    module_setup_channels();
    channels_reset();
    g_player.echo_delay = delay;
    g_player.echo_level = level;
    g_player.echo_pos = 0;
    std::memset(g_echo_buffer, 0, sizeof g_echo_buffer);
    g_echo_buffer_zero = true;
    player_reset();
    return MODULE_LOADED;
}

int module_load_file(const char* path) {
    g_module_error = ModuleError{};
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return MODULE_NOT_LOADED;
    if (!module_find_marker(file)) {
        std::fclose(file);
        return MODULE_NOT_LOADED;
    }
    int result = module_load(file);
    std::fclose(file);
    return result;
}

void module_fail_exit() {
    log_line("ov_open_callbacks error");
    switch (g_module_error.vorbis_code) {
    case -128: log_line("OV_EREAD"); break;
    case -129: log_line("OV_EFAULT"); break;
    case -132: log_line("OV_ENOTVORBIS"); break;
    case -133: log_line("OV_EBADHEADER"); break;
    case -134: log_line("OV_EVERSION"); break;
    default: break;
    }
    // The render thread may be waiting inside the audio device: end the process at once, without
    // the static destructors that would wait for it.
    std::fflush(stdout);
    std::_Exit(-1);
}

// vorbis_test.cpp -- Vorbis sample blocks: the in-memory source, a block made at test time with
// oggenc decoding to the expected high bytes, and a block that is not Vorbis.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/log.h"
#include "music/module.h"
#include "music/player.h"
#include "music/vorbis.h"
#include "tests/music/module_fixture.h"
#include "tests/support/test_files.h"

namespace {

TEST(VorbisSource, ReadsStopAtTheEndOfTheBlock) {
    std::vector<uint8_t> block(1000);
    for (size_t k = 0; k < block.size(); ++k) block[k] = uint8_t(k);
    VorbisSource opened = vorbis_mem_open(block.data(), 1000);
    void* source = &opened;
    std::vector<uint8_t> buf(4096, 0xEE);

    EXPECT_EQ(vorbis_mem_read(buf.data(), 1, 0, source), 0u);
    EXPECT_EQ(vorbis_mem_read(buf.data(), 1, 3, source), 3u);
    EXPECT_EQ(vorbis_mem_tell(source), 3);
    EXPECT_EQ(vorbis_mem_seek(source, 990, 0), 0);
    EXPECT_EQ(vorbis_mem_read(buf.data(), 1, 4096, source), 10u);  // 10 bytes left
    EXPECT_EQ(buf[0], uint8_t(990));
    EXPECT_EQ(buf[9], uint8_t(999));
    EXPECT_EQ(buf[10], 0xEE);
    EXPECT_EQ(vorbis_mem_read(buf.data(), 1, 4096, source), 0u);  // at the end
    EXPECT_EQ(vorbis_mem_seek(source, 0, 2), 0);
    EXPECT_EQ(vorbis_mem_tell(source), 1000);
    EXPECT_EQ(vorbis_mem_seek(source, -100, 1), 0);
    EXPECT_EQ(vorbis_mem_tell(source), 900);
    EXPECT_EQ(vorbis_mem_seek(source, 5, 7), 0);  // unknown origin: no change
    EXPECT_EQ(vorbis_mem_tell(source), 900);
    EXPECT_EQ(vorbis_mem_seek(source, -2000, 1), 0);  // before the block: reads nothing
    EXPECT_EQ(vorbis_mem_read(buf.data(), 1, 16, source), 0u);
    EXPECT_EQ(vorbis_mem_close(source), 0);
}

// The 16-bit mono samples of a sine that oggenc encodes almost losslessly at high quality.
std::vector<int16_t> sine(size_t count) {
    std::vector<int16_t> v(count);
    for (size_t k = 0; k < count; ++k) v[k] = int16_t(std::lround(20000.0 * std::sin(double(k) * 0.02)));
    return v;
}

// Encodes raw 16-bit mono samples with oggenc; empty when oggenc is not available.
std::vector<uint8_t> encode(const WriterTempDir& dir, const std::vector<int16_t>& pcm) {
    std::string raw = dir.file("in.raw"), ogg = dir.file("out.ogg");
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    }
    std::string cmd = "oggenc --quiet -r -B 16 -C 1 -R 44100 -q 8 -o '" + ogg + "' '" + raw + "' 2>/dev/null";
    int status = std::system(cmd.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::ifstream in(ogg, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using VorbisModuleTest = ModuleFileTest;

TEST_F(VorbisModuleTest, BlockDecodesToTheHighBytes) {
    struct Case {
        size_t stream_values;
        uint16_t length_words;
    };
    // The last case is longer than 65000 values, and the one before asks for more bytes than
    // the stream holds: those bytes are 0.
    const Case cases[] = {{4000, 2000}, {3000, 2500}, {65534, 32767}};
    for (const Case& c : cases) {
        std::vector<int16_t> pcm = sine(c.stream_values);
        std::vector<uint8_t> ogg = encode(dir, pcm);
        if (ogg.empty()) GTEST_SKIP() << "oggenc (vorbis-tools) is not installed";
        ModuleWriter w;
        w.samples[1] = writer_raw_sample(2, [](size_t) { return 5; });
        w.samples[2].length_words = c.length_words;
        w.samples[2].type = 1;
        w.samples[2].data = ogg;
        w.samples[3] = writer_raw_sample(2, [](size_t) { return 6; });
        std::memset(player.module.samples[2], 0x55, MODULE_SAMPLE_BYTES);
        ASSERT_EQ(load(w), MODULE_LOADED);
        EXPECT_EQ(player.module.blocks[2].type, 1);
        EXPECT_EQ(player.module.blocks[2].bytes, ogg.size());
        EXPECT_EQ(player.module.samples[3][0], 6);  // the block after it was read from the right place

        size_t length = size_t(c.length_words) * 2;
        size_t decoded = std::min(length, pcm.size());
        size_t close = 0;
        for (size_t k = 0; k < decoded; ++k) {
            int want = pcm[k] >> 8;
            close += std::abs(player.module.samples[2][k] - want) <= 2;
        }
        EXPECT_GT(close, decoded * 98 / 100) << c.stream_values;
        for (size_t k = decoded; k < length; ++k) ASSERT_EQ(player.module.samples[2][k], 0) << k;
        EXPECT_EQ(player.module.samples[2][length], 0x55);  // nothing written past the sample
    }
}

TEST_F(VorbisModuleTest, BlockThatIsNotVorbisStopsTheLoad) {
    ModuleWriter w;
    w.samples[0] = writer_raw_sample(2, [](size_t) { return 5; });
    w.samples[4].length_words = 100;
    w.samples[4].type = 1;
    w.samples[4].data.assign(300, 'x');
    EXPECT_EQ(load(w), MODULE_BAD_VORBIS);
    EXPECT_EQ(player.module.error.sample, 4);
    EXPECT_LT(player.module.error.vorbis_code, 0);
    // A good load clears the error.
    ModuleWriter good;
    EXPECT_EQ(load(good), MODULE_LOADED);
    EXPECT_EQ(player.module.error.vorbis_code, 0);
}

TEST(VorbisFailure, LogsTheCodeInTwoLines) {
    WriterTempDir dir;
    struct Case {
        int32_t code;
        const char* second;
    };
    const Case cases[] = {{-132, "OV_ENOTVORBIS"}, {-128, "OV_EREAD"}, {-133, "OV_EBADHEADER"},
                          {-129, "OV_EFAULT"}, {-134, "OV_EVERSION"}, {-131, nullptr}};
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    for (const Case& c : cases) {
        std::remove("log.txt");
        g_log_counter = 0;
        testing::internal::CaptureStdout();
        module_log_failure(ModuleError{c.code, 0});
        testing::internal::GetCapturedStdout();
        std::string want = std::string("0: ov_open_callbacks error\n");
        if (c.second) want += std::string("1: ") + c.second + "\n";
        EXPECT_EQ(read_file("log.txt"), want) << c.code;
    }
    std::filesystem::current_path(old);
}

}  // namespace

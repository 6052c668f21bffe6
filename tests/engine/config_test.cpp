// config_test.cpp -- the config.ini grammar, one row per rule or trap of the scanner.
#include <gtest/gtest.h>

#include <array>

#include "engine/config.h"
#include "tests/support/test_files.h"

namespace {

// Feeds small config texts to the loader and checks the four values it leaves. A row's text
// becomes config.ini in a fresh temporary directory, config_load reads it, and config_get is asked
// for keys 0 to 3. An expected -1 means the key received no number.
struct ConfigCase {
    const char* name;
    // A std::string rather than a C string, so that rows can carry NUL bytes; those rows pass
    // their length explicitly, since the literal would otherwise be cut at the first NUL.
    std::string text;
    std::array<int32_t, 4> values;  // width, height, flip, buffer
};

class ConfigGrammar : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigGrammar, Reads) {
    TempDir dir;
    const ConfigCase& c = GetParam();
    write_file("config.ini", c.text);
    g_config_values[0] = 12345;  // shows that loading resets every value first
    config_load("config.ini");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(config_get(i), c.values[static_cast<size_t>(i)]) << "key " << i;
}

// A word holds at most 128 characters. With all 128 letters before it, the 7 starts a number and
// width becomes 7; with 127 letters, the 7 is the word's last character and width stays 1.
const std::string k_long_word(128, 'a');

// A number goes to the last key recognised. In key_swallows_line_feed, "flip\nheight" is one
// unknown word, so width stays current and 480 replaces 640. The value 4294967301 is 2^32 + 5:
// wrapping to 32 bits would give 5, while saturation gives 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigGrammar,
    testing::Values(
        ConfigCase{"all_keys", "/ a remark\nwidth 800\nheight 600\nbuffer 8192\nflip 1\n@\n", {800, 600, 1, 8192}},
        ConfigCase{"two_lines", "width 800\nheight 600\n", {800, 600, -1, -1}},
        ConfigCase{"crlf", "width 800\r\nheight 600\r\n", {800, 600, -1, -1}},
        ConfigCase{"tab", "width\t320", {320, -1, -1, -1}},
        ConfigCase{"equals_joins_word", "width=800\n", {-1, -1, -1, -1}},
        ConfigCase{"key_swallows_line_feed", "width 640 flip\nheight 480\n", {480, -1, -1, -1}},
        ConfigCase{"unknown_word_keeps_key", "width 640 junk 800", {800, -1, -1, -1}},
        ConfigCase{"capital_letter", "Width 800 HEIGHT 600", {-1, -1, -1, -1}},
        ConfigCase{"digit_in_word", "width2 5", {-1, -1, -1, -1}},
        ConfigCase{"number_before_key", "800 flip 1", {-1, -1, 1, -1}},
        ConfigCase{"slash_after_number", "width 800/height 600\n", {800, 600, -1, -1}},
        ConfigCase{"at_after_number", "width 800@height 600", {800, 600, -1, -1}},
        ConfigCase{"comment_to_line_end", "/ width 5\nwidth 7", {7, -1, -1, -1}},
        ConfigCase{"comment_ends_at_cr", "/ c\rheight 3", {-1, 3, -1, -1}},
        ConfigCase{"at_ends_file", "width 5\n@ height 9", {5, -1, -1, -1}},
        ConfigCase{"no_at_sign", "width 5 height 6", {5, 6, -1, -1}},
        ConfigCase{"minus_skipped", "width -1", {1, -1, -1, -1}},
        ConfigCase{"last_value_wins", "buffer 1 buffer 2 3", {-1, -1, -1, 3}},
        ConfigCase{"high_bytes_skipped", "\xff\x80width 9", {9, -1, -1, -1}},
        ConfigCase{"largest_value", "width 2147483647", {2147483647, -1, -1, -1}},
        ConfigCase{"saturates_past_the_largest", "width 2147483648 height 4000000000", {2147483647, 2147483647, -1, -1}},
        ConfigCase{"saturates_past_32_bits", "buffer 4294967301", {-1, -1, -1, 2147483647}},
        ConfigCase{"saturates_long_numbers", "flip 99999999999999999999999999 buffer 7", {-1, -1, 2147483647, 7}},
        ConfigCase{"word_ends_after_128", "width 1 " + k_long_word + "7", {7, -1, -1, -1}},
        ConfigCase{"word_of_128_with_digit", "width 1 " + k_long_word.substr(1) + "7", {1, -1, -1, -1}},
        ConfigCase{"nul_inside_word", std::string("width 1 height\0x 2", 18), {2, -1, -1, -1}},
        ConfigCase{"key_ending_in_nul", std::string("buffer\0 9", 9), {-1, -1, -1, -1}},
        ConfigCase{"empty", "", {-1, -1, -1, -1}}),
    [](const testing::TestParamInfo<ConfigCase>& i) { return std::string(i.param.name); });

TEST(Config, MissingFileLeavesEveryKeyUnset) {
    TempDir dir;
    // Planted so that the test fails if a missing file makes the loader return before its reset.
    g_config_values[3] = 77;
    config_load("config.ini");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(config_get(i), -1);
}

}  // namespace

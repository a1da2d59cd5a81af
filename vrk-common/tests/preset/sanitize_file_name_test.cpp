// Names made safe as file and folder names.
#include <gtest/gtest.h>

#include "vrk-common/preset/preset_store.hpp"

namespace vrk {
namespace {

TEST(SanitizeFileName, Table) {
    const std::string seventy(70, 'a');
    std::string sixty_four_emoji;
    for (int i = 0; i < 70; ++i) sixty_four_emoji += "\xF0\x9F\x8E\xB5";  // U+1F3B5, 70 times
    const struct {
        std::string in, out;
    } table[] = {
        {" My:Preset? ", "My_Preset_"},
        {"CON", "_CON"},
        {"con", "_con"},
        {"Lpt2", "_Lpt2"},
        {"COM4", "_COM4"},
        {"COM5", "COM5"},
        {"LPT4", "LPT4"},
        {"con.txt", "con.txt"},
        {"..hidden..", "hidden"},
        {"a\tb", "a_b"},
        {"\ta b\n", "a b"},
        {seventy, std::string(64, 'a')},
        {sixty_four_emoji, sixty_four_emoji.substr(0, 64 * 4)},
        {"...", ""},
        {" . . ", ""},
        {"", ""},
        {"../x", "_x"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {"<>:\"/\\|?*", "_________"},
        {"x\x01y\x7Fz", "x_y_z"},
        {"x\xC2\x85y", "x_y"},              // U+0085 inside: a control character
        {"\xC2\xA0name\xE3\x80\x80", "name"},  // no-break space and ideographic space trimmed
        {"a\xFF" "b", "a_b"},               // a byte that is not UTF-8
        {"trailing dot.", "trailing dot"},
        {"Žltý kôň", "Žltý kôň"},
        {std::string(63, 'a') + " b", std::string(63, 'a')},  // cut at 64, then the blank trimmed
    };
    for (const auto& row : table) EXPECT_EQ(sanitize_file_name(row.in), row.out) << row.in;
}

TEST(SameCategory, IgnoresAsciiCaseOnly) {
    EXPECT_TRUE(same_category("Mix", "mix"));
    EXPECT_TRUE(same_category("USER", "User"));
    EXPECT_FALSE(same_category("Mix", "Mixes"));
    EXPECT_FALSE(same_category("Čas", "čas"));  // non-ASCII letters keep their case
}

}  // namespace
}  // namespace vrk

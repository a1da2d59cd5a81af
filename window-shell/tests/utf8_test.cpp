// UTF-8 cleaning of foreign text: malformed sequences, NULs, control characters, the size limit.
#include <gtest/gtest.h>

#include "window-shell/utf8.hpp"

namespace wsh {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, MalformedSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"čšž €", "čšž €"},
        {"\xF0\x9F\x8E\x9B", "\xF0\x9F\x8E\x9B"},          // U+1F39B, four bytes
        {"a\xFF" "b", "a" + R + "b"},                        // invalid byte
        {"\xC3", R},                                         // cut short at the end
        {"\xC3(", R + "("},                                  // bad continuation
        {"\xC0\xAF", R + R},                                 // overlong
        {"\xE0\x80\xAF", R + R + R},                         // overlong, three bytes
        {"\xED\xA0\x80", R + R + R},                         // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},                 // beyond U+10FFFF
        {std::string("a\0b", 3), "ab"},                      // NUL dropped
        {"\x80\x80", R + R},                                 // lone continuations
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_utf8(c.in, 1000), c.out) << c.in;
}

TEST(Utf8, LimitCutsAtACharacterBoundary) {
    EXPECT_EQ(sanitize_utf8("abcdef", 4), "abcd");
    EXPECT_EQ(sanitize_utf8("ab\xC5\xA1", 3), "ab");  // "š" would need 4 bytes
    EXPECT_EQ(sanitize_utf8("ab\xC5\xA1", 4), "ab\xC5\xA1");
    const std::string big(10'000'000, 'x');
    EXPECT_EQ(sanitize_utf8(big, 65536).size(), 65536u);
}

TEST(Utf8, TypedTextLosesControlCharacters) {
    EXPECT_EQ(printable_utf8("a\x03\r\n\t\x7F" "b", 100), "ab");
    EXPECT_EQ(printable_utf8("š", 100), "š");
}

}  // namespace
}  // namespace wsh

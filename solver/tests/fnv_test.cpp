// FNV-1a-64 against the algorithm's published test vectors.
#include <gtest/gtest.h>

#include "solver/fnv.hpp"

namespace solver {
namespace {

TEST(Fnv1a64, PublishedVectors) {
    struct Case {
        const char* text;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"", 0xcbf29ce484222325ULL},
        {"a", 0xaf63dc4c8601ec8cULL},
        {"b", 0xaf63df4c8601f1a5ULL},
        {"foobar", 0x85944171f73967e8ULL},
        {"chongo was here!\n", 0x46810940eff5f915ULL},
    };
    for (const Case& c : cases) EXPECT_EQ(fnv1a64(c.text), c.hash) << '"' << c.text << '"';
}

TEST(Fnv1a64, HashesBytesNotCharacters) {
    // "č" is two UTF-8 bytes: the hash must fold both, unsigned.
    std::uint64_t expected = kFnvOffsetBasis;
    for (std::uint64_t byte : {0xC4u, 0x8Du}) expected = (expected ^ byte) * kFnvPrime;
    EXPECT_EQ(fnv1a64("\xC4\x8D"), expected);
}

}  // namespace
}  // namespace solver

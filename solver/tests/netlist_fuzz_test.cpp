// Random and truncated texts never crash the netlist reader.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "solver/netlist.hpp"

namespace solver {
namespace {

bool is_known_error(const std::string& error) {
    static const std::set<std::string> kErrors{"prázdny vstup", "atóm mimo zoznamu", "nevyvážená )",
                                               "netlist: časť 1", "netlist: časť 2"};
    // A failure must be one of the fixed messages, or start with the UTF-8 prefix; rfind at
    // position 0 tests for a prefix.
    return kErrors.contains(error) || error.rfind("netlist: neplatné UTF-8 na bajte ", 0) == 0;
}

std::string example_text() {
    // KUV_EXAMPLES_DIR is a path given at build time. A missing file gives an empty text, which
    // the truncation test rejects.
    std::ifstream in(KUV_EXAMPLES_DIR "/inverting_stage.net");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(NetlistFuzz, RandomTokenSoupGivesANetlistOrAKnownError) {
    // The pieces mix list syntax, netlist keywords and a few non-ASCII byte pieces.
    const std::vector<std::string> pieces{"(", ")", "\"", "\\", " ", "\n", "a", "comp", "components", "nets",
                                          "net", "node", "ref", "pin", "name", "/", "\xC2\xA0", "č", "\xFF", "\xC3"};
    // Fixed seeds make any failing text reproducible.
    std::mt19937_64 rng(12345);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Each text has 0 to 59 pieces, so empty input is included.
        const auto len = rng() % 60;
        for (std::uint64_t i = 0; i < len; ++i) text += pieces[rng() % pieces.size()];
        auto n = parse_netlist(text);
        if (!n) {
            EXPECT_TRUE(is_known_error(n.error())) << n.error();
        }
    }
}

TEST(NetlistFuzz, RandomBytesGiveANetlistOrAKnownError) {
    std::mt19937_64 rng(777);
    for (int round = 0; round < 20000; ++round) {
        // Each text is 0 to 39 random bytes, NUL included.
        std::string text(rng() % 40, '\0');
        for (char& c : text) c = static_cast<char>(rng() & 0xFF);
        auto n = parse_netlist(text);
        if (!n) {
            EXPECT_TRUE(is_known_error(n.error())) << n.error();
        }
    }
}

TEST(NetlistFuzz, EveryTruncationOfARealNetlist) {
    const std::string text = example_text();
    ASSERT_FALSE(text.empty());
    // The cut runs from 0, the empty text, up to the full size.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        auto n = parse_netlist(std::string_view(text).substr(0, cut));
        if (!n) {
            EXPECT_TRUE(is_known_error(n.error())) << n.error();
        } else {
            // A prefix that does parse can hold at most the example's five components.
            EXPECT_LE(n->components.size(), 5u);
        }
    }
    // The whole text parses; cutting the final ')' leaves no complete list.
    EXPECT_TRUE(parse_netlist(text));
}

TEST(NetlistFuzz, MutatedRealNetlist) {
    const std::string text = example_text();
    std::mt19937_64 rng(99);
    for (int round = 0; round < 5000; ++round) {
        std::string mutated = text;
        // Three bytes are overwritten per round, and the positions may repeat.
        for (int k = 0; k < 3; ++k) mutated[rng() % mutated.size()] = static_cast<char>(rng() & 0xFF);
        auto n = parse_netlist(mutated);
        if (!n) {
            EXPECT_TRUE(is_known_error(n.error())) << n.error();
        }
    }
}

}  // namespace
}  // namespace solver

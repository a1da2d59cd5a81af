// Reproducible draws and the tolerance spread against an independent transcription.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "reference_hash.hpp"
#include "solver/hash_uniform.hpp"
#include "solver/model_params.hpp"

namespace solver {
namespace {

using testing::reference_factor;
using testing::reference_mixed;
using testing::reference_uniform;


// Every start is tried with every text, covering zero, all-ones and mixed starts against empty,
// short, dotted, non-ASCII and 300-character texts; the draw must equal the transcription exactly
// and stay within [0, 1).
TEST(HashUniform, MatchesTranscription) {
    const std::uint64_t starts[] = {0, 1, reference_mixed(0), reference_mixed(1), reference_mixed(12345),
                                    0xffffffffffffffffULL};
    const std::string texts[] = {"", "R1", "tol.R1", "U3.vio1", "Q7", "\u017eltá dióda", std::string(300, 'x')};
    for (std::uint64_t start : starts) {
        for (const std::string& text : texts) {
            const double got = hash_uniform(start, text);
            EXPECT_EQ(got, reference_uniform(start, text)) << start << " " << text;
            EXPECT_GE(got, 0.0);
            EXPECT_LT(got, 1.0);
        }
    }
    // mixed_seed(0) is pinned to a literal constant, so a change made identically in both
    // implementations would still fail here.
    EXPECT_EQ(mixed_seed(0), 0xcbf29ce484222325ULL);
    EXPECT_EQ(mixed_seed(7), reference_mixed(7));
}

// With an empty text the start is the only input left, so the draw must repeat for equal starts
// and change between 42 and 43.
TEST(HashUniform, EmptyTextDependsOnStartOnly) {
    EXPECT_EQ(hash_uniform(42, ""), hash_uniform(42, ""));
    EXPECT_NE(hash_uniform(42, ""), hash_uniform(43, ""));
}

struct Table {
    std::vector<std::string> names;
    std::vector<ToleranceRow> rows;
};

// Names run R1 to Rcount and every row gets the same band; make_table(3, -0.05, 0.05) gives three
// rows from -0.05 to 0.05.
Table make_table(int count, double lower, double upper) {
    Table t;
    t.names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) t.names.push_back("R" + std::to_string(i + 1));
    for (const std::string& name : t.names) t.rows.push_back(ToleranceRow{name, lower, upper});
    return t;
}

TEST(SpreadFactor, MatchesTranscription) {
    Table t = make_table(3, -0.05, 0.05);
    // Rows two and three get asymmetric bands, so the comparison also covers bands not centred on
    // zero.
    t.rows[1] = ToleranceRow{t.names[1], -0.2, 0.8};
    t.rows[2] = ToleranceRow{t.names[2], -0.1, 1.0};
    ModelParams p;
    p.spread_on = true;
    p.tolerance_table = std::span<const ToleranceRow>(t.rows);
    for (std::uint64_t seed : {0ULL, 1ULL, 99ULL}) {
        p.seed = seed;
        for (const ToleranceRow& row : t.rows) {
            const std::string name(row.name);
            EXPECT_EQ(p.spread_factor(name), reference_factor(seed, name, row.lower, row.upper)) << name;
        }
    }
    // Another seed gives another board.
    p.seed = 1;
    const double f1 = p.spread_factor("R1");
    p.seed = 2;
    EXPECT_NE(p.spread_factor("R1"), f1);
}

// Each check reaches 1.0 by a different path: spread off by default, no row for C1, R7 excluded,
// and an empty table; R8 differing from 1.0 shows the exclusion applies only to the named part.
TEST(SpreadFactor, ExactlyOneWhereNoSpreadApplies) {
    Table t = make_table(50, -0.3, 0.3);
    ModelParams p;
    p.tolerance_table = std::span<const ToleranceRow>(t.rows);
    for (const std::string& name : t.names) EXPECT_EQ(p.spread_factor(name), 1.0) << "spread off";
    p.spread_on = true;
    EXPECT_EQ(p.spread_factor("C1"), 1.0) << "no row";
    p.spread_excluded = {"R7"};
    EXPECT_EQ(p.spread_factor("R7"), 1.0) << "excluded";
    EXPECT_NE(p.spread_factor("R8"), 1.0);
    const std::vector<ToleranceRow> empty;
    p.tolerance_table = std::span<const ToleranceRow>(empty);
    EXPECT_EQ(p.spread_factor("R8"), 1.0) << "an empty table of its own";
}

// 4000 factors in the -0.2..0.8 band fall in [0.8, 1.8) and are binned in tenths; f = 1.35 maps to
// (1.35 - 0.8) / 1.0 * 10 = 5.5, bin 5, and each bin expects 400.
TEST(SpreadFactor, FillsTheBandUniformly) {
    constexpr int kNames = 4000;
    constexpr double kLower = -0.2, kUpper = 0.8;
    const Table t = make_table(kNames, kLower, kUpper);
    ModelParams p;
    p.spread_on = true;
    p.seed = 0;
    p.tolerance_table = std::span<const ToleranceRow>(t.rows);
    std::array<int, 10> bins{};
    double sum = 0.0;
    for (const std::string& name : t.names) {
        const double f = p.spread_factor(name);
        ASSERT_GE(f, 1.0 + kLower);
        ASSERT_LT(f, 1.0 + kUpper);
        sum += f;
        const auto bin = static_cast<std::size_t>((f - (1.0 + kLower)) / (kUpper - kLower) * 10.0);
        // The clamp keeps a value that rounds up to exactly 10 from indexing past bins[9].
        ++bins[std::min<std::size_t>(bin, 9)];
    }
    const double expected = kNames / 10.0;
    double chi2 = 0.0;
    for (int count : bins) chi2 += (count - expected) * (count - expected) / expected;
    EXPECT_LT(chi2, 27.88);  // 9 degrees of freedom, 0.1 % tail
    // A uniform band averages to its midpoint, here 1 + 0.3 = 1.3.
    EXPECT_NEAR(sum / kNames, 1.0 + (kLower + kUpper) / 2.0, 0.015);
}

}  // namespace
}  // namespace solver

// DC operating point: plain Newton, source stepping, and the failures of ill-posed circuits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "circuit_fixtures.hpp"
#include "solver/dc_start.hpp"

namespace solver {
namespace {

using test::linear_targets;
using test::system_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Number of Newton calls made through newton_entry, counted from the KUV_VERBOSE trace.
struct Trace {
    std::string text;
    std::size_t newton_calls() const {
        std::size_t count = 0;
        for (std::size_t p = text.find(" [0:"); p != std::string::npos; p = text.find(" [0:", p + 1)) ++count;
        return count;
    }
};

template <class Fn>
Trace traced(Fn&& fn) {
    setenv("KUV_VERBOSE", "1", 1);
    unsetenv("NR_NODES");
    ::testing::internal::CaptureStderr();
    fn();
    Trace t{::testing::internal::GetCapturedStderr()};
    unsetenv("KUV_VERBOSE");
    return t;
}

TEST(DcOperatingPoint, PlainNewtonStartsFromTheGivenVector) {
    const auto sys = linear_targets({2.0, -3.0});
    std::expected<std::vector<double>, std::string> r;
    const auto cold = traced([&] { r = dc_operating_point(sys, std::nullopt); });
    ASSERT_TRUE(r) << r.error();
    EXPECT_NEAR((*r)[0], 2.0, 1e-8);
    EXPECT_NEAR((*r)[1], -3.0, 1e-8);
    EXPECT_EQ(cold.newton_calls(), 1u);  // no source stepping

    // Started at the solution, the first step already vanishes.
    const std::vector<double> start = *r;
    const auto warm = traced([&] { r = dc_operating_point(sys, std::span<const double>(start)); });
    ASSERT_TRUE(r);
    EXPECT_EQ(warm.newton_calls(), 1u);
    EXPECT_EQ(warm.text.find(" [1:"), std::string::npos) << warm.text;
}

TEST(DcOperatingPoint, SourceSteppingReachesWhatPlainNewtonCannot) {
    // 1 A into 1 kΩ: 1000 V, beyond 300 iterations of at most 1 V. Stepping the source
    // (0.1, 0.25, … of full strength) keeps every Newton run within its 200 iterations.
    const auto sys = system_of(1, {R{1, 0, 1e-3}, Isrc{1, 0, 1.0}});
    std::expected<std::vector<double>, std::string> r;
    const auto trace = traced([&] { r = dc_operating_point(sys, std::nullopt); });
    ASSERT_TRUE(r) << r.error();
    EXPECT_NEAR((*r)[0], 1.0 / (1e-3 + 1e-9), 1e-6);
    EXPECT_GT(trace.newton_calls(), 2u);
}

TEST(DcOperatingPoint, SourceSteppingGrowsHalvesAndResumes) {
    // One 1 S node fed by 80 A: 80 V, out of reach of 300 damped steps of at most 1 V. Along the
    // stepping a Newton run converges within 200 iterations for a move up to about 18 V, so the
    // source factors are 0.1, 0.25 (h × 1.5), 0.475, 0.725 (h capped at 0.25: fails), 0.6 (h halved,
    // from the last good 0.475), 0.7875, and 1.0 (capped at full strength). Each run starts from the
    // last good point (λ_good · 80 V) and its first line shows that point plus the 1 V clamp; the
    // given start vector serves only the plain run.
    const auto sys = linear_targets({80.0});
    const std::vector<double> start = {-500.0};
    setenv("KUV_VERBOSE", "", 1);
    setenv("NR_NODES", "1", 1);
    ::testing::internal::CaptureStderr();
    const auto r = dc_operating_point(sys, std::span<const double>(start));
    const std::string text = ::testing::internal::GetCapturedStderr();
    unsetenv("KUV_VERBOSE");
    unsetenv("NR_NODES");
    ASSERT_TRUE(r) << r.error();
    EXPECT_NEAR((*r)[0], 80.0, 1e-6);

    std::vector<std::string> first_lines;
    std::size_t stuck = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        if (line.starts_with(" [0:")) first_lines.push_back(line.substr(line.find(" n1=") + 4));
        if (line.starts_with("NR stuck")) ++stuck;
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    const std::vector<std::string> expected = {"-499.000]", "+1.000]",  "+9.000]",  "+21.000]",
                                               "+39.000]",  "+39.000]", "+49.000]", "+64.000]"};
    EXPECT_EQ(first_lines, expected);
    EXPECT_EQ(stuck, 2u);  // the plain run and the run at 0.725
}

TEST(DcOperatingPoint, FailuresCarryTheirTexts) {
    struct Case {
        const char* what;
        MnaSystem sys;
        std::string text;
        std::size_t newton_calls;
    };
    const Case cases[] = {
        // The residual is NaN at every source scale: the first stepping attempt at λ = 0.1 fails and
        // h halves through 0.05, 0.025, … until it falls below 1e-4 (ten attempts after the plain run).
        {"NaN source", system_of(2, {R{1, 0, 1.0}, R{1, 2, 1.0}, R{2, 0, 1.0}, Isrc{2, 0, kNaN}}),
         "source stepping zlyhal pri λ=0", 11},
        // A negative conductance cancels gmin: the Jacobian is singular in column 1.
        {"singular", system_of(2, {R{1, 0, 1.0}, R{2, 0, -1e-9}}), "singulárna matica v stĺpci 1", 0},  // ends before its first trace line
    };
    for (const auto& c : cases) {
        std::expected<std::vector<double>, std::string> r;
        const auto trace = traced([&] { r = dc_operating_point(c.sys, std::nullopt); });
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.text) << c.what;
        {
            EXPECT_EQ(trace.newton_calls(), c.newton_calls) << c.what;
        }
    }
}

TEST(DcOperatingPoint, IllPosedCircuitsEndWithATextOrAFiniteAnswer) {
    // None of these may crash, hang or return a non-finite vector.
    struct Case {
        const char* what;
        MnaSystem sys;
    };
    const Case cases[] = {
        // 1 mA into a node held only by gmin wants 1 MV: the stepping runs out of step size.
        {"current into a floating node", system_of(2, {R{1, 0, 1e-3}, Isrc{2, 0, 1e-3}})},
        // A loop of current sources that disagree, closed through nothing but gmin.
        {"current-source loop", system_of(2, {Isrc{1, 2, 1e-3}, Isrc{2, 1, 2e-3}})},
        // A diode with a negative saturation current: its law is NaN everywhere.
        {"NaN diode", system_of(1, {R{1, 0, 1e-3}, Diode{1, 0, -1e-14, 1.0, std::nullopt}, Isrc{1, 0, 1e-3}})},
        // An infinite conductance (a zero-ohm resistor) beside a finite one.
        {"zero-ohm resistor", system_of(2, {R{1, 2, std::numeric_limits<double>::infinity()}, R{1, 0, 1.0},
                                            Isrc{1, 0, 1.0}})},
        // A gyrator onto a node held only by gmin: solvable, with a huge but finite conductance.
        {"gyrator onto a bare node", system_of(2, {Gyr{1, 0, 2, 0, 1e-3}, R{1, 0, 1e-3}, Isrc{1, 0, 1e-3}})},
    };
    for (const auto& c : cases) {
        const auto r = dc_operating_point(c.sys, std::nullopt);
        if (r) {
            for (double v : *r) EXPECT_TRUE(std::isfinite(v)) << c.what;
        } else {
            const bool known = r.error().starts_with("source stepping zlyhal pri λ=") ||
                               r.error().starts_with("singulárna matica v stĺpci ");
            EXPECT_TRUE(known) << c.what << ": " << r.error();
        }
    }
    // The floating node in particular: the damping slows the 1 V steps, so not even 0.02 % of the
    // current converges within 200 iterations.
    const auto floating = dc_operating_point(cases[0].sys, std::nullopt);
    ASSERT_FALSE(floating);
    EXPECT_EQ(floating.error(), "source stepping zlyhal pri λ=0");
}

TEST(DcOperatingPoint, NodeHeldOnlyByGminSitsAtZero) {
    // A node whose only device is an (open) capacitor: gmin ties it to ground, as in SPICE.
    const auto sys = system_of(2, {R{1, 0, 1e-3}, Isrc{1, 0, 1e-3}});
    const auto r = dc_operating_point(sys, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_NEAR((*r)[0], 1.0, 1e-5);
    EXPECT_EQ((*r)[1], 0.0);
}

}  // namespace
}  // namespace solver

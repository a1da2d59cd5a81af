// The closed-form diode branch against a bisection solve of diode plus series resistance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "solver/element.hpp"

namespace solver {
namespace {

// i with v = nVt·ln(1 + i/is) + i·rs, by bisection in i (the right side rises with i).
double bisect_current(const Dio& d, double v) {
    double lo = -d.is, hi = std::max(v / d.rs, 0.0) + d.is;
    const auto f = [&](double i) { return d.nvt * std::log1p(i / d.is) + i * d.rs - v; };
    for (int k = 0; k < 400; ++k) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        (f(mid) > 0.0 ? hi : lo) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST(Dio, CurrentMatchesBisectionOverTheWholeRange) {
    const Dio dios[] = {
        Dio::with_law(4.1e-9, 1.93 * 0.02585, 0.66 + 10e3),  // a stage branch behind 10 kΩ
        Dio::with_law(4.1e-9, 1.93 * 0.02585, 0.66 + 2e3),
        Dio::with_law(2.5e-9, 1.75 * 0.02585, 20.0),          // its own resistance only
        Dio::with_law(1e-14, 0.02585, 0.66),
    };
    for (const Dio& d : dios) {
        const double lo = -20.0 * d.nvt, hi = 5.0;
        for (int k = 0; k <= 4000; ++k) {
            const double v = lo + (hi - lo) * k / 4000.0;
            const double expected = bisect_current(d, v);
            const DioCurrent c = d.current(v);
            ASSERT_NEAR(c.i, expected, 1e-6 * std::max(std::fabs(expected), d.is)) << dio_text(d) << " v=" << v;
        }
    }
}

TEST(Dio, SlopeMatchesADifferenceQuotient) {
    const Dio d = Dio::with_law(4.1e-9, 1.93 * 0.02585, 0.66 + 1e3);
    for (double v = -15.0 * d.nvt; v <= 5.0; v += 0.01) {
        const double h = 1e-6;
        const double dq = (d.current(v + h).i - d.current(v - h).i) / (2.0 * h);
        EXPECT_NEAR(d.current(v).g, dq, 1e-5 * std::fabs(dq) + 1e-12) << v;
    }
    // Far in reverse the branch carries −is with no slope.
    const DioCurrent r = d.current(-17.0 * d.nvt);
    EXPECT_EQ(r.i, -d.is);
    EXPECT_EQ(r.g, 0.0);
}

TEST(Dio, SeriesResistanceAddsAndRecomputesTheLogarithm) {
    const Dio d = Dio::with_law(4.1e-9, 0.05, 0.66);
    const Dio e = d.with_series(1000.0);
    EXPECT_EQ(e.is, d.is);
    EXPECT_EQ(e.nvt, d.nvt);
    EXPECT_DOUBLE_EQ(e.rs, 1000.66);
    EXPECT_NEAR(e.ln_term, std::log(4.1e-9 * 1000.66 / 0.05), 1e-14);
    // Beyond the omega table (u ≥ 72) the full function takes over without a step.
    const double v_edge = (72.0 - e.ln_term) * e.nvt - e.rs * e.is;
    EXPECT_NEAR(e.current(v_edge - 1e-9).i, e.current(v_edge + 1e-9).i, 1e-9);
}

}  // namespace
}  // namespace solver

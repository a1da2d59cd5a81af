// The hybrid engine against an ngspice transient of the whole board with the same device laws.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <vector>

#include "sine_runs.hpp"
#include "spice_transient.hpp"

namespace solver::rt_fast {
namespace {

using namespace test;

// ngspice steps the continuous-time circuit (nominal capacitors; steps of at most 1/200 of a
// period up to 1 kHz, 5 µs above).
std::expected<Harmonics, std::string> spice_harmonics(const SineCase& c) {
    const Node out = fast_circuit().nodes.at("OUT");
    const double seconds = settle_seconds(c.frequency) + measure_seconds(c.frequency);
    auto y = spice_transient(fast_circuit(), fast_params(), fast_blocks(), {c.amplitude, c.frequency}, out,
                             1.0 / kRunFs, seconds, c.frequency <= 1000.0 ? 5e-3 / c.frequency : 5e-6);
    if (!y) return std::unexpected(y.error());
    const std::uint64_t settle = samples(settle_seconds(c.frequency), kRunFs);
    const std::uint64_t n = samples(measure_seconds(c.frequency), kRunFs);
    if (y->size() < settle + n) return std::unexpected("ngspice: short record");
    return harmonics(std::span<const double>(*y).subspan(settle, n), c.frequency, kRunFs);
}

TEST(RtFastSpice, MatchesAnNgspiceTransient) {
    if (!have_ngspice()) GTEST_SKIP() << "ngspice is not installed";
    // One ngspice process per case, all at once.
    std::vector<std::future<std::expected<Harmonics, std::string>>> runs;
    for (const SineCase& c : kSineCases) runs.push_back(std::async(std::launch::async, spice_harmonics, c));
    std::vector<std::expected<Harmonics, std::string>> spice;
    for (auto& r : runs) spice.push_back(r.get());
    std::printf("%-6s %5s %6s | %9s %9s | %9s %9s | %7s %7s | %s\n", "level", "amp", "f", "fast h1", "fast h3",
                "spice h1", "spice h3", "dB h1", "dB h3", "4x rate: dB h1, dB h3");
    for (std::size_t i = 0; i < kSineCases.size(); ++i) {
        const SineCase& c = kSineCases[i];
        ASSERT_TRUE(spice[i]) << spice[i].error();
        const Harmonics ref = *spice[i];
        const Harmonics fast = run_fast(c, kRunFs, 1);
        const double d1 = db(fast.h1 / ref.h1), d3 = db(fast.h3 / ref.h3);
        std::printf("%-6s %5.1f %6.0f | %9.5f %9.5f | %9.5f %9.5f | %7.3f %7.3f |", c.level, c.amplitude, c.frequency,
                    fast.h1, fast.h3, ref.h1, ref.h3, d1, d3);
        if (c.frequency <= 1000.0) {
            std::printf("\n");
            EXPECT_LT(std::fabs(d1), 0.2) << c.level << " " << c.frequency;
            EXPECT_LT(std::fabs(d3), 1.0) << c.level << " " << c.frequency;
            continue;
        }
        // At 5 kHz the stage's hard switching is resolved by 19 samples a period: both engines
        // (the seven-block one alike) sit about 0.9 dB high at 96 kHz and converge on ngspice
        // as the rate rises. At four times the rate the model itself is checked.
        const Harmonics fine = run_fast(c, 4.0 * kRunFs, 1);
        const double f1 = db(fine.h1 / ref.h1), f3 = db(fine.h3 / ref.h3);
        std::printf(" %7.3f %7.3f\n", f1, f3);
        EXPECT_LT(std::fabs(d1), 1.5) << c.level << " " << c.frequency;
        EXPECT_LT(std::fabs(f1), 0.2) << c.level << " " << c.frequency;
        EXPECT_LT(std::fabs(f3), 1.0) << c.level << " " << c.frequency;
    }
}

}  // namespace
}  // namespace solver::rt_fast

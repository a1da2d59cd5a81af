// Predictor checks, Jacobian-reuse checks, the fast-step fraction and the packed region keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "rt_solve_fixtures.hpp"
#include "solver/rt_blocks/device_checks.hpp"
#include "solver/rt_blocks/region_key.hpp"

namespace solver {
namespace {

// A node voltage that every check must reject.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The x vectors hold node k at index k−1, so a diode between node 1 and ground reads only x[0].
struct CheckCase {
    std::string what;
    Element element;
    std::vector<double> x;       // result / present point
    std::vector<double> x_other; // predicted point / reference point
    bool accepted;
};

// With p = 1, m = 2, x = 3 and o = 4, x[0] is the + input, x[1] the − input, x[2] the internal
// node and x[3] the output. With gm = 1, an input difference of 1.5 V against ilim = 1 drives the
// input stage into its limit.
OpAmp2 opamp2(double ilim, double vmax, double kdb) {
    OpAmp2 op = testing::amp_opamp(2, 3, 4);
    op.p = 1;
    op.gm = 1.0;
    op.ilim = ilim;
    op.vmax = vmax;
    op.kdb = kdb;
    op.vdb = 0.01;
    return op;
}

// The case pairs bracket each threshold. BJT base moves of 2.9 mV pass and 3.1 mV fail, PMOS moves
// of 29 mV pass and 31 mV fail, and dead-band moves of 40 mV pass and 60 mV fail. Large moves with
// a device off in both points still pass.
TEST(RtSolvePredictorCheck, AcceptsOnlyDevicesThatBarelyMoved) {
    const Diode d{1, 0, 1e-14, 1.0, {}};
    Bjt frozen{1, 2, 3, 1e-14, 1.0, 100.0, 1.0, true, 0.0, 0.0, 0.0, std::pair{0.6, -5.0}};
    Bjt live = frozen;
    live.lin.reset();
    const Pmos pm{1, 2, 3, 1e-3, -1.0, 0.0};
    const OpAmp op{1, 2, 3, 1e5, 10.0, 1.0};
    const std::vector<CheckCase> cases{
        {"diode moved 1 mV", d, {0.501}, {0.500}, true},
        {"diode 20 mV to 40 mV, both off", d, {0.04}, {0.02}, true},
        {"diode 0.30 V to 0.31 V", d, {0.31}, {0.30}, false},
        {"diode reverse, far moved", d, {-3.0}, {-1.0}, true},
        {"diode NaN", d, {kNaN}, {0.0}, false},
        {"bjt vbe moved 2.9 mV", live, {0.0, 0.6029, 0.0}, {0.0, 0.6, 0.0}, true},
        {"bjt vbe moved 3.1 mV", live, {0.0, 0.6031, 0.0}, {0.0, 0.6, 0.0}, false},
        {"frozen bjt always", frozen, {0.0, 5.0, 0.0}, {0.0, 0.0, 0.0}, true},
        {"pmos gate moved 29 mV", pm, {0.0, 0.029, 0.0}, {0.0, 0.0, 0.0}, true},
        {"pmos drain moved 31 mV", pm, {0.031, 0.0, 0.0}, {0.0, 0.0, 0.0}, false},
        {"opamp linear, small move", op, {1e-5, 0.0, 0.0}, {1.1e-5, 0.0, 0.0}, true},
        {"opamp driven beyond 1.5", op, {1.6e-4, 0.0, 0.0}, {1.6e-4, 0.0, 0.0}, false},
        {"opamp input moved too far", op, {2e-5, 0.0, 0.0}, {0.0, 0.0, 0.0}, false},
        {"opamp2 inside, stays", opamp2(1.0, 10.0, 0.0), {0.5, 0.0, 1.0, 1.0}, {-0.5, 0.0, 2.0, 2.0}, true},
        {"opamp2 enters current limit", opamp2(1.0, 10.0, 0.0), {1.5, 0.0, 1.0, 1.0}, {0.5, 0.0, 1.0, 1.0}, false},
        {"opamp2 limited on both sides", opamp2(1.0, 10.0, 0.0), {1.5, 0.0, 1.0, 1.0}, {-1.5, 0.0, 1.0, 1.0}, false},
        {"opamp2 limited, same side", opamp2(1.0, 10.0, 0.0), {3.0, 0.0, 1.0, 1.0}, {1.5, 0.0, 1.0, 1.0}, true},
        {"opamp2 into the clamp", opamp2(1.0, 10.0, 0.0), {0.0, 0.0, 10.5, 10.5}, {0.0, 0.0, 9.5, 9.5}, false},
        {"opamp2 within clamp zone", opamp2(1.0, 10.0, 0.0), {0.0, 0.0, 10.9, 10.9}, {0.0, 0.0, 10.1, 10.1}, true},
        {"opamp2 past the soft clamp", opamp2(1.0, 10.0, 0.0), {0.0, 0.0, 11.0, 11.0}, {0.0, 0.0, 10.9, 10.9}, false},
        {"opamp2 dead band moved 40 mV", opamp2(1.0, 10.0, 0.5), {0.0, 0.0, 1.0, 1.04}, {0.0, 0.0, 1.0, 1.0}, true},
        {"opamp2 dead band moved 60 mV", opamp2(1.0, 10.0, 0.5), {0.0, 0.0, 1.0, 1.06}, {0.0, 0.0, 1.0, 1.0}, false},
        {"nonlinear capacitor never", NlCap{1, 0, 1e-9, 0.0, 0.0, 0.0, 1.0}, {0.0}, {0.0}, false},
        {"resistor always", R{1, 0, 1.0}, {5.0}, {0.0}, true},
    };
    // c.x is the result and c.x_other the prediction, checked with tolerance 0.002.
    for (const auto& c : cases) {
        EXPECT_EQ(predictor_accepts(c.element, c.x, c.x_other, 0.002), c.accepted) << c.what;
    }
}

// At tolerance 0.001, a conducting diode kept at 0.9 mV and dropped at 1.1 mV brackets the limit.
// The pnp case uses the npn voltages with the base raised, which leaves its junctions off.
TEST(RtSolveReuseCheck, KeepsTheJacobianOnlyWhileDevicesStayPut) {
    const Diode d{1, 0, 1e-14, 1.0, {}};
    const Bjt npn{1, 2, 3, 1e-14, 1.0, 100.0, 1.0, true, 0.0, 0.0, 0.0, {}};
    Bjt pnp = npn;
    pnp.npn = false;
    const Njfet j{1, 2, 3, 1e-3, -2.0, 0.0, 0.04, 0.0, 0.0};
    const std::vector<CheckCase> cases{
        {"diode moved 0.9 mV", d, {0.6009}, {0.6}, true},
        {"diode moved 1.1 mV", d, {0.6011}, {0.6}, false},
        {"diode moved far, both off", d, {0.29}, {-2.0}, true},
        {"npn both junctions off", npn, {5.0, 0.0, 0.0}, {1.0, 0.1, 0.0}, true},
        {"npn base-emitter on and moved", npn, {5.0, 0.65, 0.0}, {5.0, 0.6, 0.0}, false},
        {"pnp mirrored: off when the base is high", pnp, {0.0, 0.65, 0.0}, {0.0, 0.6, 0.0}, true},
        {"jfet drain moved 40 mV", j, {0.04, 0.0, 0.0}, {0.0, 0.0, 0.0}, true},
        {"jfet drain moved 60 mV", j, {0.06, 0.0, 0.0}, {0.0, 0.0, 0.0}, false},
        {"jfet gate moved 2 mV", j, {0.0, 0.002, 0.0}, {0.0, 0.0, 0.0}, false},
        {"opamp2 input unchanged, output moved", opamp2(1.0, 10.0, 0.0), {0.0, 0.0, 5.0, 5.0}, {0.0, 0.0, 0.0, 0.0}, true},
        {"nonlinear capacitor never", NlCap{1, 0, 1e-9, 0.0, 0.0, 0.0, 1.0}, {0.0}, {0.0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reuse_accepts(c.element, c.x, c.x_other, 0.001), c.accepted) << c.what;
    }
}

// Element 1 is the only op-amp listed. Element 0 is a resistor, which the later case lists on its
// own.
TEST(RtSolveRegionFraction, StepsJustPastTheNearestBoundary) {
    OpAmp2 op = opamp2(0.5, 10.0, 0.0);
    op.gm = 2.0;
    const std::vector<Element> elements{R{1, 0, 1.0}, op};
    const std::vector<std::uint64_t> opamps{1};
    const std::vector<double> x{0.0, 0.0, 0.0, 0.0};

    // u = 0 and du = 2·ilim/gm: the input stage reaches ±ilim at ∓0.5 and ±0.5 of the step.
    const std::vector<double> dx_input{2.0 * op.ilim / op.gm, 0.0, 0.0, 0.0};
    // du = 2·0.5/2 = 0.5 V, so the limit is met halfway. The fraction is scaled by 1.0000001 and
    // raised by 1e-7, so the step ends just past the boundary.
    EXPECT_EQ(region_fraction(elements, opamps, x, dx_input), 0.5 * 1.0000001 + 1e-7);

    // The clamp: from 0 V a step of 40 V on x meets +10 V at a quarter.
    const std::vector<double> dx_clamp{0.0, 0.0, 40.0, 0.0};
    // The clamp lies at 10/40 = 0.25 of the step.
    EXPECT_EQ(region_fraction(elements, opamps, x, dx_clamp), 0.25 * 1.0000001 + 1e-7);

    // Nothing crossed within the step, no op-amp listed, or only other kinds listed: the whole step.
    const std::vector<double> dx_small{0.01 * op.ilim / op.gm, 0.0, 1.0, 0.0};
    // The input moves only 0.0025 V and the output only from 0 V to 1 V, so neither reaches a
    // boundary.
    EXPECT_EQ(region_fraction(elements, opamps, x, dx_small), 1.0);
    EXPECT_EQ(region_fraction(elements, {}, x, dx_input), 1.0);
    EXPECT_EQ(region_fraction(elements, std::vector<std::uint64_t>{0}, x, dx_input), 1.0);

    // A point sitting on a boundary does not count it again (candidates must exceed 1e-12).
    const std::vector<double> on_clamp{0.0, 0.0, 10.0, 0.0};
    const std::vector<double> dx_out{0.0, 0.0, 2.0, 0.0};
    // Starting on the 10 V clamp, that boundary is skipped, and the next one at 11 V is met at
    // (11−10)/2 = 0.5.
    EXPECT_EQ(region_fraction(elements, opamps, on_clamp, dx_out), 0.5 * 1.0000001 + 1e-7);
}

// Each code is offset by 16 into five bits, so −7→9, 7→23 and 0→16. Earlier codes sit in higher
// bits, giving {1, −1} as 17·32+15. The code count goes in bits 60 and up, and an empty list packs
// to 0.
TEST(RtSolveRegionKey, PacksFiveBitsPerCodeAndTheCount) {
    const std::vector<std::int8_t> minus7{-7};
    const std::vector<std::int8_t> plus7{7};
    const std::vector<std::int8_t> zero{0};
    const std::vector<std::int8_t> two{1, -1};
    EXPECT_EQ(pack_region_key(minus7), 9U | (1ULL << 60));
    EXPECT_EQ(pack_region_key(plus7), 23U | (1ULL << 60));
    EXPECT_EQ(pack_region_key(zero), 16U | (1ULL << 60));
    EXPECT_EQ(pack_region_key(two), (17U * 32U + 15U) | (2ULL << 60));
    EXPECT_EQ(pack_region_key({}), 0U);

    // Twelve codes fill 60 bits and the count stays readable in the top four.
    const std::vector<std::int8_t> twelve(12, -16);  // each packs to 0
    // Each −16 packs to 0, so only the count of 12 remains.
    EXPECT_EQ(pack_region_key(twelve), 12ULL << 60);
    const std::vector<std::int8_t> twelve_max(12, 15);  // each packs to 31
    EXPECT_EQ(pack_region_key(twelve_max), ((1ULL << 60) - 1) | (12ULL << 60));
}

}  // namespace
}  // namespace solver

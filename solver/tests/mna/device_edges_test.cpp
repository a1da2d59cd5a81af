// The knees, thresholds and role changes of the device laws, as tables, plus
// closed-form checks of the currents the laws produce.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "solver/mna/device_laws.hpp"
#include "solver/mna/limiting.hpp"
#include "solver/mna/numeric.hpp"

namespace solver {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Stamped {
    std::vector<double> jm;
    std::vector<double> f;
};

Stamped stamp(const Element& e, std::vector<double> x, LawFlags flags = {}, double lambda = 1.0) {
    const std::size_t n = x.size();
    Stamped s{std::vector<double>(n * n, 0.0), std::vector<double>(n, 0.0)};
    stamp_element(e, StampTarget{x.data(), s.jm.data(), s.f.data(), n}, flags, lambda);
    return s;
}

TEST(DriveLimit, Table) {
    struct Case {
        double u, u_old, expect;
        bool limited;
    };
    const Case cases[] = {
        {5.0, -5.0, 0.0, true},     // jump across saturation restarts in the middle
        {-6.0, 4.5, 0.0, true},     //
        {30.0, 10.0, 30.0, false},  // held at 19, but tanh(19) ≈ tanh(30): released
        {10.0, 0.0, 4.0, true},     // step held to ½·0 + 4
        {-10.0, 2.0, -3.0, true},   // step held to ½·2 + 4 below u_old
        {3.0, 2.0, 3.0, false},     // small step
        {10.0, 4.0, 10.0, false},   // a step of exactly ½·4 + 4 is not beyond the bound
        {4.0, -5.0, 1.5, true},     // |u| = 4 is no saturation jump; the step 9 exceeds 6.5
    };
    for (const Case& c : cases) {
        const DriveLimit d = drive_limit(c.u, c.u_old);
        EXPECT_EQ(d.u, c.expect) << c.u << " from " << c.u_old;
        EXPECT_EQ(d.limited, c.limited) << c.u << " from " << c.u_old;
    }
    const DriveLimit nan = drive_limit(kNaN, 1.0);
    EXPECT_TRUE(std::isnan(nan.u));
    EXPECT_FALSE(nan.limited);
}

TEST(JunctionLimit, Table) {
    const double nvt = kVt;
    const double is = 1e-14;
    const double vcrit = nvt * std::log(nvt / (std::numbers::sqrt2 * is));
    struct Case {
        double v, v_old, expect;
    };
    const Case cases[] = {
        {vcrit, -1.0, vcrit},                                               // not above vcrit
        {vcrit - 0.1, 0.0, vcrit - 0.1},                                    //
        {0.9, 0.9 - 1.9 * nvt, 0.9},                                        // within 2·nVt
        {1.0, 0.0, nvt * std::log(1.0 / nvt)},                              // from reverse/zero
        {1.0, -0.3, nvt * std::log(1.0 / nvt)},                             //
        {1.0, 0.6, 0.6 + nvt * std::log(1.0 + 0.4 / nvt)},                  // logarithmic step
        {vcrit + 0.01, 1.0, vcrit},                                         // a ≤ 0 falls back to vcrit
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(junction_limit(c.v, c.v_old, nvt, is), c.expect, 1e-15) << c.v << " from " << c.v_old;
    }
    EXPECT_TRUE(std::isnan(junction_limit(kNaN, 0.5, nvt, is)));
}

// Comparison directions at the exact boundaries (binary-exact values).
TEST(DeviceEdges, StrictBoundariesOfLimitingAndClipping) {
    // A junction step of exactly 2·nVt is taken as it is; one ulp more is limited.
    const double nvt = 0.03125;
    EXPECT_EQ(junction_limit(1.0625, 1.0, nvt, 1e-14), 1.0625);
    EXPECT_LT(junction_limit(std::nextafter(1.0625, 2.0), 1.0, nvt, 1e-14), 1.0625);

    // OpAmp2 output: |v(x)| = vmax is already clipped, so o no longer follows x.
    const OpAmp2 op{1, 2, 3, 4, 1e-3, 5e-5, 13.0, 0.02, 0.0, 0.005, 0.5, 0.0, 0.0, 0.0};
    EXPECT_EQ(stamp(op, {0.0, 0.0, 13.0, 12.0}).jm[3 * 4 + 2], 0.0);
    EXPECT_NE(stamp(op, {0.0, 0.0, std::nextafter(13.0, 0.0), 12.0}).jm[3 * 4 + 2], 0.0);
}

TEST(DeviceEdges, RolesAtEqualAndSlightlyDifferentVoltages) {
    const Pmos p{1, 2, 3, 2e-3, -0.8, 0.02};
    const PmosEval equal = pmos_law(p, 5.0, 3.0, 5.0, false);
    EXPECT_FALSE(equal.swapped);
    EXPECT_EQ(equal.high, p.s);
    EXPECT_EQ(equal.u, 0.0);
    const PmosEval above = pmos_law(p, std::nextafter(5.0, 6.0), 3.0, 5.0, false);
    EXPECT_TRUE(above.swapped);
    EXPECT_EQ(above.high, p.d);
    EXPECT_GE(above.u, 0.0);

    // An Njfet whose drain falls below its source conducts from s to d.
    const Njfet j{1, 2, 3, 1e-3, -2.5, 0.02, 0.04, 0.0, 0.0};
    const Stamped normal = stamp(j, {1.5, 0.0, 1.0});
    EXPECT_GT(normal.f[0], 0.0);  // current leaves the drain node into the channel
    const Stamped swapped = stamp(j, {1.0, 0.0, 1.5});
    EXPECT_GT(swapped.f[2], 0.0);
    EXPECT_DOUBLE_EQ(swapped.f[2], normal.f[0]);  // the mirror image
}

TEST(DeviceEdges, NjfetWidthNeverBelowOneMillivolt) {
    const Njfet narrow{1, 2, 3, 1e-3, -2.5, 0.02, 0.0, 0.0, 0.0};
    Njfet floor = narrow;
    floor.ns = 0.001;
    const std::vector<double> x{1.5, -2.49, 1.0};
    const Stamped a = stamp(narrow, x);
    const Stamped b = stamp(floor, x);
    EXPECT_EQ(a.f, b.f);
    EXPECT_EQ(a.jm, b.jm);
}

TEST(DeviceEdges, BjtWithUnusableLinIsEvaluatedAtItsVoltages) {
    const Bjt plain{1, 2, 3, 1e-14, 1.0, 200.0, 5.0, true, 0.0, 0.0, 0.0, std::nullopt};
    const std::vector<double> x{5.0, 0.65, 0.0};
    const Stamped reference = stamp(plain, x);
    for (const auto& lin : {std::pair{kNaN, -4.0}, std::pair{0.6, kInf}, std::pair{-kInf, kNaN}}) {
        Bjt q = plain;
        q.lin = lin;
        const Stamped s = stamp(q, x);
        EXPECT_EQ(s.f, reference.f);
        EXPECT_EQ(s.jm, reference.jm);
    }
    // A usable lin freezes the slopes: moving the voltages leaves the Jacobian alone.
    Bjt frozen = plain;
    frozen.lin = std::pair{0.6, -4.4};
    EXPECT_EQ(stamp(frozen, x).jm, stamp(frozen, {5.3, 0.71, 0.02}).jm);
    // …and at the fixed point it is the device itself.
    const Stamped at_point = stamp(frozen, {5.0, 0.6, 0.0});
    const Stamped device = stamp(plain, {5.0, 0.6, 0.0});
    for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(at_point.f[i], device.f[i]);
}

TEST(DeviceEdges, OpAmp2CurrentLimitAndClampBoundary) {
    const OpAmp2 op{1, 2, 3, 4, 1e-3, 5e-5, 13.0, 0.02, 0.0, 0.005, 0.5, 0.0, 0.0, 0.0};
    // Input at the limit: i1 = ilim exactly is no longer linear.
    const Stamped at_limit = stamp(op, {0.05, 0.0, 2.0, 2.0});
    EXPECT_EQ(at_limit.jm[2 * 4 + 0], 0.0);
    EXPECT_EQ(at_limit.jm[2 * 4 + 1], 0.0);
    EXPECT_DOUBLE_EQ(at_limit.f[2], -5e-5);
    const Stamped linear = stamp(op, {0.0499, 0.0, 2.0, 2.0});
    EXPECT_EQ(linear.jm[2 * 4 + 0], -1e-3);
    EXPECT_EQ(linear.jm[2 * 4 + 1], 1e-3);
    // |v(x)| exactly 1 + vmax: the soft clamp is off; beyond it pulls back.
    const Stamped boundary = stamp(op, {0.0, 0.0, 14.0, 13.0});
    EXPECT_EQ(boundary.jm[2 * 4 + 2], 0.0);
    const Stamped beyond = stamp(op, {0.0, 0.0, 14.5, 13.0});
    EXPECT_EQ(beyond.jm[2 * 4 + 2], 1e-3);
    EXPECT_DOUBLE_EQ(beyond.f[2], 1e-3 * 0.5);
    // Output clipped at vmax: no dependence on x.
    EXPECT_EQ(beyond.jm[3 * 4 + 2], 0.0);
}

TEST(DeviceEdges, GroundedOutputsAndScaledSources) {
    const OpAmp grounded{1, 2, 0, 2e5, 13.0, 0.01};
    const Stamped none = stamp(grounded, {0.1, 0.0});
    EXPECT_EQ(none.f, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(none.jm, (std::vector<double>(4, 0.0)));

    const Isrc src{1, 2, 1e-3};
    EXPECT_EQ(stamp(src, {0.0, 0.0}, {}, 0.0).f, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(stamp(src, {0.0, 0.0}, {}, 0.5).f, (std::vector<double>{-5e-4, 5e-4}));
    const Noise noise{1, 2, 1e-20, 3e-9};
    EXPECT_EQ(stamp(noise, {0.0, 0.0}, {}, 0.0).f, (std::vector<double>{-3e-9, 3e-9}));
    Noise1f flicker{1, 2, 1e-12, 0.0, 0.0, {}, 0.0};
    flicker.x = -2e-9;
    EXPECT_EQ(stamp(flicker, {0.0, 0.0}, {}, 0.0).f, (std::vector<double>{2e-9, -2e-9}));

    // An element with both nodes on ground touches nothing.
    for (const Element& e : {Element{R{0, 0, 1.0}}, Element{Diode{0, 0, 1e-14, 1.0, std::nullopt}},
                             Element{Isrc{0, 0, 1.0}}, Element{Gyr{0, 0, 0, 0, 1.0}}}) {
        const Stamped s = stamp(e, {0.3});
        EXPECT_EQ(s.f[0], 0.0);
        EXPECT_EQ(s.jm[0], 0.0);
    }
}

TEST(DeviceEdges, NlCapWithoutSaturationIsALinearCompanion) {
    for (const double q_sat : {0.0, -1e-6}) {
        const NlCap c{1, 2, 1e-6, q_sat, 2e-7, 1e-4, 96000.0};
        const Stamped s = stamp(c, {0.6, 0.1});
        EXPECT_DOUBLE_EQ(s.f[0], 96000.0 * (1e-6 * 0.5 - 2e-7) - 1e-4);
        EXPECT_DOUBLE_EQ(s.jm[0], 96000.0 * 1e-6);
    }
}

// Closed forms: what each law should give, computed independently here.
TEST(DeviceValues, ClosedForms) {
    // Diode: Shockley; with breakdown the reverse branch adds is·(e^((−v − vz)/nVt) − 1).
    const Diode d{1, 0, 1e-14, 1.5, 5.1};
    const double nvt = 1.5 * 0.02585;
    EXPECT_DOUBLE_EQ(stamp(d, {0.6}).f[0], 1e-14 * std::expm1(0.6 / nvt) - 1e-14 * std::expm1((-0.6 - 5.1) / nvt));
    EXPECT_DOUBLE_EQ(stamp(d, {-5.4}).f[0],
                     1e-14 * std::expm1(-5.4 / nvt) - 1e-14 * std::expm1((5.4 - 5.1) / nvt));

    // DiodeRs: the current solves i = is·(e^((v − i·rs)/nVt) − 1).
    const DiodeRs drs{1, 0, 4.1e-9, 1.93, 0.66};
    for (const double v : {-1.0, 0.2, 0.8, 1.5, 3.0}) {
        for (const bool fast : {false, true}) {
            const double i = stamp(drs, {v}, LawFlags{fast, false, false}).f[0];
            const double implied = 4.1e-9 * std::expm1((v - i * 0.66) / (1.93 * 0.02585));
            EXPECT_NEAR(i, implied, (fast ? 1e-8 : 1e-12) * std::fabs(i) + 1e-22) << v << (fast ? " table" : "");
        }
    }

    // Pmos in saturation: ½·kp·veff²·(1 + λ·u) with veff → vsg − |vt| well above threshold.
    const Pmos p{1, 2, 3, 2e-3, -0.8, 0.02};
    const double veff = 0.064625 * std::log1p(std::exp((2.0 - 0.8) / 0.064625));
    EXPECT_DOUBLE_EQ(stamp(p, {2.0, 8.0, 10.0}).f[2], 0.5 * 2e-3 * veff * veff * (1.0 + 0.02 * 8.0));
    EXPECT_NEAR(veff, 1.2, 1e-6);

    // Njfet in saturation: β·veff²·(1 + λ·u), current into the drain.
    const Njfet j{1, 2, 3, 1e-3, -2.5, 0.02, 0.0387780, 0.0, 0.0};
    const double jv = 0.038778 * std::log1p(std::exp((0.0 - 1.0 + 2.5) / 0.038778));
    EXPECT_DOUBLE_EQ(stamp(j, {10.0, 0.0, 1.0}).f[0], 1e-3 * jv * jv * (1.0 + 0.02 * 9.0));

    // Bjt forward active: Ic = is·(e^(vbe/nVt) − e^(vbc/nVt)) − is/br·(e^(vbc/nVt) − 1).
    const Bjt q{1, 2, 0, 1e-14, 1.0, 200.0, 5.0, true, 0.0, 0.0, 0.0, std::nullopt};
    const double eb = std::exp(0.65 / 0.02585);
    const double ec = std::exp(-4.35 / 0.02585);
    const Stamped sq = stamp(q, {5.0, 0.65});
    EXPECT_DOUBLE_EQ(sq.f[0], 1e-14 * (eb - ec) - 1e-14 / 5.0 * (ec - 1.0));
    EXPECT_DOUBLE_EQ(sq.f[1], 1e-14 / 200.0 * (eb - 1.0) + 1e-14 / 5.0 * (ec - 1.0));
    // The pnp mirror carries the same currents with opposite signs.
    Bjt pq = q;
    pq.npn = false;
    const Stamped sp = stamp(pq, {-5.0, -0.65});
    EXPECT_DOUBLE_EQ(sp.f[0], -sq.f[0]);
    EXPECT_DOUBLE_EQ(sp.f[1], -sq.f[1]);

    // OpAmp: gout·(v(o) − vmax·tanh(gain·(vp − vm)/vmax)).
    const OpAmp op{1, 2, 3, 2e5, 13.0, 0.01};
    EXPECT_DOUBLE_EQ(stamp(op, {1e-5, 0.0, 0.2}).f[2], 0.01 * (0.2 - 13.0 * std::tanh(2e5 * 1e-5 / 13.0)));

    // Gyrator: g·(vc − vd) out of a, −g·(va − vb) out of c.
    const Stamped g = stamp(Gyr{1, 2, 3, 4, 1e-3}, {0.4, -0.2, 1.1, 0.3});
    EXPECT_DOUBLE_EQ(g.f[0], 1e-3 * 0.8);
    EXPECT_DOUBLE_EQ(g.f[2], -1e-3 * 0.6);
}

TEST(DeviceValues, NoiseSamplesEnterTheResidualOnly) {
    Bjt q{1, 2, 3, 1e-14, 1.0, 200.0, 5.0, true, 2.0 * 1.602e-19, 0.0, 0.0, std::nullopt};
    const std::vector<double> x{5.0, 0.65, 0.0};
    const Stamped quiet = stamp(q, x);
    q.xc = 1.5;
    q.xb = -0.5;
    const Stamped loud = stamp(q, x);
    const double ict = 1e-14 * (std::exp(0.65 / 0.02585) - std::exp(-4.35 / 0.02585));
    const double ibe = 1e-14 / 200.0 * std::expm1(0.65 / 0.02585);
    const double nc = 1.5 * std::sqrt(2.0 * 1.602e-19 * ict);
    const double nb = -0.5 * std::sqrt(2.0 * 1.602e-19 * ibe);
    EXPECT_NEAR(loud.f[0] - quiet.f[0], nc, 1e-6 * std::fabs(nc));
    EXPECT_NEAR(loud.f[1] - quiet.f[1], nb, 1e-6 * std::fabs(nb));
    EXPECT_NEAR(loud.f[2] - quiet.f[2], -(nc + nb), 1e-6 * std::fabs(nc));
    EXPECT_EQ(loud.jm, quiet.jm);

    Njfet j{1, 2, 3, 1e-3, -2.5, 0.02, 0.04, 1e-20, 0.0};
    const Stamped jq = stamp(j, {10.0, 0.0, 1.0});
    j.xn = 2.0;
    const Stamped jl = stamp(j, {10.0, 0.0, 1.0});
    const double veff = 0.04 * std::log1p(std::exp(1.5 / 0.04));
    const double jn = 2.0 * std::sqrt((1.0 + 0.02 * 9.0) * 2e-3 * 1e-20 * veff);
    EXPECT_NEAR(jl.f[0] - jq.f[0], jn, 1e-6 * jn);
    EXPECT_EQ(jl.jm, jq.jm);

    OpAmp2 op{1, 2, 3, 4, 1e-3, 5e-5, 13.0, 0.02, 0.0, 0.005, 0.5, 1e-16, 0.0, 0.0};
    const Stamped oq = stamp(op, {0.0, 0.0, 2.0, 2.0});
    op.xn = 1e-5;
    const Stamped ol = stamp(op, {0.0, 0.0, 2.0, 2.0});
    EXPECT_DOUBLE_EQ(ol.f[2] - oq.f[2], -1e-3 * 1e-5);  // the input noise voltage drives the input stage
}

}  // namespace
}  // namespace solver

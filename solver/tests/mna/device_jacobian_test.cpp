// Every device law against a central finite difference of its own residual,
// region by region, and current conservation at the terminals. One table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "solver/mna/device_laws.hpp"
#include "solver/mna/mna_system.hpp"

namespace solver {
namespace {

// A NaN argument to diode() means "no breakdown voltage", and with_lin(npn(), kNaN, 0.1) gives a
// Bjt whose lin pair is not finite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Used only in the resolution floor of the central-difference tolerance.
constexpr double kEps = std::numeric_limits<double>::epsilon();

// One element at one operating point. x[k-1] holds the voltage of node k, so ground (node 0) has
// no slot, and the case's voltages pick the device region.
struct LawCase {
    const char* name;
    Element element;
    std::vector<double> x;  // voltages of nodes 1..n
    LawFlags flags{};
    // Passed straight through as the fifth argument of stamp_element. For "Diode limited" the law
    // is evaluated at 0.7 V while x still says 0.9 V.
    std::optional<double> eval_point{};  // a limited Diode voltage or OpAmp drive
    // False makes TerminalCurrentsSumToZero check that rows 1 and 2 are zero instead of checking
    // that the rows sum to zero.
    bool conserves = true;               // currents into the terminals sum to zero (else an op-amp)
    double lambda = 1.0;
    // The op-amp cases use 1e-9. With gain 2e5 and vmax 13, a 1e-6 V input step moves the tanh
    // argument by about 0.015, so the smaller step keeps the difference close to the local slope.
    double step = 1e-6;  // finite-difference step [V], relative to max(1, |v|)
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LawCase& c, std::ostream* os) { *os << c.name; }

struct Eval {
    std::vector<double> jm;
    std::vector<double> f;
};

// Each call starts from zeroed buffers, so every evaluation in the difference quotient holds a
// single stamp and no leftovers from another point.
Eval stamp(const LawCase& c, const std::vector<double>& x) {
    const std::size_t n = x.size();
    Eval e{std::vector<double>(n * n, 0.0), std::vector<double>(n, 0.0)};
    const StampTarget t{x.data(), e.jm.data(), e.f.data(), n};
    stamp_element(c.element, t, c.flags, c.lambda, c.eval_point);
    return e;
}

// Only a non-NaN argument sets vz, so diode() has no breakdown branch and diode(5.1) does.
Diode diode(double vz = kNaN) {
    Diode d{1, 2, 1e-14, 1.0, std::nullopt};
    if (!std::isnan(vz)) d.vz = vz;
    return d;
}
Bjt npn() { return Bjt{1, 2, 3, 1e-14, 1.0, 200.0, 5.0, true, 0.0, 0.0, 0.0, std::nullopt}; }
// The frozen point is the (vbe, vbc) pair. "Bjt lin with NaN" checks that a non-finite entry falls
// back to evaluating at the node voltages.
Bjt with_lin(Bjt q, double vbe, double vbc) {
    q.lin = std::pair{vbe, vbc};
    return q;
}
// The pnp cases negate the npn voltages so that the same region is reached.
Bjt pnp() {
    Bjt q = npn();
    q.npn = false;
    return q;
}
Pmos pmos() { return Pmos{1, 2, 3, 2e-3, -0.8, 0.02}; }
DiodeRs diode_rs() { return DiodeRs{1, 2, 4.1e-9, 1.93, 0.66}; }
// The "narrow width" case passes ns = 0 to reach the 1 mV lower bound on the channel width.
Njfet njfet(double ns = 1.5 * 0.025852) { return Njfet{1, 2, 3, 1e-3, -2.5, 0.02, ns, 0.0, 0.0}; }
OpAmp opamp() { return OpAmp{1, 2, 3, 2e5, 13.0, 0.01}; }
OpAmp2 opamp2() { return OpAmp2{1, 2, 3, 4, 1e-3, 5e-5, 13.0, 0.02, 1e-3, 0.005, 0.5, 0.0, 0.0, 1e-6}; }
Noise1f flicker() {
    Noise1f s{1, 2, 1e-12, 0.0, 0.0, {}, 0.0};
    s.x = 3e-9;
    return s;
}

// Each set has exactly one of the three law flags on. SystemEvaluationAppliesTheSameLaw copies
// them into MnaSystem one by one.
const LawFlags kFast{true, false, false};
const LawFlags kSymmetric{false, true, false};
const LawFlags kGateDrain{false, false, true};

std::vector<LawCase> law_cases() {
    return {
        {"R", R{1, 2, 1e-3}, {1.3, -0.4}},
        {"Diode forward", diode(), {0.65, 0.02}},
        {"Diode reverse", diode(), {-0.15, 0.0}},
        {"Diode above the exponential knee", diode(), {1.3, 0.1}},
        {"Diode breakdown", diode(5.1), {-5.3, 0.0}},
        {"Diode with vz below breakdown", diode(5.1), {-4.9, 0.0}},
        {"Diode limited", diode(), {0.9, 0.0}, {}, 0.7},
        {"Diode limited with vz", diode(5.1), {-5.6, 0.0}, {}, -5.2},
        {"Bjt npn forward active", npn(), {5.0, 0.65, 0.0}},
        {"Bjt npn saturation", npn(), {0.1, 0.7, 0.0}},
        {"Bjt npn cut-off", npn(), {5.0, -0.1, 0.0}},
        {"Bjt npn reverse active", npn(), {0.0, 0.65, 5.0}},
        {"Bjt npn above the knee", npn(), {5.0, 1.3, 0.0}},
        {"Bjt pnp forward active", pnp(), {-5.0, -0.65, 0.0}},
        {"Bjt pnp saturation", pnp(), {-0.1, -0.7, 0.0}},
        {"Bjt lin set", with_lin(npn(), 0.6, -4.0), {5.2, 0.66, 0.01}},
        {"Bjt lin set pnp", with_lin(pnp(), 0.6, -4.0), {-5.2, -0.66, 0.01}},
        {"Bjt lin with NaN", with_lin(npn(), kNaN, 0.1), {5.0, 0.65, 0.0}},
        {"Pmos saturation", pmos(), {2.0, 8.0, 10.0}},
        {"Pmos triode", pmos(), {9.5, 7.0, 10.0}},
        {"Pmos sub-threshold", pmos(), {2.0, 9.6, 10.0}},
        {"Pmos swapped roles", pmos(), {10.0, 8.0, 9.7}},
        {"Pmos swapped saturation", pmos(), {10.0, 8.0, 3.0}},
        {"Pmos symmetric", pmos(), {9.0, 8.0, 10.0}, kSymmetric},
        {"Pmos symmetric drain off", pmos(), {2.0, 8.0, 10.0}, kSymmetric},
        {"Pmos symmetric swapped", pmos(), {10.0, 8.0, 9.2}, kSymmetric},
        {"DiodeRs forward", diode_rs(), {1.2, 0.0}},
        {"DiodeRs small", diode_rs(), {0.3, 0.0}},
        {"DiodeRs reverse", diode_rs(), {-0.5, 0.0}},
        {"DiodeRs forward, table", diode_rs(), {1.2, 0.0}, kFast},
        {"DiodeRs reverse, table", diode_rs(), {-0.3, 0.0}, kFast},
        {"DiodeRs beyond the table", diode_rs(), {5.0, 0.0}, kFast},
        {"Njfet saturation", njfet(), {10.0, 0.0, 1.0}},
        {"Njfet triode", njfet(), {1.5, 0.0, 1.0}},
        {"Njfet near cut-off", njfet(), {10.0, -1.8, 1.0}},
        {"Njfet swapped roles", njfet(), {1.0, 0.0, 1.4}},
        {"Njfet swapped saturation", njfet(), {1.0, 2.0, 9.0}},
        {"Njfet gate-drain", njfet(), {1.5, 0.0, 1.0}, kGateDrain},
        {"Njfet gate-drain swapped", njfet(), {1.0, 0.0, 1.6}, kGateDrain},
        {"Njfet narrow width", njfet(0.0), {1.5, -2.0, 1.0}},
        {"OpAmp linear", opamp(), {1e-5, 0.0, 1.0}, {}, std::nullopt, false, 1.0, 1e-9},
        {"OpAmp soft saturation", opamp(), {1e-4, 0.0, 1.0}, {}, std::nullopt, false, 1.0, 1e-9},
        {"OpAmp limited", opamp(), {5.2e-4, 0.0, 1.0}, {}, 2.0, false, 1.0, 1e-9},
        {"OpAmp2 linear", opamp2(), {1e-3, 0.0, 2.0, 2.01}, {}, std::nullopt, false},
        {"OpAmp2 dead band", opamp2(), {1e-3, 0.0, 2.0, 2.001}, {}, std::nullopt, false},
        {"OpAmp2 current limit", opamp2(), {0.1, 0.0, 2.0, 1.9}, {}, std::nullopt, false},
        {"OpAmp2 output clipped", opamp2(), {1e-3, 0.0, 13.5, 12.8}, {}, std::nullopt, false},
        {"OpAmp2 clamp", opamp2(), {-1e-3, 0.0, -15.0, -12.9}, {}, std::nullopt, false},
        {"Isrc", Isrc{1, 2, 1e-3}, {0.3, 0.1}, {}, std::nullopt, true, 0.5},
        {"Noise", Noise{1, 2, 1e-20, 2e-9}, {0.3, 0.1}},
        {"Noise1f", flicker(), {0.3, 0.1}},
        {"Gyr", Gyr{1, 2, 3, 4, 1e-3}, {0.4, -0.2, 1.1, 0.3}},
        {"NlCap saturating", NlCap{1, 2, 1e-6, 1e-6, 2e-7, 1e-4, 96000.0}, {0.6, 0.1}},
        {"NlCap linear", NlCap{1, 2, 1e-6, 0.0, 2e-7, 1e-4, 96000.0}, {0.6, 0.1}},
    };
}

class DeviceLaw : public ::testing::TestWithParam<LawCase> {};

TEST_P(DeviceLaw, JacobianMatchesCentralDifference) {
    const LawCase& c = GetParam();
    const std::size_t n = c.x.size();
    const Eval at = stamp(c, c.x);
    // scale is the largest Jacobian entry. Through the 1e-9·scale floor, entries that should be
    // near zero get an absolute tolerance rather than a purely relative one.
    double scale = 0.0;
    for (double v : at.jm) scale = std::max(scale, std::fabs(v));
    for (std::size_t col = 0; col < n; ++col) {
        std::vector<double> xp = c.x;
        std::vector<double> xm = c.x;
        // The step scales with the voltage. At x = 10 V with step 1e-6, h is 1e-5.
        const double h = c.step * std::max(1.0, std::fabs(c.x[col]));
        xp[col] += h;
        xm[col] -= h;
        const Eval fp = stamp(c, xp);
        const Eval fm = stamp(c, xm);
        for (std::size_t row = 0; row < n; ++row) {
            // Dividing by the actual xp − xm rather than 2h absorbs the rounding of x ± h.
            const double fd = (fp.f[row] - fm.f[row]) / (xp[col] - xm[col]);
            const double analytic = at.jm[row * n + col];
            // Below the rounding of the residual itself a difference resolves nothing.
            const double resolution = 4.0 * kEps * std::max(std::fabs(fp.f[row]), std::fabs(fm.f[row])) / h;
            // Example: analytic 2e-3 with no larger term gives tol = 2e-9 plus the resolution.
            const double tol = 1e-6 * std::max({std::fabs(analytic), std::fabs(fd), 1e-9 * scale}) + resolution;
            EXPECT_NEAR(analytic, fd, tol) << c.name << ": row " << row << ", column " << col;
        }
    }
}

// Every conserving case puts all terminals on numbered nodes. A grounded terminal would drop its
// current from f, and the sum would no longer be zero.
TEST_P(DeviceLaw, TerminalCurrentsSumToZero) {
    const LawCase& c = GetParam();
    const std::size_t n = c.x.size();
    const Eval at = stamp(c, c.x);
    if (!c.conserves) {
        // Op-amps: the output current returns through ground; the inputs (nodes 1, 2) draw none.
        EXPECT_EQ(at.f[0], 0.0) << c.name;
        EXPECT_EQ(at.f[1], 0.0) << c.name;
        return;
    }
    double sum = 0.0;
    double mag = 0.0;
    for (double v : at.f) {
        sum += v;
        mag = std::max(mag, std::fabs(v));
    }
    // The 1e-300 term lets an all-zero residual pass, since mag = 0 would otherwise demand a sum
    // below 0.
    EXPECT_LE(std::fabs(sum), 1e-12 * mag + 1e-300) << c.name;
    // If the currents sum to zero for every x, then each column of the Jacobian must also sum to
    // zero.
    for (std::size_t col = 0; col < n; ++col) {
        double col_sum = 0.0;
        double col_mag = 0.0;
        for (std::size_t row = 0; row < n; ++row) {
            col_sum += at.jm[row * n + col];
            col_mag = std::max(col_mag, std::fabs(at.jm[row * n + col]));
        }
        EXPECT_LE(std::fabs(col_sum), 1e-12 * col_mag + 1e-300) << c.name << ": column " << col;
    }
}

// Without limiting, the system evaluation reaches the same law as the direct stamp.
TEST_P(DeviceLaw, SystemEvaluationAppliesTheSameLaw) {
    const LawCase& c = GetParam();
    if (c.eval_point.has_value()) return;  // limited points come from a history (LimitHistory tests)
    const std::size_t n = c.x.size();
    // The system holds only this one element and carries the case's flags. eval_mna_block takes no
    // evaluation point, so cases with eval_point are skipped above.
    MnaSystem sys;
    sys.elements = {c.element};
    sys.n = n;
    sys.fast = c.flags.fast;
    sys.pmos_symmetric = c.flags.pmos_symmetric;
    sys.njfet_gate_drain = c.flags.njfet_gate_drain;
    std::vector<double> jm(n * n, 0.0);
    std::vector<double> f(n, 0.0);
    eval_mna_block(sys, c.x, c.lambda, jm, f);
    const Eval direct = stamp(c, c.x);
    // Exact equality is expected: the same law and the same inputs must produce bit-identical
    // stamps.
    EXPECT_EQ(jm, direct.jm) << c.name;
    EXPECT_EQ(f, direct.f) << c.name;
}

// Every character that is not alphanumeric becomes '_'. For example, "Diode forward, table"
// becomes "Diode_forward__table". The names must stay distinct after this mapping.
std::string case_name(const ::testing::TestParamInfo<LawCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        const char ch = *p;
        // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
        name += (std::isalnum(static_cast<unsigned char>(ch)) != 0) ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndRegion, DeviceLaw, ::testing::ValuesIn(law_cases()), case_name);

}  // namespace
}  // namespace solver

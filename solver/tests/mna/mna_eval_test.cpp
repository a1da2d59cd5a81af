// Evaluation of a whole system: gmin, limiting history, device bypass, sparse
// positions, the reduced stamp and the conductance matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mixed_circuit.hpp"
#include "solver/mna/device_laws.hpp"
#include "solver/mna/mna_system.hpp"
#include "solver/mna/numeric.hpp"

namespace solver {
namespace {

// Quiet NaN used below both as a limiting-history entry and as a node voltage.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Dense row-major n×n Jacobian (entry r·n + c) and residual of length n. The evaluators add into
// these arrays, so a reused instance must be cleared before the next call.
struct Arrays {
    std::vector<double> jm;
    std::vector<double> f;
    // Both arrays start at zero, so the first evaluation writes exactly its own contributions.
    explicit Arrays(std::size_t n) : jm(n * n, 0.0), f(n, 0.0) {}
    // Zeroes both arrays in place so the same storage can be reused between evaluations that
    // accumulate.
    void clear() {
        std::fill(jm.begin(), jm.end(), 0.0);
        std::fill(f.begin(), f.end(), 0.0);
    }
};

// Builds a system with n unknowns from the given elements, leaving every other field at its
// default (no reduced stamp, no bypass memo).
MnaSystem system_of(std::vector<Element> elements, std::uint64_t n) {
    MnaSystem sys;
    sys.elements = std::move(elements);
    sys.n = n;
    return sys;
}

// A single diode from node 1 to ground with is_ = 1e-14. Several tests rebuild it to compare the
// system's stamp with a direct diode_law call.
Diode test_diode() { return Diode{1, 0, 1e-14, 1.0, std::nullopt}; }

// eval_mna adds 1e-9 to every diagonal entry and 1e-9·x to the residual even with no elements, and
// returns false because nothing was limited. eval_mna_block adds no gmin at all.
TEST(EvalMna, GminOnlySystem) {
    const MnaSystem sys = system_of({}, 3);
    const std::vector<double> x{0.5, -2.0, 7.0};
    Arrays a(3);
    EXPECT_FALSE(eval_mna(sys, x, no_history, 1.0, a.jm, a.f));
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(a.jm[r * 3 + c], r == c ? 1e-9 : 0.0);
        EXPECT_EQ(a.f[r], 1e-9 * x[r]);
    }
    Arrays b(3);
    eval_mna_block(sys, x, 1.0, b.jm, b.f);
    EXPECT_EQ(b.jm, std::vector<double>(9, 0.0));
    EXPECT_EQ(b.f, std::vector<double>(3, 0.0));
}

// The resistor adds its conductance 0.5 on top of the preset 7.0 and 3.0 instead of overwriting
// them. With x = {1, 0}: jm[1] = 7 − 0.5 = 6.5 and f[1] = 3 − 0.5 = 2.5.
TEST(EvalMna, AddsIntoWhatIsThere) {
    const MnaSystem sys = system_of({R{1, 2, 0.5}}, 2);
    const std::vector<double> x{1.0, 0.0};
    Arrays a(2);
    a.jm[1] = 7.0;
    a.f[1] = 3.0;
    eval_mna_block(sys, x, 1.0, a.jm, a.f);
    EXPECT_EQ(a.jm, (std::vector<double>{0.5, 6.5, -0.5, 0.5}));
    EXPECT_EQ(a.f, (std::vector<double>{0.5, 2.5}));
}

// A NaN history entry means no previous voltage. The diode is then evaluated exactly at 0.62, and
// 0.62 becomes its history.
TEST(LimitHistory, NaNHistoryEvaluatesAtVAndRecordsIt) {
    const MnaSystem sys = system_of({test_diode()}, 1);
    std::vector<double> history{kNaN};
    const std::vector<double> x{0.62};
    Arrays a(1);
    EXPECT_FALSE(eval_mna(sys, x, history, 1.0, a.jm, a.f));
    EXPECT_EQ(history[0], 0.62);
    const BranchEval direct = diode_law(test_diode(), 0.62, 0.62);
    EXPECT_EQ(a.f[0], 1e-9 * 0.62 + direct.i);
    a.clear();
    // With history equal to the new voltage there is no jump, so the call again reports no
    // limiting.
    EXPECT_FALSE(eval_mna(sys, x, history, 1.0, a.jm, a.f));  // same x again: not limited
    EXPECT_EQ(history[0], 0.62);
}

// From a history of 0 V, a step to 1 V is cut to 0.02585·ln(1/0.02585), about 0.0945 V. That value
// becomes the new history and the call returns true.
TEST(LimitHistory, JumpFromZeroIsLimited) {
    const MnaSystem sys = system_of({test_diode()}, 1);
    std::vector<double> history{0.0};
    const std::vector<double> x{1.0};
    Arrays a(1);
    EXPECT_TRUE(eval_mna(sys, x, history, 1.0, a.jm, a.f));
    const double v_star = 0.02585 * std::log(1.0 / 0.02585);
    EXPECT_NEAR(history[0], v_star, 1e-15);
    // The stamp is the diode's tangent taken at the limited voltage and evaluated at the true 1 V,
    // so f and jm use this linearisation.
    const BranchEval tangent = diode_law(test_diode(), 1.0, history[0]);
    EXPECT_EQ(a.f[0], 1e-9 * 1.0 + tangent.i);
    EXPECT_EQ(a.jm[0], 1e-9 + tangent.g);
    // Without a history the same point is evaluated in full and nothing is limited.
    Arrays b(1);
    // With no_history the full exponential at 1 V is used, and its current exceeds the limited
    // tangent's by more than a factor of a thousand.
    EXPECT_FALSE(eval_mna(sys, x, no_history, 1.0, b.jm, b.f));
    EXPECT_GT(b.f[0], 1e3 * a.f[0]);
}

// A NaN voltage is reported as limited and its NaN is stored as the new history.
TEST(LimitHistory, NaNVoltageCountsAsLimited) {
    const MnaSystem sys = system_of({test_diode()}, 1);
    std::vector<double> history{0.5};
    const std::vector<double> x{kNaN};
    Arrays a(1);
    EXPECT_TRUE(eval_mna(sys, x, history, 1.0, a.jm, a.f));
    EXPECT_TRUE(std::isnan(history[0]));
}

// With x[0] = 13·10/2e5, the drive gain·(v1 − v0)/13 is 10. From a history of 0 it is held at 4,
// and the output uses tanh's tangent at 4 extended by the step 10 − 4 = 6.
TEST(LimitHistory, OpAmpDriveIsLimitedAndRecorded) {
    const OpAmp op{1, 0, 2, 2e5, 13.0, 0.01};
    const MnaSystem sys = system_of({op}, 2);
    const std::vector<double> x{13.0 * 10.0 / 2e5, 0.0};  // u = 10
    std::vector<double> history{0.0};
    Arrays a(2);
    EXPECT_TRUE(eval_mna(sys, x, history, 1.0, a.jm, a.f));
    EXPECT_EQ(history[0], 4.0);
    // The output follows the tangent of tanh at u* = 4.
    const double t = std::tanh(4.0);
    // The output current is scaled by −0.01, the op-amp's last parameter, and lands on node 2,
    // which is index 1.
    EXPECT_NEAR(a.f[1], -0.01 * (13.0 * t + 13.0 * (1.0 - t * t) * 6.0), 1e-15);
    // Deep in saturation a held step is released and not reported.
    history[0] = 25.0;
    a.clear();
    const std::vector<double> far{13.0 * 60.0 / 2e5, 0.0};
    EXPECT_FALSE(eval_mna(sys, far, history, 1.0, a.jm, a.f));
    EXPECT_EQ(history[0], 60.0);
}

// update_limit_history sizes the vector to one slot per element (three here) whether it was longer
// or shorter. Every slot is overwritten: the diode stores its voltage 0.7, the resistor NaN, and
// the op-amp its drive 1e4·(0.7 − 0.2)/10 = 500.
TEST(LimitHistory, UpdateResizesAndFills) {
    const MnaSystem sys = system_of({test_diode(), R{1, 2, 1.0}, OpAmp{1, 2, 2, 1e4, 10.0, 0.01}}, 2);
    const std::vector<double> x{0.7, 0.2};
    std::vector<double> longer(7, 1.0);
    update_limit_history(sys, x, longer);
    ASSERT_EQ(longer.size(), 3U);
    EXPECT_EQ(longer[0], 0.7);
    EXPECT_TRUE(std::isnan(longer[1]));
    EXPECT_EQ(longer[2], 1e4 * (0.7 - 0.2) / 10.0);
    std::vector<double> shorter{1.0};
    update_limit_history(sys, x, shorter);
    ASSERT_EQ(shorter.size(), 3U);
    EXPECT_EQ(shorter[0], 0.7);
    EXPECT_TRUE(std::isnan(shorter[1]));
    EXPECT_EQ(shorter[2], longer[2]);
}

// set_bypass_tolerance gives each element a memo row whose first entry starts at NaN. The first
// evaluation stores 0.6 there, and repeating the same voltage reproduces the stamp bit for bit.
TEST(Bypass, DiodeReusesItsSlopeWithinTheTolerance) {
    MnaSystem sys = system_of({test_diode()}, 1);
    sys.set_bypass_tolerance(0.001);
    ASSERT_EQ(sys.bypass_cache.size(), 1U);
    EXPECT_TRUE(std::isnan(sys.bypass_cache[0][0]));

    Arrays first(1);
    eval_mna_block(sys, std::vector<double>{0.6}, 1.0, first.jm, first.f);
    EXPECT_EQ(sys.bypass_cache[0][0], 0.6);
    Arrays again(1);
    eval_mna_block(sys, std::vector<double>{0.6}, 1.0, again.jm, again.f);
    EXPECT_EQ(again.f, first.f);
    EXPECT_EQ(again.jm, first.jm);

    // Within the tolerance: the remembered tangent, not the exponential.
    Arrays near(1);
    // A move of 0.0005 V is within 0.001 V, so the stored slope is reused and the current is
    // extrapolated linearly. The tangent lies below the convex exponential, and the memo keeps
    // 0.6.
    eval_mna_block(sys, std::vector<double>{0.6005}, 1.0, near.jm, near.f);
    EXPECT_EQ(near.jm, first.jm);
    EXPECT_DOUBLE_EQ(near.f[0], first.f[0] + first.jm[0] * (0.6005 - 0.6));
    EXPECT_LT(near.f[0], diode_law(test_diode(), 0.6005, 0.6005).i);
    EXPECT_EQ(sys.bypass_cache[0][0], 0.6);

    // Moved by 0.002 V: evaluated in full and the memo is replaced.
    Arrays moved(1);
    // A move of 0.002 V exceeds the tolerance, so a full evaluation runs. Row entries 0, 3 and 4
    // then hold the new voltage, current and conductance. eval_mna_block adds no gmin, so f and jm
    // equal the law's values exactly.
    eval_mna_block(sys, std::vector<double>{0.602}, 1.0, moved.jm, moved.f);
    const BranchEval full = diode_law(test_diode(), 0.602, 0.602);
    EXPECT_EQ(moved.f[0], full.i);
    EXPECT_EQ(moved.jm[0], full.g);
    EXPECT_EQ(sys.bypass_cache[0][0], 0.602);
    EXPECT_EQ(sys.bypass_cache[0][3], full.i);
    EXPECT_EQ(sys.bypass_cache[0][4], full.g);
}

// A limited evaluation does not fill the memo, which stays NaN.
TEST(Bypass, LimitedDiodeIsNeverBypassedNorRemembered) {
    MnaSystem sys = system_of({test_diode()}, 1);
    sys.set_bypass_tolerance(0.001);
    std::vector<double> history{0.0};
    Arrays a(1);
    EXPECT_TRUE(eval_mna(sys, std::vector<double>{1.0}, history, 1.0, a.jm, a.f));
    EXPECT_TRUE(std::isnan(sys.bypass_cache[0][0]));
}

// The tolerance is inclusive: a move of exactly bypass_tol still reuses the memo
// (values chosen so that every difference is exact in binary).
TEST(Bypass, AMoveOfExactlyTheToleranceIsBypassed) {
    // 2^-10 keeps 0.625 ± tol exact, so the comparison at the boundary is decided by the tolerance
    // rule and not by rounding.
    const double tol = 0x1p-10;
    MnaSystem diode_sys = system_of({test_diode()}, 1);
    diode_sys.set_bypass_tolerance(tol);
    Arrays a(1);
    eval_mna_block(diode_sys, std::vector<double>{0.625}, 1.0, a.jm, a.f);
    Arrays at_tol(1);
    eval_mna_block(diode_sys, std::vector<double>{0.625 + tol}, 1.0, at_tol.jm, at_tol.f);
    EXPECT_EQ(at_tol.jm, a.jm);
    EXPECT_EQ(diode_sys.bypass_cache[0][0], 0.625);
    Arrays beyond(1);
    // One ulp further than tol below 0.625 is past the tolerance, so a full evaluation runs and
    // replaces the stored voltage.
    eval_mna_block(diode_sys, std::vector<double>{std::nextafter(0.625 - tol, 0.0)}, 1.0, beyond.jm, beyond.f);
    EXPECT_NE(beyond.jm, a.jm);
    EXPECT_EQ(diode_sys.bypass_cache[0][0], std::nextafter(0.625 - tol, 0.0));

    const Pmos p{1, 2, 3, 2e-3, -0.8, 0.02};
    // Each Pmos terminal keeps its own memo voltage in slots 0 to 2. Each is checked separately: a
    // move of exactly tol keeps the memo, and one ulp more replaces that terminal's entry.
    for (std::size_t terminal = 0; terminal < 3; ++terminal) {
        MnaSystem sys = system_of({p}, 3);
        sys.set_bypass_tolerance(tol);
        const std::vector<double> base{2.0, 8.0, 10.0};
        Arrays b(3);
        eval_mna_block(sys, base, 1.0, b.jm, b.f);
        std::vector<double> moved = base;
        moved[terminal] -= tol;
        Arrays m(3);
        eval_mna_block(sys, moved, 1.0, m.jm, m.f);
        EXPECT_EQ(m.jm, b.jm) << "terminal " << terminal;
        EXPECT_EQ(sys.bypass_cache[0][terminal], base[terminal]) << "terminal " << terminal;
        moved[terminal] = std::nextafter(moved[terminal], 0.0);
        eval_mna_block(sys, moved, 1.0, m.jm, m.f);
        EXPECT_EQ(sys.bypass_cache[0][terminal], moved[terminal]) << "terminal " << terminal;
    }
}

// A NaN voltage never falls within the tolerance, so the NaN propagates to the residual and the
// memo keeps 0.6 rather than recording NaN.
TEST(Bypass, NaNVoltageNeverBypasses) {
    MnaSystem sys = system_of({test_diode()}, 1);
    sys.set_bypass_tolerance(0.001);
    Arrays a(1);
    eval_mna_block(sys, std::vector<double>{0.6}, 1.0, a.jm, a.f);
    a.clear();
    eval_mna_block(sys, std::vector<double>{kNaN}, 1.0, a.jm, a.f);
    EXPECT_TRUE(std::isnan(a.f[0]));
    EXPECT_EQ(sys.bypass_cache[0][0], 0.6);
}

// Slot 6 of the Pmos memo records which of nodes 1 and 3 is higher: 0 while x[0] < x[2], 1 after
// it crosses. A crossing forces a full evaluation even within the tolerance.
TEST(Bypass, PmosExtrapolatesButNeverAcrossARoleSwap) {
    const Pmos p{1, 2, 3, 2e-3, -0.8, 0.02};
    MnaSystem sys = system_of({p}, 3);
    sys.set_bypass_tolerance(0.01);
    const auto eval_at = [&](std::vector<double> x) {
        Arrays a(3);
        eval_mna_block(sys, x, 1.0, a.jm, a.f);
        return a;
    };
    // Reference evaluation on a fresh system with no memo, for comparison with the bypassed
    // results.
    const auto fresh_at = [&](std::vector<double> x) {
        MnaSystem plain = system_of({p}, 3);
        Arrays a(3);
        eval_mna_block(plain, x, 1.0, a.jm, a.f);
        return a;
    };

    // vd just below vs, then just above it (within the tolerance): roles swap.
    const Arrays before = eval_at({4.998, 3.0, 5.0});
    EXPECT_EQ(before.f, fresh_at({4.998, 3.0, 5.0}).f);
    EXPECT_EQ(sys.bypass_cache[0][6], 0.0);
    const Arrays across = eval_at({5.002, 3.0, 5.0});
    EXPECT_EQ(across.f, fresh_at({5.002, 3.0, 5.0}).f);
    EXPECT_EQ(across.jm, fresh_at({5.002, 3.0, 5.0}).jm);
    EXPECT_EQ(sys.bypass_cache[0][6], 1.0);

    // Same roles, small move: the remembered linearisation.
    const Arrays base = eval_at({2.0, 8.0, 10.0});
    const Arrays near = eval_at({2.004, 8.003, 10.002});
    EXPECT_EQ(near.jm, base.jm);
    const double gm = sys.bypass_cache[0][4];
    const double gds = sys.bypass_cache[0][5];
    // Linear extrapolation from the memo: slot 3 holds the base current, slot 4 the coefficient of
    // the x3 − x2 change, and slot 5 that of the x3 − x1 change.
    const double expect = sys.bypass_cache[0][3] + gds * ((10.002 - 2.004) - 8.0) + gm * ((10.002 - 8.003) - 2.0);
    EXPECT_DOUBLE_EQ(near.f[2], expect);
    EXPECT_NE(near.f[2], fresh_at({2.004, 8.003, 10.002}).f[2]);
    // Any terminal beyond the tolerance: full evaluation.
    const Arrays far = eval_at({2.0, 8.02, 10.0});
    EXPECT_EQ(far.f, fresh_at({2.0, 8.02, 10.0}).f);
    EXPECT_EQ(sys.bypass_cache[0][1], 8.02);
}

// A tolerance of 0 leaves no memo. A nonzero tolerance makes one row per element, including rows
// for kinds that never use theirs. Setting a new tolerance starts all rows afresh. An empty system
// stores the tolerance but has no rows.
TEST(Bypass, ToleranceSwitchesTheMemo) {
    MnaSystem sys = system_of({test_diode(), R{1, 0, 1.0}}, 1);
    sys.set_bypass_tolerance(0.0);
    EXPECT_TRUE(sys.bypass_cache.empty());
    sys.set_bypass_tolerance(1e-3);
    EXPECT_EQ(sys.bypass_cache.size(), 2U);
    Arrays a(1);
    eval_mna_block(sys, std::vector<double>{0.6}, 1.0, a.jm, a.f);
    EXPECT_EQ(sys.bypass_cache[0][0], 0.6);
    EXPECT_TRUE(std::isnan(sys.bypass_cache[1][0]));  // other kinds never touch theirs
    sys.set_bypass_tolerance(2e-3);                   // a fresh memo
    EXPECT_TRUE(std::isnan(sys.bypass_cache[0][0]));
    MnaSystem empty = system_of({}, 1);
    empty.set_bypass_tolerance(1e-3);
    EXPECT_TRUE(empty.bypass_cache.empty());
    EXPECT_EQ(empty.bypass_tol, 1e-3);
}

// clone copies the reduced stamp, the flags and the memo contents. Later edits to the copy's
// elements or memo leave the original unchanged.
TEST(Clone, CopiesEveryFieldIndependently) {
    MnaSystem sys = system_of({test_diode()}, 1);
    sys.reduced = ReducedStamp{{1}, {2.0}, {3.0}};
    sys.fast = true;
    sys.pmos_symmetric = true;
    sys.njfet_gate_drain = true;
    sys.set_bypass_tolerance(1e-3);
    Arrays a(1);
    eval_mna_block(sys, std::vector<double>{0.6}, 1.0, a.jm, a.f);
    MnaSystem copy = sys.clone();
    EXPECT_EQ(copy.bypass_cache[0][0], 0.6);
    EXPECT_TRUE(copy.fast && copy.pmos_symmetric && copy.njfet_gate_drain);
    EXPECT_EQ(copy.reduced->g, (std::vector<double>{2.0}));
    std::get<Diode>(copy.elements[0]).is_ = 1.0;
    copy.bypass_cache[0][0] = 9.0;
    EXPECT_EQ(std::get<Diode>(sys.elements[0]).is_, 1e-14);
    EXPECT_EQ(sys.bypass_cache[0][0], 0.6);
}

// With an empty positions vector, the first sparse call overwrites the preset 99s, gmin included,
// and records every stamped position. Here that is all four entries of the 2×2 matrix.
TEST(Sparse, RecordsTheStampPositionsOnce) {
    const MnaSystem sys = system_of({R{1, 2, 0.25}}, 2);
    std::vector<std::uint64_t> positions;
    std::vector<double> jm(4, 99.0);
    std::vector<double> f(2, 99.0);
    eval_mna_sparse(sys, std::vector<double>{1.0, 0.0}, 1.0, jm, f, positions);
    EXPECT_EQ(positions, (std::vector<std::uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(jm, (std::vector<double>{0.25 + 1e-9, -0.25, -0.25, 0.25 + 1e-9}));
    EXPECT_EQ(f, (std::vector<double>{0.25 + 1e-9, -0.25}));
}

// Positions are stored once each, in ascending order, even where gmin and a resistor share an
// entry (4 and 8).
TEST(Sparse, LaterCallsClearOnlyTheRecordedPositions) {
    const MnaSystem sys = system_of({R{1, 0, 0.5}, R{2, 3, 0.25}}, 3);
    std::vector<std::uint64_t> positions;
    std::vector<double> jm(9, 0.0);
    std::vector<double> f(3, 0.0);
    const std::vector<double> x{1.0, 2.0, 0.0};
    eval_mna_sparse(sys, x, 1.0, jm, f, positions);
    // gmin diagonal (0, 4, 8), R to ground (0), R between 2 and 3 (4, 5, 7, 8).
    EXPECT_EQ(positions, (std::vector<std::uint64_t>{0, 4, 5, 7, 8}));
    const std::vector<double> first_jm = jm;
    const std::vector<double> first_f = f;
    // Later calls zero only the recorded positions before stamping, so an unrecorded entry keeps
    // whatever the caller left there.
    jm[1] = 42.0;  // a position nothing stamps: left alone
    f[2] = 42.0;   // the residual is cleared whole
    // The positions vector is not grown on later calls, and the results match the first call.
    eval_mna_sparse(sys, x, 1.0, jm, f, positions);
    EXPECT_EQ(jm[1], 42.0);
    jm[1] = 0.0;
    EXPECT_EQ(jm, first_jm);
    EXPECT_EQ(f, first_f);
    EXPECT_EQ(positions.size(), 5U);
}

// The diode at NaN writes NaN at position 0, and that position is still recorded. Position 3 is
// node 2's gmin.
TEST(Sparse, NaNEntriesAreRecorded) {
    const MnaSystem sys = system_of({test_diode()}, 2);
    std::vector<std::uint64_t> positions;
    std::vector<double> jm(4, 0.0);
    std::vector<double> f(2, 0.0);
    eval_mna_sparse(sys, std::vector<double>{kNaN, 0.0}, 1.0, jm, f, positions);
    EXPECT_EQ(positions, (std::vector<std::uint64_t>{0, 3}));
}

// A device that is off on the first use (a saturated op-amp, a Pmos or Njfet far
// below threshold, a diode whose conductance underflows, an input stage at its
// current limit) writes zeros there; its positions must still be recorded, or
// later calls add its entries on top of the previous ones instead of clearing them.
TEST(Sparse, DevicesOffOnFirstUseStillHaveTheirPositionsCleared) {
    // first puts the device where it writes zeros, which is when positions are recorded. later
    // puts it where it conducts, and the sparse result there must equal a fresh dense evaluation.
    struct Case {
        const char* name;
        Element element;
        std::vector<double> first;  // where the positions are recorded
        std::vector<double> later;  // where the device conducts
    };
    const Case cases[] = {
        {"OpAmp saturated", OpAmp{1, 2, 3, 2e5, 13.0, 0.01}, {0.01, 0.0, 13.0}, {1e-6, 0.0, 1.0}},
        {"Pmos cut off", Pmos{1, 2, 3, 2e-3, -0.8, 0.02}, {0.0, 10.0, 5.0}, {0.0, 2.0, 5.0}},
        {"Njfet pinched off", Njfet{1, 2, 3, 1e-3, -2.5, 0.02, 0.04, 0.0, 0.0}, {10.0, -8.0, 0.0}, {10.0, 0.0, 1.0}},
        {"Diode far reverse", Diode{1, 2, 1e-14, 1.0, std::nullopt}, {-30.0, 0.0, 0.0}, {0.6, 0.0, 0.0}},
        {"OpAmp2 at its current limit", OpAmp2{1, 2, 3, 4, 1e-3, 5e-5, 13.0, 0.02, 0.0, 0.005, 0.5, 0.0, 0.0, 0.0},
         {1.0, 0.0, 14.0, 1.0}, {1e-3, 0.0, 2.0, 2.0}},
        {"Bjt off", Bjt{1, 2, 3, 1e-14, 1.0, 200.0, 5.0, true, 0.0, 0.0, 0.0, std::nullopt}, {0.0, -30.0, 0.0},
         {5.0, 0.65, 0.0}},
    };
    for (const Case& c : cases) {
        const std::size_t n = c.first.size();
        const MnaSystem sys = system_of({c.element}, n);
        std::vector<std::uint64_t> positions;
        Arrays a(n);
        eval_mna_sparse(sys, c.first, 1.0, a.jm, a.f, positions);
        // Two later calls: an unrecorded position would not be cleared, so its entries would
        // double on the second call and fail the comparison.
        for (int call = 0; call < 2; ++call) eval_mna_sparse(sys, c.later, 1.0, a.jm, a.f, positions);
        Arrays fresh(n);
        eval_mna(sys, c.later, no_history, 1.0, fresh.jm, fresh.f);
        EXPECT_EQ(a.jm, fresh.jm) << c.name;
        EXPECT_EQ(a.f, fresh.f) << c.name;
    }
}

// Whatever the voltages, every entry an evaluation writes is a recorded position.
TEST(Sparse, RecordedPositionsCoverEveryOperatingPoint) {
    std::vector<double> x;
    // Four stages give 4·5 + 1 = 21 unknowns. Positions are recorded once at all-zero voltages.
    const MnaSystem sys = testing::mixed_circuit(4, x);
    const std::size_t n = sys.n;
    std::vector<std::uint64_t> positions;
    Arrays a(n);
    eval_mna_sparse(sys, std::vector<double>(n, 0.0), 1.0, a.jm, a.f, positions);
    std::vector<bool> recorded(n * n, false);
    for (const std::uint64_t p : positions) recorded[p] = true;
    for (const double scale : {0.0, 0.3, 1.0, -4.0, 20.0}) {
        // Scale 0 repeats the recording point; the other scales drive the devices into different
        // regions. Any nonzero dense entry must already be recorded.
        for (std::size_t i = 0; i < n; ++i) x[i] = scale * std::sin(1.3 * static_cast<double>(i) + scale);
        Arrays fresh(n);
        eval_mna(sys, x, no_history, 1.0, fresh.jm, fresh.f);
        for (std::size_t p = 0; p < n * n; ++p) {
            if (fresh.jm[p] != 0.0) {
                EXPECT_TRUE(recorded[p]) << "position " << p << " at scale " << scale;
            }
        }
    }
}

// The reduced stamp lists nodes, a row-major 3×3 g and one source per node. Node 0 is ground, so
// its row and column are skipped, and node k maps to index k − 1.
TEST(Reduced, DenseStampSkipsGroundAndScalesSources) {
    MnaSystem sys = system_of({}, 2);
    // Nodes 2, 0, 1: the middle row and column sit on ground.
    sys.reduced = ReducedStamp{{2, 0, 1}, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0}, {0.1, 0.2, 0.3}};
    const std::vector<double> x{0.5, -1.0};  // v(1) = 0.5, v(2) = −1
    Arrays a(2);
    // The factor 0.5 multiplies only the source terms: f[1] gets 0.5·0.1 from node 2's source,
    // plus g times voltage from the non-ground columns.
    eval_mna_block(sys, x, 0.5, a.jm, a.f);
    // Row node 2 (i = 0): columns node 2 (g 1) and node 1 (g 3).
    // Row node 1 (i = 2): columns node 2 (g 7) and node 1 (g 9).
    EXPECT_EQ(a.jm, (std::vector<double>{9.0, 7.0, 3.0, 1.0}));
    EXPECT_DOUBLE_EQ(a.f[1], 0.5 * 0.1 + 1.0 * -1.0 + 3.0 * 0.5);
    EXPECT_DOUBLE_EQ(a.f[0], 0.5 * 0.3 + 7.0 * -1.0 + 9.0 * 0.5);
}

// conductance_matrix resizes its output to n² and holds only resistors plus gmin. The diode,
// gyrator and current source add nothing. Node 2 sums 0.5 + 0.25 = 0.75.
TEST(ConductanceMatrix, ResistorsAndGminOnly) {
    const MnaSystem sys = system_of(
        {R{1, 2, 0.5}, R{2, 0, 0.25}, test_diode(), Gyr{1, 2, 2, 0, 1.0}, Isrc{1, 0, 1.0}}, 2);
    std::vector<double> out{1.0, 2.0, 3.0};
    sys.conductance_matrix(out);
    EXPECT_EQ(out, (std::vector<double>{0.5 + 1e-9, -0.5, -0.5, 0.75 + 1e-9}));
}

// eval_mna must equal gmin plus each element stamped alone with default LawFlags and the same
// factor 0.7.
TEST(EvalMna, MixedSystemIsTheSumOfItsElements) {
    // The evaluation order and the per-kind laws add up element by element.
    const std::vector<Element> elements{
        R{1, 2, 1e-3},
        Diode{2, 0, 1e-14, 1.0, std::nullopt},
        OpAmp{3, 2, 4, 1e5, 12.0, 0.01},
        Isrc{0, 1, 1e-3},
        Njfet{4, 3, 1, 1e-3, -2.5, 0.02, 0.04, 0.0, 0.0},
    };
    const MnaSystem sys = system_of(elements, 4);
    const std::vector<double> x{1.0, 0.6, 0.2, 3.0};
    Arrays total(4);
    eval_mna(sys, x, no_history, 0.7, total.jm, total.f);
    Arrays sum(4);
    for (std::size_t i = 0; i < 4; ++i) {
        sum.jm[i * 4 + i] += 1e-9;
        sum.f[i] += 1e-9 * x[i];
    }
    for (const Element& e : elements) {
        // StampTarget takes the voltages, the Jacobian, the residual and n. Each element adds into
        // the shared arrays.
        stamp_element(e, StampTarget{x.data(), sum.jm.data(), sum.f.data(), 4}, LawFlags{}, 0.7);
    }
    // DOUBLE_EQ allows for a different summation order between the two paths.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(total.jm[i], sum.jm[i]) << i;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(total.f[i], sum.f[i]) << i;
}

}  // namespace
}  // namespace solver

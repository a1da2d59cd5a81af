// The stage build and the decimated builds against the whole-circuit build of the same board:
// level curve of a 1 kHz tone and the monitor voltage, with the table printed; the stage's
// equations against the whole circuit on the same inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <vector>

#include "solver/board/assembly_ab.hpp"
#include "solver/board/front_back_store.hpp"
#include "solver/front_back/front_back_model.hpp"

namespace solver::front_back {
namespace {

constexpr double kRate = 96000.0;
constexpr double kDt = 1.0 / kRate;
const std::vector<double> kLevelsDb{-30.0, -10.0, 0.0, 10.0};  // input peak re 1 V

struct Reading {
    double gain_db = 0.0;  // output peak over input peak, last 100 ms
    double monitor = 0.0;  // monitor voltage at the end
};

using Builder = std::function<std::expected<FrontBackModel, std::string>()>;

// `seconds` of tone per level; the gain is read from the output peak over the last 0.1 s.
std::vector<Reading> level_curve(double seconds, const Builder& build,
                                 const std::function<void(FrontBackModel&)>& setup = {}) {
    std::vector<Reading> out;
    for (double db : kLevelsDb) {
        auto m = build();
        EXPECT_TRUE(m.has_value()) << m.error();
        if (!m) return {};
        if (setup) setup(*m);
        const double amp = std::pow(10.0, db / 20.0);
        const int n = static_cast<int>(seconds * kRate);
        double peak = 0.0;
        for (int k = 0; k < n; ++k) {
            const auto [o1, o2] = m->step(amp * std::sin(2.0 * std::numbers::pi * 1000.0 * kDt * k));
            EXPECT_TRUE(std::isfinite(o1) && std::isfinite(o2));
            if (k >= n - static_cast<int>(0.1 * kRate)) peak = std::max(peak, std::abs(o1));
        }
        if (const auto* engine = std::get_if<RtModel>(&m->front.engine)) {
            // The whole-circuit engine converges on every sample, the knee included.
            EXPECT_EQ(engine->holds, 0u) << db;
        }
        out.push_back({20.0 * std::log10(peak / amp), m->monitor_voltage()});
    }
    return out;
}

// The comparisons run without op-amp offsets and crossover dead bands, as the ngspice
// comparisons of the whole-circuit build do.
ModelParams plain(ModelParams p) {
    p.opamp_offset = 0.0;
    p.crossover_depth = 0.0;
    return p;
}
ModelParams front_record() { return plain(board::build_assembly_b()); }
ModelParams back_record() { return plain(board::build_assembly_a()); }

std::expected<FrontBackModel, std::string> rt() {
    return FrontBackModel::build_rt(board::fb_front_netlist(), board::fb_back_netlist(), front_record(),
                                    back_record(), kDt);
}
std::expected<FrontBackModel, std::string> blocks() {
    return FrontBackModel::build_blocks(board::fb_front_netlist(), board::fb_back_netlist(), front_record(),
                                        back_record(), kDt);
}
Builder decimated(std::uint64_t decim) {
    return [decim] {
        return FrontBackModel::build_decimated(board::fb_front_netlist(), board::fb_back_netlist(), front_record(),
                                               back_record(), kDt, decim);
    };
}

void print(const char* name, const std::vector<Reading>& r) {
    std::printf("%-22s", name);
    for (const Reading& x : r) std::printf("  %+7.2f dB %6.3f V", x.gain_db, x.monitor);
    std::printf("\n");
}

struct Curves {
    std::vector<Reading> whole, stage4, stage2, dec1, dec2, dec4;
};

Curves all_curves(double seconds) {
    Curves c{level_curve(seconds, rt),
             level_curve(seconds, blocks),
             level_curve(seconds, blocks, [](FrontBackModel& m) { m.stage->set_oversampling(2); }),
             level_curve(seconds, decimated(1)),
             level_curve(seconds, decimated(2)),
             level_curve(seconds, decimated(4))};
    std::printf("%.1f s of tone; input peak re 1 V:", seconds);
    for (double db : kLevelsDb) std::printf("  %+5.0f dB: gain, monitor", db);
    std::printf("\n");
    print("whole circuit", c.whole);
    print("stage, 4 sub-steps", c.stage4);
    print("stage, 2 sub-steps", c.stage2);
    print("decimated 1", c.dec1);
    print("decimated 2", c.dec2);
    print("decimated 4", c.dec4);
    return c;
}

// |a − b| relative to b, with 10 mV of b's noise floor (below the knee the monitor is ~0 V).
double relative(double a, double b) { return std::abs(a - b) / (std::abs(b) + 0.01); }

constexpr double kKneeDb = -10.0;

TEST(FrontBackCompare, BuildsAgainstTheWholeCircuitBuild) {
    const Curves c = all_curves(0.4);
    ASSERT_EQ(c.whole.size(), kLevelsDb.size());
    for (std::size_t i = 0; i < kLevelsDb.size(); ++i) {
        const double db = kLevelsDb[i];
        const double whole = c.whole[i].gain_db;
        // Below the knee every build has the same small-signal gain.
        if (db < -25.0) {
            for (const auto* r : {&c.stage4, &c.stage2, &c.dec1, &c.dec2, &c.dec4}) EXPECT_NEAR((*r)[i].gain_db, whole, 0.05);
        }
        // Oversampling the stage 2 or 4 times changes nothing that matters.
        EXPECT_NEAR(c.stage2[i].gain_db, c.stage4[i].gain_db, 0.1) << db;
        // The decimated build at 1 solves the same circuit in blocks: the side chain's input
        // and the stage's drive are op-amp outputs, so one-way block coupling loses nothing.
        EXPECT_NEAR(c.dec1[i].gain_db, whole, 0.1) << db;
        // The stage's monitor (the 5 µF net) follows the whole circuit's.
        EXPECT_LE(relative(c.stage4[i].monitor, c.whole[i].monitor), 0.05) << db;
        // At the knee the gain moves about 15 dB per volt of control, and the control loop
        // runs through the stage one to two samples late (its input interpolation lags one
        // sample, its output reaches the front extrapolated from the sample before), which
        // lifts the control voltage by about 4 % at 96 kHz (2 % at 192 kHz, 0.2 % at 384 kHz;
        // the stage's equations alone, on the whole circuit's inputs, agree within 1 %: see
        // the open-loop test below). Slow blocks solved every second sample add the same kind
        // of lag. Away from the knee every build is within 0.5 dB.
        const bool knee = db == kKneeDb;
        EXPECT_NEAR(c.stage4[i].gain_db, whole, knee ? 0.8 : 0.5) << db;
        EXPECT_NEAR(c.dec2[i].gain_db, whole, knee ? 0.6 : 0.5) << db;
        EXPECT_NEAR(c.dec4[i].gain_db, whole, 0.5) << db;
    }
}

// After a second of tone the slow network capacitors (5 µF ∥ 90 kΩ, 1 µF ∥ 1 MΩ) have settled:
// the steady-state level curve, every build within 0.5 dB of the whole circuit, the knee included.
TEST(FrontBackCompare, SteadyStateLevelCurve) {
    if (std::getenv("KUV_LONG_TESTS") == nullptr) GTEST_SKIP() << "set KUV_LONG_TESTS=1 (about fifteen seconds)";
    const Curves c = all_curves(1.2);
    ASSERT_EQ(c.whole.size(), kLevelsDb.size());
    for (std::size_t i = 0; i < kLevelsDb.size(); ++i) {
        const double db = kLevelsDb[i];
        const double whole = c.whole[i].gain_db;
        for (const auto* r : {&c.stage4, &c.stage2, &c.dec2, &c.dec4}) EXPECT_NEAR((*r)[i].gain_db, whole, 0.5) << db;
        EXPECT_NEAR(c.dec1[i].gain_db, whole, 0.1) << db;
        // The knee's monitor charges only on the tips of the drive: the stage's control loop
        // latency (see above) shows most there.
        EXPECT_LE(relative(c.stage4[i].monitor, c.whole[i].monitor), db == kKneeDb ? 0.08 : 0.05) << db;
    }
}

// The stage's equations on the whole circuit's own stage inputs (open loop: the stage's output
// goes nowhere): its control voltage (the 0.1 µF net) against the whole circuit's, mean over
// the last 0.1 s, compared one sample later for the stage's input interpolation.
TEST(FrontBackCompare, StageOnTheWholeCircuitsInputs) {
    for (double db : {-10.0, 0.0, 10.0}) {
        auto m = rt();
        ASSERT_TRUE(m.has_value()) << m.error();
        auto stage = StageModel::create(kDt, front_record());
        ASSERT_TRUE(stage.has_value()) << stage.error();
        stage->quick_exit = true;
        const double amp = std::pow(10.0, db / 20.0);
        const int n = static_cast<int>(0.4 * kRate), tail = static_cast<int>(0.1 * kRate);
        double whole_cv = 0.0, stage_cv = 0.0, before = 0.0;
        for (int k = 0; k < n; ++k) {
            m->step(amp * std::sin(2.0 * std::numbers::pi * 1000.0 * kDt * k));
            stage->step(facade_voltage(m->front, m->stage_in1), facade_voltage(m->front, m->stage_in2));
            if (k >= n - tail) {
                whole_cv += before / tail;
                stage_cv += stage->v_out / tail;
            }
            before = m->stage_output();
        }
        std::printf("%+4.0f dB: control voltage, whole circuit %.4f V, stage %.4f V\n", db, whole_cv, stage_cv);
        EXPECT_LE(relative(stage_cv, whole_cv), 0.01) << db;
    }
}

// Where the second op-amp's pin current would carry it past its limit, the sub-step is solved
// again with the clipped drive. That re-solve integrates the sub-step from the state before it,
// as the first solve did; integrating on from the first solve's end would take the sub-step
// twice. Sample by sample on the whole circuit's own stage inputs, the first follows the whole
// circuit's control voltage several times closer (mean |difference| over 0.1 s of tone, plain
// records: about 10 mV against 75 mV at 0 dB and at +10 dB).
TEST(FrontBackCompare, ClippedReSolveIntegratesTheSubStepOnce) {
    for (double db : {0.0, 10.0}) {
        auto m = rt();
        ASSERT_TRUE(m.has_value()) << m.error();
        auto once = StageModel::create(kDt, front_record());
        ASSERT_TRUE(once.has_value()) << once.error();
        once->quick_exit = true;
        StageModel twice = *once;
        twice.clip_from_previous = !once->clip_from_previous;
        const double amp = std::pow(10.0, db / 20.0);
        const int n = static_cast<int>(0.1 * kRate);
        double err_once = 0.0, err_twice = 0.0, before = 0.0;
        for (int k = 0; k < n; ++k) {
            m->step(amp * std::sin(2.0 * std::numbers::pi * 1000.0 * kDt * k));
            const double a = facade_voltage(m->front, m->stage_in1), b = facade_voltage(m->front, m->stage_in2);
            once->step(a, b);
            twice.step(a, b);
            err_once += std::abs(once->v_out - before) / n;  // one sample later for the interpolation
            err_twice += std::abs(twice.v_out - before) / n;
            before = m->stage_output();
        }
        std::printf("%+4.0f dB: mean |control voltage error|, clipped re-solve as built %.4f V, the other way %.4f V\n",
                    db, err_once, err_twice);
        EXPECT_LT(err_once, 0.02) << db;
        EXPECT_LT(err_once, 0.5 * err_twice) << db;
    }
}

// The knee's gap is the stage's latency inside the control loop: it shrinks with the sample
// period (the stage build oversamples by 2 from 150 kHz). Gain and mean control voltage over the
// last 0.1 s of 0.4 s at the knee.
TEST(FrontBackCompare, KneeGapShrinksWithTheSamplePeriod) {
    if (std::getenv("KUV_LONG_TESTS") == nullptr) GTEST_SKIP() << "set KUV_LONG_TESTS=1 (a few seconds)";
    struct Knee {
        double gain_db = 0.0, cv = 0.0;
    };
    const auto knee = [](double rate, bool stage) {
        const double dt = 1.0 / rate;
        auto m = stage ? FrontBackModel::build_blocks(board::fb_front_netlist(), board::fb_back_netlist(), front_record(),
                                                      back_record(), dt)
                       : FrontBackModel::build_rt(board::fb_front_netlist(), board::fb_back_netlist(), front_record(),
                                                  back_record(), dt);
        EXPECT_TRUE(m.has_value()) << m.error();
        if (!m) return Knee{};
        const double amp = std::pow(10.0, kKneeDb / 20.0);
        const int n = static_cast<int>(0.4 * rate), tail = static_cast<int>(0.1 * rate);
        Knee r;
        double peak = 0.0;
        for (int k = 0; k < n; ++k) {
            const double y = m->step(amp * std::sin(2.0 * std::numbers::pi * 1000.0 * dt * k)).first;
            if (k < n - tail) continue;
            peak = std::max(peak, std::abs(y));
            r.cv += m->stage_output() / tail;
        }
        r.gain_db = 20.0 * std::log10(peak / amp);
        return r;
    };
    double last_excess = INFINITY;
    for (double rate : {96000.0, 192000.0, 384000.0}) {
        const Knee whole = knee(rate, false), stage = knee(rate, true);
        const double excess = stage.cv / whole.cv - 1.0;
        std::printf("%3.0f kHz: gain whole %+.2f dB, stage %+.2f dB; control voltage whole %.4f V, stage %.4f V (%+.1f %%)\n",
                    rate / 1000.0, whole.gain_db, stage.gain_db, whole.cv, stage.cv, 100.0 * excess);
        EXPECT_LT(excess, last_excess) << rate;
        if (rate > 150000.0) {
            EXPECT_NEAR(stage.gain_db, whole.gain_db, 0.5) << rate;
        }
        last_excess = excess;
    }
    EXPECT_LT(std::abs(last_excess), 0.005);
}

}  // namespace
}  // namespace solver::front_back

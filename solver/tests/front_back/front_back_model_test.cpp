// The front/back model on its board: builds, refusals, the stage's place and the lure hand-over.
#include "solver/front_back/front_back_model.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "solver/board/assembly_ab.hpp"
#include "solver/board/front_back_store.hpp"
#include "solver/front_back/front_back_blocks.hpp"
#include "solver/modal_mimo/front_back_lure.hpp"
#include "solver/modal_mimo/mimo_linear_model.hpp"
#include "test_support/allocation_counter.hpp"

namespace solver::front_back {
namespace {

using board::build_assembly_a;
using board::build_assembly_b;

std::expected<FrontBackModel, std::string> blocks_model(double dt) {
    return FrontBackModel::build_blocks(board::fb_front_netlist(), board::fb_back_netlist(), build_assembly_b(),
                                        build_assembly_a(), dt);
}

std::expected<FrontBackModel, std::string> rt_model(double dt) {
    return FrontBackModel::build_rt(board::fb_front_netlist(), board::fb_back_netlist(), build_assembly_b(),
                                    build_assembly_a(), dt);
}

// Runs a sine of amplitude `volts` at `freq` (1 kHz unless given) and returns the largest
// |output 1| of the last half.
double run_tone(FrontBackModel& m, double dt, double volts, int samples, double freq = 1000.0) {
    double peak = 0.0;
    for (int k = 0; k < samples; ++k) {
        const auto [o1, o2] = m.step(volts * std::sin(2.0 * std::numbers::pi * freq * dt * k));
        if (k >= samples / 2) peak = std::max(peak, std::abs(o1));
        if (!std::isfinite(o1) || !std::isfinite(o2)) return NAN;
    }
    return peak;
}

// With the board's own record (op-amp offsets and crossover dead bands on), a tone at the knee
// of the level curve or above drives the rectifier op-amp through a switching region where the
// line search creeps for a few dozen iterations, past what the retries and sub-steps allow. A
// sample held there leaves the state behind the input for good: every later sample is held too
// and the output freezes. A 1 kHz tone at 96 kHz gets by on the sub-steps; a 5 kHz tone crosses
// the region within a few samples and needs the last full step with its long iteration budget.
TEST(FrontBackModel, WholeCircuitBuildDoesNotFreezeAtTheKnee) {
    struct Case {
        double rate, freq, db;
        int samples;
    };
    const Case cases[] = {
        {96000.0, 1000.0, -10.0, 9600},
        {96000.0, 1000.0, 0.0, 9600},
        {96000.0, 5000.0, -10.0, 480},
        {96000.0, 5000.0, 10.0, 480},
        {48000.0, 5000.0, 0.0, 240},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz, " << k.freq << " Hz tone at " << k.db << " dB");
        const double dt = 1.0 / k.rate;
        auto m = rt_model(dt);
        ASSERT_TRUE(m.has_value()) << m.error();
        const double volts = std::pow(10.0, k.db / 20.0);
        const double peak = run_tone(*m, dt, volts, k.samples, k.freq);
        const auto& engine = std::get<RtModel>(m->front.engine);
        EXPECT_EQ(engine.holds, 0u);
        EXPECT_GT(peak, 0.1 * volts);
    }
}

TEST(FrontBackModel, WholeCircuitBuildRunsWithoutAStage) {
    const double dt = 1.0 / 96000;
    auto m = rt_model(dt);
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_FALSE(m->stage.has_value());
    EXPECT_EQ(m->lure_state.size(), 0u);
    const double peak = run_tone(*m, dt, 0.1, 4800);
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_GT(peak, 0.01);
    EXPECT_EQ(m->stage_output(), m->front_node_voltage(board::fb_stage_output_net()));
    EXPECT_EQ(m->monitor_voltage(), m->front_node_voltage(board::fb_monitor_net()));
}

TEST(FrontBackModel, BlockBuildRunsTheStage) {
    for (const auto& [rate, n] : {std::pair{96000.0, 4u}, std::pair{192000.0, 2u}}) {
        auto m = blocks_model(1.0 / rate);
        ASSERT_TRUE(m.has_value()) << m.error();
        ASSERT_TRUE(m->stage.has_value());
        EXPECT_EQ(m->stage->oversampling, n);
        EXPECT_TRUE(m->stage->quick_exit);
        EXPECT_GT(m->lure_state.size(), 0u);
        const double peak = run_tone(*m, 1.0 / rate, 0.1, 4800);
        EXPECT_TRUE(std::isfinite(peak)) << rate;
        EXPECT_GT(peak, 0.01);
        EXPECT_EQ(m->monitor_voltage(), m->stage->v_c5);
        EXPECT_EQ(m->stage_output(), m->stage->v_out);
    }
}

// The stage runs after the front engine, so the front sees the stage output of the sample
// before, extrapolated one sample ahead: its miss is the output's second difference, well below
// the first difference that a plainly held output would miss by.
TEST(FrontBackModel, FrontSeesTheStageOutputExtrapolated) {
    const double dt = 1.0 / 96000;
    for (double db : {-10.0, 0.0, 10.0}) {
        auto m = blocks_model(dt);
        ASSERT_TRUE(m.has_value()) << m.error();
        const double amp = std::pow(10.0, db / 20.0);
        double miss = 0.0, moved = 0.0;
        for (int k = 0; k < 4800; ++k) {
            m->step(amp * std::sin(2.0 * std::numbers::pi * 1000.0 * dt * k));
            if (k < 1000) continue;
            miss += std::abs(m->front_node_voltage(board::fb_stage_output_net()) - m->stage->v_out);
            moved += std::abs(m->stage->v_out - m->stage->out_start);
        }
        std::printf("%+4.0f dB: front's miss %.3g V against the stage output's own moves %.3g V\n", db, miss, moved);
        ASSERT_GT(moved, 1.0) << db;
        EXPECT_LT(miss, 0.5 * moved) << db;
    }
}

TEST(FrontBackModel, RefusesBadBuildInput) {
    for (double dt : {0.0, -1.0, std::nan("")}) {
        EXPECT_FALSE(rt_model(dt).has_value());
        EXPECT_FALSE(blocks_model(dt).has_value());
    }
    ModelParams none = build_assembly_b();
    none.extra_inputs.clear();
    ModelParams two = build_assembly_b();
    two.extra_inputs.push_back(std::string(board::fb_front_out_net()));
    for (const ModelParams& p : {none, two}) {
        auto b = FrontBackModel::build_blocks(board::fb_front_netlist(), board::fb_back_netlist(), p,
                                              build_assembly_a(), 1.0 / 96000);
        ASSERT_FALSE(b.has_value());
        EXPECT_TRUE(b.error().starts_with("predná časť")) << b.error();
        auto r = FrontBackModel::build_rt(board::fb_front_netlist(), board::fb_back_netlist(), p, build_assembly_a(),
                                          1.0 / 96000);
        ASSERT_FALSE(r.has_value());
    }
    // The stage output may already follow the feedback in the block build.
    auto with_stage = FrontBackModel::build_blocks(board::fb_front_netlist(), board::fb_back_netlist(),
                                                   board::exclude_stage_parts(build_assembly_b()), build_assembly_a(),
                                                   1.0 / 96000);
    EXPECT_TRUE(with_stage.has_value()) << with_stage.error();
}

TEST(FrontBackModel, MissingNetIsNamed) {
    // The front netlist as the back: the back's feedback net is the first name it lacks.
    ModelParams back = build_assembly_b();
    back.extra_inputs = {std::string(board::fb_front_tap_net())};
    auto m = FrontBackModel::build_rt(board::fb_front_netlist(), board::fb_front_netlist(), build_assembly_b(), back,
                                      1.0 / 96000);
    ASSERT_FALSE(m.has_value());
    EXPECT_TRUE(m.error().starts_with("chýba net ")) << m.error();
}

std::vector<double> companion_currents(const BlockEngine& engine) {
    std::vector<double> out;
    for (const Block& b : engine.blocks) {
        for (const Companion& c : b.companions) out.push_back(c.i);
    }
    return out;
}

std::vector<double> physical_state(const ModalLure& lure) {
    std::vector<double> x(lure.modal.n), work(lure.modal.n);
    lure.to_physical_state(x, work);
    return x;
}

double largest_magnitude(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::abs(x));
    return m;
}

// The probe is taken where the back engine stood; the hand-over happens later, once the
// engine has moved on, so the lure must load the state of the hand-over, not its probe's.
TEST(FrontBackModel, LureHandOverRestoresTheCompanionCurrents) {
    const double dt = 1.0 / 96000;
    auto m = blocks_model(dt);
    ASSERT_TRUE(m.has_value()) << m.error();
    run_tone(*m, dt, 0.3, 2000);
    auto& engine = std::get<DescribedBlockEngine>(m->back.engine).engine;
    auto probed = front_back_probe(engine);
    ASSERT_TRUE(probed.has_value()) << probed.error();
    const std::vector<double> at_probe = companion_currents(engine);
    run_tone(*m, dt, 0.3, 300);
    const std::vector<double> before = companion_currents(engine);
    const double scale = largest_magnitude(before);
    double moved = 0.0;
    for (std::size_t k = 0; k < before.size(); ++k) moved = std::max(moved, std::abs(before[k] - at_probe[k]));
    ASSERT_GT(moved, 1e-3 * scale);  // the engine did move on

    auto previous = m->install_lure(std::make_unique<ModalLure>(std::move(*probed)));
    EXPECT_EQ(previous, nullptr);
    EXPECT_TRUE(m->lure_active);
    const std::vector<double> loaded = physical_state(*m->lure);
    for (std::size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(loaded[k], before[k], 1e-9 * scale) << k;
    m->release_lure();
    EXPECT_FALSE(m->lure_active);
    ASSERT_NE(m->lure, nullptr);
    const std::vector<double> after = companion_currents(engine);
    for (std::size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(after[k], before[k], 1e-9 * scale) << k;
}

// A second install over an active lure hands the first one's state to the back engine,
// loads the second from it and returns the first.
TEST(FrontBackModel, SecondInstallTakesOverFromTheActiveLure) {
    const double dt = 1.0 / 96000;
    auto m = blocks_model(dt);
    ASSERT_TRUE(m.has_value()) << m.error();
    run_tone(*m, dt, 0.3, 1000);
    auto& engine = std::get<DescribedBlockEngine>(m->back.engine).engine;
    auto probed = front_back_probe(engine);
    ASSERT_TRUE(probed.has_value()) << probed.error();
    auto first = std::make_unique<ModalLure>(*probed);
    auto second = std::make_unique<ModalLure>(std::move(*probed));
    ModalLure* first_raw = first.get();
    ModalLure* second_raw = second.get();
    EXPECT_EQ(m->install_lure(std::move(first)), nullptr);
    const std::vector<double> frozen = companion_currents(engine);
    run_tone(*m, dt, 0.3, 300);  // the first lure runs; the back engine stays where it was
    ASSERT_EQ(companion_currents(engine), frozen);
    const std::vector<double> handed = physical_state(*first_raw);
    const double scale = largest_magnitude(handed);
    double moved = 0.0;
    for (std::size_t k = 0; k < handed.size(); ++k) moved = std::max(moved, std::abs(handed[k] - frozen[k]));
    ASSERT_GT(moved, 1e-3 * scale);

    auto returned = m->install_lure(std::move(second));
    EXPECT_EQ(returned.get(), first_raw);
    EXPECT_EQ(m->lure.get(), second_raw);
    EXPECT_TRUE(m->lure_active);
    const std::vector<double> back = companion_currents(engine);
    const std::vector<double> loaded = physical_state(*second_raw);
    for (std::size_t k = 0; k < handed.size(); ++k) {
        EXPECT_NEAR(back[k], handed[k], 1e-12 * scale) << k;
        EXPECT_NEAR(loaded[k], handed[k], 1e-9 * scale) << k;
    }
}

TEST(FrontBackModel, LureFollowsTheBackEngineForSmallSignals) {
    const double dt = 1.0 / 96000;
    auto plain = blocks_model(dt);
    auto lured = blocks_model(dt);
    ASSERT_TRUE(plain.has_value() && lured.has_value());
    auto probed = front_back_probe(std::get<DescribedBlockEngine>(lured->back.engine).engine);
    ASSERT_TRUE(probed.has_value()) << probed.error();
    EXPECT_EQ(lured->install_lure(std::make_unique<ModalLure>(std::move(*probed))), nullptr);
    double worst = 0.0;
    double swing = 0.0;
    for (int k = 0; k < 4800; ++k) {
        const double x = 0.01 * std::sin(2.0 * std::numbers::pi * 1000.0 * dt * k);
        const auto [a1, a2] = plain->step(x);
        const auto [b1, b2] = lured->step(x);
        worst = std::max({worst, std::abs(a1 - b1), std::abs(a2 - b2)});
        swing = std::max({swing, std::abs(a1), std::abs(a2)});
    }
    std::printf("lure against back engine: %.3g V over a swing of %.3g V\n", worst, swing);
    EXPECT_LT(worst, 1e-3);
}

TEST(FrontBackModel, LureThatDoesNotFitComesBack) {
    const double dt = 1.0 / 96000;
    auto m = blocks_model(dt);
    ASSERT_TRUE(m.has_value());
    auto probed = front_back_probe(std::get<DescribedBlockEngine>(m->back.engine).engine);
    ASSERT_TRUE(probed.has_value()) << probed.error();
    struct Change {
        std::size_t n_delta, inputs, outputs;
    };
    for (const Change c : {Change{1, 2, 3}, Change{0, 3, 3}, Change{0, 2, 2}}) {
        auto lure = std::make_unique<ModalLure>(*probed);
        lure->modal.n += c.n_delta;
        lure->inputs = c.inputs;
        lure->outputs = c.outputs;
        ModalLure* raw = lure.get();
        auto back = m->install_lure(std::move(lure));
        EXPECT_EQ(back.get(), raw);
        EXPECT_FALSE(m->lure_active);
    }
    // A whole-circuit back engine takes no lure.
    auto rt = rt_model(dt);
    ASSERT_TRUE(rt.has_value());
    auto lure = std::make_unique<ModalLure>(*probed);
    ModalLure* raw = lure.get();
    EXPECT_EQ(rt->install_lure(std::move(lure)).get(), raw);
}

// A stable lure of `inputs` inputs and `outputs` outputs over `n` states and no channels:
// distinct real modes, small couplings, every output its own mix of states and inputs.
ModalLure linear_lure(std::size_t n, std::size_t inputs, std::size_t outputs) {
    MimoLinearModel lin;
    lin.n = n;
    lin.m = inputs;
    lin.p = outputs;
    lin.a.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) lin.a[i * n + i] = 0.2 + 0.7 * static_cast<double>(i) / static_cast<double>(n);
    lin.b.resize(n * inputs);
    for (std::size_t k = 0; k < lin.b.size(); ++k) lin.b[k] = 1e-6 * std::sin(1.0 + static_cast<double>(k));
    lin.c.resize(outputs * n);
    for (std::size_t k = 0; k < lin.c.size(); ++k) lin.c[k] = 10.0 * std::cos(2.0 + static_cast<double>(k));
    lin.d.resize(outputs * inputs);
    for (std::size_t k = 0; k < lin.d.size(); ++k) lin.d[k] = 0.01 * std::sin(3.0 + static_cast<double>(k));
    lin.w.assign(n, 0.0);
    lin.x_op.assign(n, 0.0);
    lin.y0.assign(outputs, 0.0);
    auto lure = ModalLure::create(lin, inputs, {});
    EXPECT_TRUE(lure.has_value()) << lure.error();
    return std::move(*lure);
}

// The back step feeds two inputs and reads three outputs, in the lure's own output slots.
// Every count from 0 to 8 either is handed back untouched or runs sample for sample as the
// same lure stepped on its own.
TEST(FrontBackModel, LureInputAndOutputCountsTheBackStepCanTake) {
    const double dt = 1.0 / 96000;
    auto m = blocks_model(dt);
    ASSERT_TRUE(m.has_value()) << m.error();
    const std::size_t n = m->back_companion_count();
    for (std::size_t inputs = 0; inputs <= 8; ++inputs) {
        for (std::size_t outputs = 0; outputs <= 8; ++outputs) {
            auto lure = std::make_unique<ModalLure>(linear_lure(n, inputs, outputs));
            ModalLure twin = *lure;
            ModalLure* raw = lure.get();
            m->release_lure();
            auto back = m->install_lure(std::move(lure));
            const bool fits = inputs == 2 && outputs >= 3;
            ASSERT_EQ(m->lure_active, fits) << inputs << " in, " << outputs << " out";
            if (!fits) {
                EXPECT_EQ(back.get(), raw);
                continue;
            }
            EXPECT_EQ(m->lure.get(), raw);
            twin.modal = raw->modal;  // loaded from the back engine's state
            std::vector<double> out(outputs);
            for (int k = 0; k < 32; ++k) {
                const double y = m->step_front(0.2 * std::sin(0.3 * k));
                const std::array<double, 2> in{y, facade_voltage(m->front, m->front_tap)};
                twin.step(in, out);
                const auto [o1, o2] = m->step_back(y);
                ASSERT_EQ(m->feedback, out[0]) << inputs << " in, " << outputs << " out, sample " << k;
                ASSERT_EQ(o1, out[1]);
                ASSERT_EQ(o2, out[2]);
            }
        }
    }
}

TEST(FrontBackModel, DecimatedBuildSetsItsBlockFlags) {
    const double dt = 1.0 / 96000;
    for (std::uint64_t decim : {0u, 1u, 4u}) {
        auto m = FrontBackModel::build_decimated(board::fb_front_netlist(), board::fb_back_netlist(),
                                                 build_assembly_b(), build_assembly_a(), dt, decim);
        ASSERT_TRUE(m.has_value()) << m.error();
        EXPECT_FALSE(m->stage.has_value());
        const auto& engine = std::get<DescribedBlockEngine>(m->front.engine).engine;
        EXPECT_EQ(engine.decim, std::max<std::uint64_t>(decim, 1));
        int slow = 0;
        for (const Block& b : engine.blocks) {
            const bool is_slow = b.name == engine.blocks[6].name || b.name == engine.blocks[7].name;
            EXPECT_EQ(b.no_retry, is_slow) << b.name;
            slow += is_slow;
            EXPECT_EQ(b.extrapolate, b.name != board::fb_no_predict_block()) << b.name;
        }
        EXPECT_EQ(slow, 2);
        EXPECT_TRUE(std::isfinite(run_tone(*m, dt, 0.3, 2000)));
    }
}

TEST(FrontBackModel, UpdatesKeepTheModelRunning) {
    const double dt = 1.0 / 96000;
    auto m = blocks_model(dt);
    ASSERT_TRUE(m.has_value());
    // The first sample feeds no feedback and no stage drive.
    EXPECT_EQ(m->feedback, 0.0);
    EXPECT_EQ(m->stage_drive, 0.0);
    run_tone(*m, dt, 0.3, 1000);
    ModelParams front = build_assembly_b();
    front.pot_positions[std::string(board::fb_stage_pot_1())] = 0.5;
    ASSERT_TRUE(m->update_front(front).has_value());
    EXPECT_DOUBLE_EQ(m->stage->r_a, 0.5 * 47000);
    // A back update hands the state back from an active lure first.
    auto probed = front_back_probe(std::get<DescribedBlockEngine>(m->back.engine).engine);
    ASSERT_TRUE(probed.has_value());
    m->install_lure(std::make_unique<ModalLure>(std::move(*probed)));
    ASSERT_TRUE(m->lure_active);
    ModelParams back = build_assembly_a();
    back.pot_positions[std::string(board::fb_back_pots()[4])] = 0.4;
    ASSERT_TRUE(m->update_back(back).has_value());
    EXPECT_FALSE(m->lure_active);
    EXPECT_TRUE(std::isfinite(run_tone(*m, dt, 0.3, 1000)));
}

TEST(FrontBackModel, StepAllocatesNothing) {
    const double dt = 1.0 / 96000;
    auto m = blocks_model(dt);
    ASSERT_TRUE(m.has_value());
    run_tone(*m, dt, 0.1, 100);
    std::uint64_t before = kuv::testing::allocation_count();
    run_tone(*m, dt, 0.1, 2000);
    EXPECT_EQ(kuv::testing::allocation_count(), before);
    // The same with the back part run by a lure.
    auto probed = front_back_probe(std::get<DescribedBlockEngine>(m->back.engine).engine);
    ASSERT_TRUE(probed.has_value()) << probed.error();
    m->install_lure(std::make_unique<ModalLure>(std::move(*probed)));
    ASSERT_TRUE(m->lure_active);
    run_tone(*m, dt, 0.1, 100);
    before = kuv::testing::allocation_count();
    run_tone(*m, dt, 0.1, 2000);
    EXPECT_EQ(kuv::testing::allocation_count(), before);
}

}  // namespace
}  // namespace solver::front_back

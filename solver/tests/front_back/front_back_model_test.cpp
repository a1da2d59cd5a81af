// The front/back model on its board: builds, refusals, the stage's place and the lure hand-over.
#include "solver/front_back/front_back_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "solver/board/assembly_ab.hpp"
#include "solver/board/front_back_store.hpp"
#include "solver/front_back/front_back_blocks.hpp"
#include "solver/modal_mimo/front_back_lure.hpp"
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

TEST(FrontBackModel, LureHandOverRestoresTheCompanionCurrents) {
    const double dt = 1.0 / 96000;
    auto m = blocks_model(dt);
    ASSERT_TRUE(m.has_value()) << m.error();
    run_tone(*m, dt, 0.3, 2000);
    auto& engine = std::get<DescribedBlockEngine>(m->back.engine).engine;
    auto probed = front_back_probe(engine);
    ASSERT_TRUE(probed.has_value()) << probed.error();
    std::vector<double> before;
    for (const Block& b : engine.blocks) {
        for (const Companion& c : b.companions) before.push_back(c.i);
    }
    auto previous = m->install_lure(std::make_unique<ModalLure>(std::move(*probed)));
    EXPECT_EQ(previous, nullptr);
    EXPECT_TRUE(m->lure_active);
    m->release_lure();
    EXPECT_FALSE(m->lure_active);
    ASSERT_NE(m->lure, nullptr);
    std::size_t k = 0;
    double scale = 0.0;
    for (double i : before) scale = std::max(scale, std::abs(i));
    for (const Block& b : engine.blocks) {
        for (const Companion& c : b.companions) {
            EXPECT_NEAR(c.i, before[k], 1e-9 * scale) << k;
            ++k;
        }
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

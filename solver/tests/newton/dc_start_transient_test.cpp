// Transient start: the op-amp gain ladder, its results and its failure texts; the descriptor selection.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../elab/fixture_board.hpp"
#include "solver/board/descriptor_sets.hpp"
#include "solver/board/part_names.hpp"
#include "solver/dc_start.hpp"
#include "solver/gain_ladder.hpp"

namespace solver {
namespace {

using Solution = std::optional<std::vector<double>>;
using RungResult = std::expected<Solution, std::string>;

TEST(GainLadder, Rungs) {
    struct Case {
        double gain;
        std::vector<double> rungs;
    };
    const Case cases[] = {
        {1000.0, {3, 10, 30, 100, 300, 1000, 1000}},
        {2.0, {2}},
        {3.0, {3, 3}},
        {45000.0, {3, 10, 30, 100, 300, 1000, 3000, 10000, 20000, 45000}},
        {200000.0, {3, 10, 30, 100, 300, 1000, 3000, 10000, 20000, 200000}},
        {20000.0, {3, 10, 30, 100, 300, 1000, 3000, 10000, 20000, 20000}},
    };
    for (const auto& c : cases) EXPECT_EQ(gain_ladder_rungs(c.gain), c.rungs) << c.gain;
}

TEST(GainLadder, EachRungStartsFromTheLastSolution) {
    // Only the first rung converges: its solution is the result, and every later rung starts from it.
    std::vector<std::pair<double, Solution>> calls;
    const auto only_first = climb_gain_ladder(100.0, [&](double g, const Solution& start) -> RungResult {
        calls.emplace_back(g, start);
        if (g == 3.0) return Solution{std::vector<double>{g}};
        return Solution{};
    });
    ASSERT_TRUE(only_first);
    ASSERT_TRUE(*only_first);
    EXPECT_EQ(**only_first, std::vector<double>{3.0});
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_FALSE(calls[0].second);
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].second, std::vector<double>{3.0});

    // The last rung that converged wins, even when the full-gain rung fails.
    const auto last_good = climb_gain_ladder(100.0, [](double g, const Solution&) -> RungResult {
        if (g == 30.0 || g == 3.0) return Solution{std::vector<double>{g}};
        return Solution{};
    });
    EXPECT_EQ(**last_good, std::vector<double>{30.0});

    // No rung converged; an error stops the climb at once.
    EXPECT_FALSE(*climb_gain_ladder(100.0, [](double, const Solution&) -> RungResult { return Solution{}; }));
    int runs = 0;
    const auto stopped = climb_gain_ladder(100.0, [&](double g, const Solution&) -> RungResult {
        ++runs;
        if (g == 10.0) return std::unexpected(std::string("chyba"));
        return Solution{std::vector<double>{g}};
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "chyba");
    EXPECT_EQ(runs, 2);
}

// An inverting stage biased from a +15 V supply: IN –R1 10k– INV –R2 22k– OUT, op-amp (+) at BIAS,
// BIAS from a 90k/10k divider (1.5 V), a 100 nF feedback capacitor.
testing::FixtureBoard inverting_stage(std::string_view r1_value = "10k") {
    testing::FixtureBoard b;
    b.comp("R1", r1_value, board::kPartResistor, {{"1", "IN"}, {"2", "INV"}})
        .comp("R2", "22k", board::kPartResistor, {{"1", "INV"}, {"2", "OUT"}})
        .comp("R3", "90k", board::kPartResistor, {{"1", "VP"}, {"2", "BIAS"}})
        .comp("R4", "10k", board::kPartResistor, {{"1", "BIAS"}, {"2", "GND"}})
        .comp("C1", "100n", board::kPartCapacitor, {{"1", "INV"}, {"2", "OUT"}})
        .comp("U1", "TL072", board::kPartOpAmpDual, {{"3", "BIAS"}, {"2", "INV"}, {"1", "OUT"}})
        .net("AUX");
    return b;
}

ModelParams stage_params() {
    ModelParams p;
    p.supplies = {{"VP", 15.0}};
    p.input1_net = "IN";
    p.input2_net = "AUX";
    p.opamp_gain = 1000.0;
    return p;
}

TEST(DcStartTransient, FindsTheBiasPointAndKeepsTheTransientForm) {
    const Circuit circuit = inverting_stage().circuit();
    const ModelParams params = stage_params();
    unsetenv("NR_NODES");
    setenv("KUV_VERBOSE", "", 1);
    ::testing::internal::CaptureStderr();
    const auto start = dc_start_transient(circuit, params, 1.0 / 96000.0);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    unsetenv("KUV_VERBOSE");
    ASSERT_TRUE(start) << start.error();

    // One Newton run per rung: 3, 10, 30, 100, 300, 1000 and 1000 again.
    std::size_t runs = 0;
    for (auto p = trace.find(" [0:"); p != std::string::npos; p = trace.find(" [0:", p + 1)) ++runs;
    EXPECT_EQ(runs, 7u);

    const auto full = elaborate(circuit, params, true);
    ASSERT_TRUE(full);
    EXPECT_EQ(start->elements.size(), full->elements.size());
    ASSERT_EQ(start->capacitors.size(), 1u);
    EXPECT_EQ(start->cap_currents, std::vector<double>{0.0});
    EXPECT_EQ(&start->circuit.get(), &circuit);
    EXPECT_EQ(start->input1_node, circuit.nodes.at("IN"));
    EXPECT_EQ(start->input2_node, circuit.nodes.at("AUX"));
    EXPECT_EQ(start->dt, 1.0 / 96000.0);
    ASSERT_EQ(start->x.size(), circuit.node_count - 1);

    auto v = [&](const char* net) { return start->x[circuit.nodes.at(net) - 1]; };
    // Ideal stage: BIAS ≈ 1.5 V (the supply's 0.1 Ω is negligible), IN held by its 100 Ω input
    // resistor, INV ≈ BIAS, OUT = BIAS + 22k·(BIAS − IN)/10k. Finite gain 1000 and gmin shift it slightly.
    EXPECT_NEAR(v("BIAS"), 1.5, 1e-4);
    const double in = 1.5 * 100.0 / 10100.0;
    EXPECT_NEAR(v("IN"), in, 1e-4);
    EXPECT_NEAR(v("INV"), 1.5, 1e-2);
    EXPECT_NEAR(v("OUT"), 1.5 + 2.2 * (1.5 - in), 2e-2);

    // The same DC point comes out of a direct solve of the full-gain system.
    const auto direct = dc_operating_point(dc_system(full->elements, circuit.node_count), std::nullopt);
    ASSERT_TRUE(direct);
    for (std::size_t i = 0; i < direct->size(); ++i) EXPECT_NEAR(start->x[i], (*direct)[i], 1e-6);
}

TEST(DcStartTransient, FailureTexts) {
    struct Case {
        const char* what;
        testing::FixtureBoard board;
        ModelParams params;
        std::string text;
    };
    ModelParams no_in1 = stage_params();
    no_in1.input1_net = "NOWHERE";
    ModelParams no_in2 = stage_params();
    no_in2.input2_net = "NOWHERE";
    ModelParams nan_supply = stage_params();
    nan_supply.supplies[0].second = std::nan("");
    const Case cases[] = {
        {"input 1 missing", inverting_stage(), no_in1, "model: vstup 1"},
        {"input 2 missing after a successful ladder", inverting_stage(), no_in2, "model: vstup 2"},
        {"bad value", inverting_stage("abc"), stage_params(), "R1: hodnota 'abc'"},
        // A NaN supply makes every rung's equations non-finite.
        {"no rung converges", inverting_stage(), nan_supply, "DC štart transientu nekonvergoval"},
    };
    for (const auto& c : cases) {
        const Circuit circuit = c.board.circuit();
        const auto r = dc_start_transient(circuit, c.params, 1e-5);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.text) << c.what;
    }
}

TEST(BlockDescriptors, VariantSelection) {
    struct Case {
        std::uint8_t variant;
        std::span<const BlockDesc> set;
    };
    const Case cases[] = {{0, board::input_stage_blocks()}, {1, board::equalizer_blocks()},
                          {2, board::output_stage_blocks()}, {7, board::output_stage_blocks()},
                          {255, board::output_stage_blocks()}};
    for (const auto& c : cases) {
        const auto got = block_descriptors(c.variant);
        EXPECT_EQ(got.data(), c.set.data()) << int{c.variant};
        EXPECT_EQ(got.size(), c.set.size()) << int{c.variant};
    }
    // One block at the input, one at the network, two at the output (the second one slow).
    ASSERT_EQ(block_descriptors(0).size(), 1u);
    ASSERT_EQ(block_descriptors(1).size(), 1u);
    ASSERT_EQ(block_descriptors(1)[0].loads.size(), 1u);
    ASSERT_EQ(block_descriptors(2).size(), 2u);
    EXPECT_FALSE(block_descriptors(2)[0].slow);
    EXPECT_TRUE(block_descriptors(2)[1].slow);
    // The sets live for the whole process: a second call returns the same storage.
    EXPECT_EQ(block_descriptors(0).data(), block_descriptors(0).data());
}

}  // namespace
}  // namespace solver

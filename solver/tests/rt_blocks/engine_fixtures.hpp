// Small circuits and descriptor sets for the block-engine tests.
#pragma once

#include <cmath>
#include <string_view>
#include <vector>

#include "../elab/fixture_board.hpp"
#include "solver/board/part_names.hpp"
#include "solver/model_params.hpp"
#include "solver/rt_blocks/block_engine.hpp"

namespace solver::engine_test {

inline constexpr double kDt = 1.0 / 48000.0;
// The input nets sit behind the elaboration's input resistor (ModelParams::input_resistance).
inline constexpr double kInputOhms = 100.0;

// IN –R1– OUT –C1– GND, with the second input AUX unconnected.
inline testing::FixtureBoard rc_board(std::string_view r = "1k", std::string_view c = "100n") {
    testing::FixtureBoard b;
    b.comp("R1", r, board::kPartResistor, {{"1", "IN"}, {"2", "OUT"}})
        .comp("C1", c, board::kPartCapacitor, {{"1", "OUT"}, {"2", "GND"}})
        .net("AUX");
    return b;
}

// Two RC stages: IN –R1 1k– MID –C1 100n– GND, MID –R2 2k– OUT –C2 47n– GND,
// plus a supply VP feeding a divider VP –R3 10k– DIV –R4 10k– GND on the output side.
inline testing::FixtureBoard chain_board() {
    testing::FixtureBoard b;
    b.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "MID"}})
        .comp("C1", "100n", board::kPartCapacitor, {{"1", "MID"}, {"2", "GND"}})
        .comp("R2", "2k", board::kPartResistor, {{"1", "MID"}, {"2", "OUT"}})
        .comp("C2", "47n", board::kPartCapacitor, {{"1", "OUT"}, {"2", "GND"}})
        .comp("R3", "10k", board::kPartResistor, {{"1", "VP"}, {"2", "DIV"}})
        .comp("R4", "10k", board::kPartResistor, {{"1", "DIV"}, {"2", "GND"}})
        .net("AUX");
    return b;
}

// IN –R1 1k– OUT, anti-parallel diodes OUT–GND, C1 10n OUT–GND.
inline testing::FixtureBoard clipper_board() {
    testing::FixtureBoard b;
    b.comp("R1", "1k", board::kPartResistor, {{"1", "IN"}, {"2", "OUT"}})
        .comp("D1", "1N4148", board::kPartDiode, {{"1", "GND"}, {"2", "OUT"}})
        .comp("D2", "1N4148", board::kPartDiode, {{"1", "OUT"}, {"2", "GND"}})
        .comp("C1", "10n", board::kPartCapacitor, {{"1", "OUT"}, {"2", "GND"}})
        .net("AUX");
    return b;
}

inline ModelParams params_for(std::vector<std::pair<std::string, double>> supplies = {}) {
    ModelParams p;
    p.input1_net = "IN";
    p.input2_net = "AUX";
    p.supplies = std::move(supplies);
    return p;
}

inline BlockDesc desc(std::string_view name, std::vector<std::string_view> nets, bool slow = false,
                      std::optional<double> theta = std::nullopt, std::vector<BlockLoad> loads = {}) {
    BlockDesc d;
    d.loads = std::move(loads);
    d.name = name;
    d.nets = std::move(nets);
    d.slow = slow;
    d.theta = theta;
    return d;
}

// A block on OUT that also reads MID, through a 1 MΩ load from OUT to MID. The chain's R2 then
// belongs to MID's block when that block comes later.
inline BlockDesc out_reading_mid(bool slow = false) {
    return desc("B", {"OUT"}, slow, std::nullopt, {BlockLoad{"OUT", 1e6, "MID"}});
}

inline double at(const BlockEngine& e, const Circuit& c, const char* net) { return e.x[c.nodes.at(net)]; }

// Theta-method recursion (0.5 trapezoidal, 1 backward Euler) of an RC low-pass behind r ohms
// with the solver's gmin from the capacitor node to ground (the gmin at the input node, about
// 1e-7 of the input, is left out): c·y' = (u − y)/r − gmin·y, the
// input held at u_prev before the step and at u after it.
// r_prev is the resistance during the previous step (it fixed the capacitor current then).
inline double rc_step(double y, double u_prev, double u, double r, double c, double dt, double theta,
                      double r_prev = 0.0) {
    constexpr double gmin = 1e-9;
    const double f0 = ((u_prev - y) / (r_prev > 0.0 ? r_prev : r) - gmin * y) / c;
    const double a = dt / (r * c), b = dt * gmin / c;
    // (y1 − y0)/dt = theta·f(y1, u1) + (1 − theta)·f(y0, u0)
    return (y + a * theta * u + dt * (1.0 - theta) * f0) / (1.0 + theta * (a + b));
}

}  // namespace solver::engine_test

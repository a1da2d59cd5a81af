// Small blocks for the tests of the block Newton solve and the block step, built through Block::build.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "solver/rt_blocks/block.hpp"

namespace solver::testing {

inline constexpr double kRate = 48000.0;
inline constexpr double kDt = 1.0 / kRate;

inline Block built(std::uint64_t n, std::vector<Element> elements, std::vector<CapacitorEntry> caps,
                   std::vector<BlockPort> ports, double theta, bool sw_topology, bool reduce = false) {
    auto b = Block::build(n, std::move(elements), std::move(caps), std::move(ports), std::vector<double>(n, 0.0),
                          kDt, theta, sw_topology, reduce);
    if (!b) ADD_FAILURE() << b.error();
    return std::move(*b);
}

// What the engine does before a block step: the new port values become the end-of-step values.
inline void feed(Block& b, std::initializer_list<double> values) {
    std::copy(b.port_now.begin(), b.port_now.end(), b.port_before.begin());
    std::copy(values.begin(), values.end(), b.port_now.begin());
    b.interpolate_sources(1.0);
}

// Input u through r ohm into node 1, capacitor c from node 1 to ground.
inline Block rc_block(double r, double c, double theta, bool sw_topology) {
    const double g = 1.0 / r;
    return built(1, {R{1, 0, g}}, {CapacitorEntry{1, 0, c}}, {BlockPort{1, g}}, theta, sw_topology);
}

inline constexpr double kClipR = 1000.0;   // [Ω]
inline constexpr double kClipC = 100e-9;   // [F]
inline constexpr double kClipIs = 1e-14;   // [A]
inline constexpr double kClipN = 1.0;

// Input through 1 kΩ into node 1; two anti-parallel diodes and 100 nF from node 1 to ground.
inline Block clipper_block(double theta, bool reduce = false, bool ladder = false) {
    const double g = 1.0 / kClipR;
    std::vector<Element> elements{R{1, 0, g}, Diode{1, 0, kClipIs, kClipN, {}}, Diode{0, 1, kClipIs, kClipN, {}}};
    std::uint64_t n = 1;
    if (ladder) {  // a purely resistive tail that a reduced form eliminates: 1 — 10 kΩ — 2 — 10 kΩ — gnd
        elements.push_back(R{1, 2, 1e-4});
        elements.push_back(R{2, 0, 1e-4});
        n = 2;
    }
    return built(n, std::move(elements), {CapacitorEntry{1, 0, kClipC}}, {BlockPort{1, g}}, theta, false, reduce);
}

// Inverting amplifier of gain −10 around a two-stage op-amp that clips at ±10 V:
// input through 1 kΩ into node 1 (−), 10 kΩ ∥ 100 pF feedback from node 3 (out), internal node 2.
inline OpAmp2 amp_opamp(Node m, Node x, Node o) {
    OpAmp2 op;
    op.p = 0;
    op.m = m;
    op.x = x;
    op.o = o;
    op.gm = 1.0;
    op.ilim = 1e-3;
    op.vmax = 10.0;
    op.gout = 1.0;
    op.vdb = 0.01;
    op.kdb = 0.0;
    return op;
}

inline Block amp_block(bool sw_topology, std::uint64_t copies = 1) {
    std::vector<Element> elements;
    std::vector<CapacitorEntry> caps;
    std::vector<BlockPort> ports;
    for (std::uint64_t k = 0; k < copies; ++k) {
        const Node in = 3 * k + 1;
        const Node x = in + 1;
        const Node out = in + 2;
        elements.push_back(R{in, 0, 1e-3});  // input resistor, the port's conductance
        elements.push_back(R{in, out, 1e-4});
        elements.push_back(R{x, 0, 1e-4});   // open-loop gain gm / 1e-4 = 1e4
        elements.push_back(R{out, 0, 1e-3});
        elements.push_back(amp_opamp(in, x, out));
        caps.push_back({in, out, 100e-12});
        ports.push_back({in, 1e-3});
    }
    return built(3 * copies, std::move(elements), std::move(caps), std::move(ports), 0.5, sw_topology);
}

}  // namespace solver::testing

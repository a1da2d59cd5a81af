// A mixed test circuit of every element kind: a chain of op-amp stages with
// diode clippers, transistors, a gyrator, noise and companion sources.
#pragma once

#include <cmath>
#include <vector>

#include "solver/mna/mna_system.hpp"

namespace solver::testing {

// `stages` stages of five nodes each plus the input node; returns the system
// and a plausible operating point in `x`.
inline MnaSystem mixed_circuit(int stages, std::vector<double>& x) {
    MnaSystem sys;
    auto& el = sys.elements;
    const Node input = 1;
    el.push_back(R{input, 0, 1e-2});
    el.push_back(Isrc{0, input, 1e-3});
    Node prev = input;
    Node next = 2;
    for (int s = 0; s < stages; ++s) {
        const Node m = next++;
        const Node o = next++;
        const Node xi = next++;
        const Node a = next++;
        const Node b = next++;
        el.push_back(R{prev, m, 1e-4});
        el.push_back(R{m, o, 5e-5});
        if (s % 2 == 0) {
            el.push_back(OpAmp{0, m, o, 2e5, 13.0, 0.01});
        } else {
            el.push_back(OpAmp2{0, m, xi, o, 1e-3, 5e-5, 13.0, 0.02, 1e-3, 0.005, 0.5, 1e-17, 0.0, 0.0});
        }
        el.push_back(R{o, a, 1e-3});
        el.push_back(Diode{a, 0, 1e-14, 1.0, std::nullopt});
        el.push_back(Diode{0, a, 1e-14, 1.0, 5.1});
        el.push_back(DiodeRs{a, b, 4.1e-9, 1.93, 0.66});
        el.push_back(R{b, 0, 1e-3});
        el.push_back(Isrc{b, 0, 1e-6});  // a capacitor companion's history current
        el.push_back(NlCap{b, 0, 1e-7, 1e-7, 0.0, 0.0, 96000.0});
        el.push_back(Bjt{xi, b, 0, 1e-14, 1.0, 200.0, 5.0, s % 3 != 0, 1e-19, 0.0, 0.0, std::nullopt});
        el.push_back(Njfet{xi, a, b, 1e-3, -2.5, 0.02, 0.04, 1e-20, 0.0});
        el.push_back(Pmos{b, a, xi, 2e-3, -0.8, 0.02});
        el.push_back(Gyr{xi, 0, b, 0, 1e-4});
        el.push_back(Noise{o, 0, 1.6e-22, 0.0});
        el.push_back(Noise1f{a, 0, 1e-12, 0.0, 0.0, {}, 0.0});
        if (s % 2 == 0) el.push_back(R{xi, 0, 1e-3});
        prev = o;
    }
    sys.n = next - 1;
    x.assign(sys.n, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.6 * std::sin(0.7 * static_cast<double>(i) + 0.3);
    return sys;
}

}  // namespace solver::testing

// A finite-difference state-space measurement of a running block engine, and the op-amps
// whose crossover dead band a Lur'e model treats as its static nonlinearity.
//
// The states are the history currents of every capacitor companion (blocks in order,
// companions in order); the inputs are the engine's step inputs, optionally followed by
// currents injected at op-amp outputs; the outputs are chosen node voltages. Every column
// comes from two probe steps, one with a positive and one with a negative perturbation.
#pragma once

#include <cstdint>
#include <vector>

namespace solver {

// With s the present state, v the inputs and y the outputs after one engine step:
//   s_next ≈ x0 + drift + a·(s − x0) + b·v   and   y ≈ y0 + c·(s − x0) + d·v.
struct StateProbe {
    std::vector<double> a;      // n·n, row-major: a[j·n + i] = ∂ next state j / ∂ state i
    std::vector<double> b;      // n·u, row-major: b[j·u + k] = ∂ next state j / ∂ input k
    std::vector<double> c;      // m·n, row-major: c[r·n + i] = ∂ output r / ∂ state i
    std::vector<double> d;      // m·u, row-major: d[r·u + k] = ∂ output r / ∂ input k
    std::vector<double> drift;  // n: next state minus present state with every input 0.0
    std::vector<double> x0;     // n: the present state [A]
    std::vector<double> y0;     // m: the outputs after one step from x0 with every input 0.0 [V]
    std::uint64_t n = 0;        // states: every companion of the engine
    std::uint64_t u = 0;        // inputs
    std::uint64_t m = 0;        // outputs
};

// A two-stage op-amp with a crossover dead band whose output and internal nodes are both
// solved by its own block.
struct DeadbandOpAmp {
    std::uint64_t block = 0;          // index in BlockEngine::blocks
    std::uint64_t element = 0;        // position in that block's element list
    std::uint64_t out_node = 0;       // engine node of the op-amp's output
    std::uint64_t internal_node = 0;  // engine node of its internal node
    double gout = 0.0;                // output conductance [S]
    double vdb = 0.0;                 // dead-band width [V]
    double kdb = 0.0;                 // dead-band depth
};

// An op-amp named by its block and its position in that block's element list.
struct OpAmpRef {
    std::uint64_t block = 0;
    std::uint64_t element = 0;
};

// The perturbation of a state whose present value is x0: max(|x0|, 1e-6) · rel.
double state_perturbation(double x0, double rel) noexcept;

}  // namespace solver

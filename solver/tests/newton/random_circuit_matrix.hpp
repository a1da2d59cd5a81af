// Random Jacobians shaped like those of circuits: conductances, gyrators and op-amp outputs.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace solver::test {

struct RandomMatrix {
    std::size_t n = 0;
    std::vector<double> jm;  // row-major n·n
};

// Nodes get conductances to ground and between each other, all joined in one network (log-uniform 10 µS … 100 mS),
// gyrator pairs of 1 mS (entries +g and −g, the asymmetric couplings of simulated inductors; the
// inner node carries its capacitor's companion conductance of 1 µS … 10 mS to ground),
// and now and then an op-amp-like output row (gout at the output, ∓gout·gain at the inputs).
// Every node carries the solver's 1e-9 S to ground.
inline RandomMatrix random_circuit_matrix(std::mt19937_64& rng, std::size_t n) {
    RandomMatrix m;
    m.n = n;
    m.jm.assign(n * n, 0.0);
    auto at = [&](std::size_t r, std::size_t c) -> double& { return m.jm[r * n + c]; };
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<std::size_t> node(0, n - 1);
    auto conductance = [&] { return std::pow(10.0, -5.0 + 4.0 * unit(rng)); };
    for (std::size_t i = 0; i < n; ++i) {
        at(i, i) += 1e-9;
        if (unit(rng) < 0.3) at(i, i) += conductance();
    }
    // A random tree joins every node to the circuit, then further random branches.
    const std::size_t edges = (n - 1) + n / 2;
    for (std::size_t e = 0; e < edges && n > 1; ++e) {
        const std::size_t a = e + 1 < n ? e + 1 : node(rng);
        const std::size_t b = e + 1 < n ? std::uniform_int_distribution<std::size_t>(0, e)(rng) : node(rng);
        if (a == b) continue;
        const double g = conductance();
        at(a, a) += g;
        at(b, b) += g;
        at(a, b) -= g;
        at(b, a) -= g;
    }
    const std::size_t gyrators = n / 6;
    for (std::size_t e = 0; e < gyrators && n > 1; ++e) {
        const std::size_t a = node(rng), c = node(rng);
        if (a == c) continue;
        at(a, c) += 1e-3;
        at(c, a) -= 1e-3;
        at(c, c) += std::pow(10.0, -6.0 + 4.0 * unit(rng));
    }
    const std::size_t opamps = n / 15;
    for (std::size_t e = 0; e < opamps && n > 2; ++e) {
        const std::size_t o = node(rng), p = node(rng), mm = node(rng);
        if (o == p || o == mm || p == mm) continue;
        const double gout = 0.01, gain = 10.0;
        at(o, o) += gout;
        at(o, p) -= gout * gain;
        at(o, mm) += gout * gain;
    }
    return m;
}

}  // namespace solver::test

// The Jacobian whose plan the generated kernel of the kernel test is emitted for.
#pragma once

#include <cstddef>
#include <vector>

namespace solver::test {

inline constexpr std::size_t kKernelFixtureN = 10;

// A ring of ten nodes with conductances to ground, two chords and a gyrator pair: the ring and the
// chords create fill, the gyrator asymmetric entries. `scale` changes every value, not the pattern.
inline std::vector<double> kernel_fixture_matrix(double scale = 1.0) {
    const std::size_t n = kKernelFixtureN;
    std::vector<double> jm(n * n, 0.0);
    auto conductance = [&](std::size_t a, std::size_t b, double g) {
        jm[a * n + a] += g;
        jm[b * n + b] += g;
        jm[a * n + b] -= g;
        jm[b * n + a] -= g;
    };
    for (std::size_t k = 0; k < n; ++k) {
        conductance(k, (k + 1) % n, 1e-3 * (1.0 + 0.1 * static_cast<double>(k)) * scale);
        jm[k * n + k] += 1e-4 * scale;
    }
    conductance(0, 5, 2e-3 * scale);
    conductance(2, 7, 5e-4 * scale);
    jm[3 * n + 8] += 1e-3 * scale;
    jm[8 * n + 3] -= 1e-3 * scale;
    return jm;
}

}  // namespace solver::test

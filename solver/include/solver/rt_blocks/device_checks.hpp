// Per-device tests of the block step and the block Newton: may a solution be kept, may a Jacobian be reused,
// how far may a fast step go before an op-amp changes the piece of its law.
//
// All voltages are local block solutions: node 0 reads 0.0 V, node k ≥ 1 reads x[k − 1].
#pragma once

#include <cstdint>
#include <span>

#include "solver/element.hpp"

namespace solver {

// Whether the predictor's result x may stand for this device: its controlling voltages moved
// little enough from the predicted point x_pred (`predict_tol` [V] is the diode bound).
bool predictor_accepts(const Element& element, std::span<const double> x, std::span<const double> x_pred,
                       double predict_tol) noexcept;

// Whether a Jacobian factored at x_ref still serves at x for this element (`reuse_tol` [V]).
bool reuse_accepts(const Element& element, std::span<const double> x, std::span<const double> x_ref,
                   double reuse_tol) noexcept;

// Fraction t ∈ (0, 1] of the Newton step dx (natural order) that takes x just past the nearest
// boundary between the law pieces of the two-stage op-amps at `opamps` (positions in `elements`;
// other kinds are passed over): t = min(T·1.0000001 + 1e-7, 1) for the nearest crossing T > 1e-12,
// 1.0 when nothing is crossed.
double region_fraction(std::span<const Element> elements, std::span<const std::uint64_t> opamps,
                       std::span<const double> x, std::span<const double> dx) noexcept;

}  // namespace solver

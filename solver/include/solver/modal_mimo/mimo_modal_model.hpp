// The eigen-decomposed form of a many-input, many-output linear model.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "solver/modal_mimo/mimo_linear_model.hpp"

namespace solver {

// Two values that belong to a complex pair on eigenvector columns l (re) and l+1 (im).
struct PairValue {
    double re = 0.0;
    double im = 0.0;
};

// Use:  1. from_linear (decomposes; allocates)
//       2. per sample: add_output, then advance with the same input vector (no allocation)
//       3. on a hand-over: to_physical_state / load_physical_state.
// Modes are kept in eigenvalue order; a real mode holds one modal coordinate, a complex
// pair two (the coordinates of the real and the imaginary eigenvector column).
struct MimoModalModel {
    std::vector<double> real_lambda;     // eigenvalue of each real mode
    std::vector<double> real_b;          // m per real mode: its row of V⁻¹·b
    std::vector<double> real_c;          // p per real mode: its column of c·V
    std::vector<double> real_w;          // its entry of V⁻¹·w
    std::vector<double> real_state;      // its modal coordinate
    std::vector<PairValue> pair_lambda;  // eigenvalue re + i·im of each pair (the member at l)
    std::vector<double> pair_b;          // 2m per pair: rows l and l+1 of V⁻¹·b, row l first
    std::vector<double> pair_c;          // 2p per pair: columns l and l+1 of c·V, column l first
    std::vector<PairValue> pair_w;       // entries l and l+1 of V⁻¹·w
    std::vector<PairValue> pair_state;   // the pair's two modal coordinates
    std::vector<std::size_t> real_index;  // eigenvalue position of each real mode
    std::vector<std::size_t> pair_index;  // first eigenvalue position of each pair
    std::vector<double> d;     // p·m, copy of the linear model's d
    std::vector<double> y0;    // p
    std::vector<double> x_op;  // n
    std::vector<double> v;     // n·n eigenvectors (row-major)
    std::vector<double> v_inv; // n·n, V⁻¹
    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t p = 0;

    // Errors: "eig: QR nekonvergovalo", "eig: vlastné vektory sú singulárne",
    // "modálny model nie je stabilný (|λ| ≥ 1)".
    static std::expected<MimoModalModel, std::string> from_linear(const MimoLinearModel& lin);

    // x := x_op + V·s with s the modal coordinates at their positions; x and work hold n values.
    void to_physical_state(std::span<double> x, std::span<double> work) const noexcept;

    // Modal coordinates := V⁻¹·(x − x_op); x and work hold n values.
    void load_physical_state(std::span<const double> x, std::span<double> work) noexcept;

    // Every modal coordinate := 0 (the physical state becomes x_op).
    void clear_state() noexcept;

    // y[j] += the contribution of the present modal coordinates to output j (p values).
    void add_modal_output(std::span<double> y) const noexcept;

    // One sample's update of the modal coordinates with the input vector u (m values).
    void advance(std::span<const double> u) noexcept;
};

}  // namespace solver

// The eigen-decomposed form of a linear model: independent real modes and complex pairs.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "solver/linear_model.hpp"
#include "solver/modal/modal_run_form.hpp"
#include "solver/modal/modes.hpp"

namespace solver {

// Largest output difference against the linear model and largest reference output.
struct ModalCheck {
    double max_difference = 0.0;
    double max_reference = 0.0;
};

// Use:  1. from_linear on a worker thread (decomposes and prunes negligible modes)
//       2. verify against the linear model before accepting it
//       3. run per sample with run_modal_sample (allocates nothing)
//       4. on a swap: old.to_physical_state(x, scratch); new.load_physical_state(x).
// The model maps an input deviation to an output deviation: the linear model's
// constant terms x0 and y0 are not part of it.
struct ModalModel {
    std::vector<RealMode> real_modes;          // kept, in eigenvalue order
    std::vector<ComplexMode> complex_modes;    // kept, in eigenvalue order
    std::vector<double> real_states;           // one per kept real mode
    std::vector<ComplexState> complex_states;  // one per kept pair
    std::vector<ModeEntry> modes;              // every mode, ascending position
    std::vector<double> coords;                // modal coordinates as last loaded (n)
    std::vector<double> V;                     // eigenvectors, n·n row-major
    std::vector<double> V_inv;                 // their inverse, n·n row-major
    std::uint64_t n = 0;
    double D = 0.0;
    std::uint64_t samples_since_load = 0;
    std::uint64_t register_count = 0;  // kept real modes + 2 × kept pairs
    double pruned_fraction = 0.0;      // weight of the pruned modes / total weight
    ModalRunForm run_form;             // the kept modes' coefficients as the runner reads them;
                                       // rebuilt by whoever changes the kept lists

    // Decomposes lin.A and leaves out the modes whose weight is below
    // prune × the total weight (prune ≤ 0 keeps every mode).
    static std::expected<ModalModel, std::string> from_linear(const LinearModel& lin, double prune);

    // Impulse response over `steps` samples from zero state against the linear model.
    ModalCheck verify(const LinearModel& lin, std::uint64_t steps) const;

    // Zeroes the running states and coordinates and restarts the sample count.
    void clear_state() noexcept;

    // The physical state: kept modes from their running states, pruned ones from the
    // last loaded coordinates decayed freely since. x needs ≥ n elements, scratch exactly n.
    void to_physical_state(std::span<double> x, std::span<double> scratch) const noexcept;

    // Sets the coordinates and running states from the physical state x (≥ n elements).
    void load_physical_state(std::span<const double> x) noexcept;
};

}  // namespace solver

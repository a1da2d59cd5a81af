// The kept modes' coefficients laid out for the per-sample recursion, two lanes at a time.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "solver/modal/modes.hpp"

namespace solver {

// Use:  1. from_modes where the kept lists are final (on the worker: the model build, or
//          after kept modes were removed); the lists stay the source of truth.
//       2. run_modal_sample reads it when its counts match the kept lists and falls back to
//          the records otherwise, so a stale form costs speed, never a wrong sample.
//
// One buffer (one allocation when a model is copied), every block 16-byte aligned:
//   real blocks, one per two real modes (the last one half empty for an odd count):
//       lambda₀ lambda₁ b₀ b₁ c₀ c₁
//   then pair blocks, one per complex pair:
//       lambda_re lambda_re lambda_im −lambda_im b_re b_im c_re c_im
// Negating lambda_im here keeps the turn of a pair one multiply-add per lane:
// (−lambda_im)·s_re is exactly −(lambda_im·s_re) under round-to-nearest.
struct ModalRunForm {
    static constexpr std::size_t kRealBlock = 6;  // doubles per two real modes
    static constexpr std::size_t kPairBlock = 8;  // doubles per pair

    std::vector<double> terms;
    std::size_t real_count = 0;
    std::size_t pair_count = 0;

    static ModalRunForm from_modes(std::span<const RealMode> real, std::span<const ComplexMode> pairs);

    const double* real_blocks() const noexcept { return terms.data(); }
    const double* pair_blocks() const noexcept { return terms.data() + (real_count + 1) / 2 * kRealBlock; }
};

}  // namespace solver

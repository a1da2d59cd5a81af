// Modes on the unit circle that the input cannot reach.
//
// The network's capacitor loops give modes at λ = −1 (undamped, at Nyquist) that the
// input does not excite: their gain |b|·|c| is a rounding residue. The pruning weight
// divides it by 1 − |λ|, floored at 1e-15, so such a residue can come out above the
// pruning threshold and the mode is kept; as its |λ| lands on either side of 1 by
// rounding, the model is then stable or not by chance.
#pragma once

#include <cstddef>

#include "solver/linear_model.hpp"
#include "solver/modal/modal_model.hpp"

namespace vrk_h47 {

// A mode counts as on the unit circle when | |λ| − 1 | is at most this.
inline constexpr double kEdgeModeMargin = 1e-12;
// ...and as unexcited when its gain |b|·|c| is at most this share of the model's
// gain without such modes (|D| plus the weights of the modes off the circle).
inline constexpr double kEdgeModeGain = 1e-12;

// Moves every kept mode that is on the unit circle and unexcited to the pruned modes
// (they keep their coordinates in the state transfer) and returns how many it moved.
// The model's output changes by at most the moved modes' gains per sample.
std::size_t prune_unexcited_edge_modes(solver::ModalModel& model, const solver::LinearModel& lin);

}  // namespace vrk_h47

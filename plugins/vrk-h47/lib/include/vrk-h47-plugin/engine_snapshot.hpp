// The engine's view of the parameter set: a plain snapshot of the current values, and the
// framework's level smoothers seen as the engine's per-sample level source.
#pragma once

#include <array>
#include <cstdint>

#include "vrk-h47-plugin/plugin_params.hpp"
#include "vrk_h47/engine_params.hpp"

namespace vrk_h47 {

// The current values (any thread; every value is one atomic read).
EngineParams engine_snapshot(const EqParams& params) noexcept;

// The two level parameters' smoothers for one piece of a block (audio thread). The framework
// retargets them before the piece and advances them after it; next() walks through the
// piece's values without moving the smoothers themselves.
class PieceLevels final : public LevelSmoothers {
 public:
  explicit PieceLevels(EqParams& params) noexcept;
  float next(Side side) noexcept override;
  float current(Side side) const noexcept override;

 private:
  std::array<pfw::Param*, 2> level_;
  std::array<std::uint32_t, 2> pos_{0, 0};
};

}  // namespace vrk_h47

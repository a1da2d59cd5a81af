/*
 * Copies every parameter's current value into an EngineParams, side by side, and lets the engine
 * read the level smoothers per sample through PieceLevels, which keeps its own read position per
 * side and never advances the smoothers.
 */
#include "vrk-h47-plugin/engine_snapshot.hpp"

#include <cstddef>

namespace vrk_h47 {
namespace {

SideSnapshot side_snapshot(const SideParams& side) noexcept {
  SideSnapshot s;
  for (std::size_t b = 0; b < kBands; ++b) s.bands[b] = side.bands[b].float_value();
  s.level = side.level.float_value();
  s.eq_on = side.eq_on.bool_value();
  return s;
}

}  // namespace

EngineParams engine_snapshot(const EqParams& params) noexcept {
  EngineParams p;
  p.left = side_snapshot(params.left);
  p.right = side_snapshot(params.right);
  p.power = params.power.bool_value();
  p.mode = params.stereo_mode();
  p.os = params.os.int_value();
  p.xfmr = params.xfmr.bool_value();
  p.xsat = static_cast<std::int32_t>(params.saturation());
  return p;
}

PieceLevels::PieceLevels(EqParams& params) noexcept : level_{&params.left.level, &params.right.level} {}

float PieceLevels::next(Side side) noexcept {
  const auto s = static_cast<std::size_t>(side);
  // Reads this side's smoother at the piece's current position, then moves that position on by
  // one.
  return static_cast<float>(level_[s]->smoother().value_at(pos_[s]++));
}

float PieceLevels::current(Side side) const noexcept {
  const auto s = static_cast<std::size_t>(side);
  const auto& smoother = level_[s]->smoother();
  // Before any next() call this is the smoother's current value; after one, it is the value next()
  // last returned.
  return static_cast<float>(pos_[s] == 0 ? smoother.current() : smoother.value_at(pos_[s] - 1));
}

}  // namespace vrk_h47

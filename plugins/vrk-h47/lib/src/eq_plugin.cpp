// The plug-in object; audio passes through until the engine is in.
#include "vrk-h47-plugin/eq_plugin.hpp"

#include <cmath>

namespace vrk_h47 {

EqPlugin::EqPlugin() = default;

std::span<const pfw::AudioPortLayout> EqPlugin::audio_layouts() {
  static constexpr pfw::AudioPortLayout layouts[] = {{2, 2}, {1, 1}};
  return layouts;
}

std::function<void(EqPlugin::Task&&)> EqPlugin::background_executor() {
  return [params = params_](Task&&) { (void)params; };
}

bool EqPlugin::initialize(const pfw::AudioPortLayout&, const pfw::BufferConfig& config,
                          pfw::InitContext& context) {
  const float rate = config.sample_rate;
  if (!std::isfinite(rate) || !(rate > 0.0f)) return false;
  host_rate_ = static_cast<double>(rate);
  offline_ = config.mode == pfw::ProcessMode::Offline;
  context.set_latency(0);
  return true;
}

void EqPlugin::reset() {}

pfw::ProcessStatus EqPlugin::process(pfw::AudioBuffer&, pfw::ProcessContext<Task>& context) {
  context.set_latency(0);
  return pfw::ProcessStatus::Normal;
}

}  // namespace vrk_h47

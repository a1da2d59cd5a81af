// Building the two-channel model.
#include <limits>

#include "vrk_h47/model_rate.hpp"
#include "vrk_h47/stereo_model.hpp"

namespace vrk_h47 {
namespace {

std::uint64_t level_interval_for(double host_rate) noexcept {
    // Host samples between level-pot refreshes: 32 at 48 kHz and 64 at 96 kHz, both about 0.67 ms.
    return host_rate >= 150000.0 ? 128 : host_rate >= 75000.0 ? 64 : 32;
}

}  // namespace

std::expected<StereoModel, std::string> StereoModel::build(double host_rate, std::uint8_t factor,
                                                           const EngineParams& params) {
    // Outside Stereo mode, channel_side gives the left snapshot for both channels.
    const SideSnapshot& left_side = channel_side(params, 0);
    auto left = ChannelModel::build(host_rate, factor, ModelSettings::from_side(left_side), left_side.level);
    // The first failure returns its error; the right channel is not built when the left fails.
    if (!left) return std::unexpected(left.error());
    const SideSnapshot& right_side = channel_side(params, 1);
    auto right = ChannelModel::build(host_rate, factor, ModelSettings::from_side(right_side), right_side.level);
    if (!right) return std::unexpected(right.error());
    return StereoModel{
        .channels = {std::move(*left), std::move(*right)},
        .host_rate = host_rate,
        .level_counter = 0,
        .level_interval = level_interval_for(host_rate),
        .link_ramp = std::numeric_limits<double>::quiet_NaN(),
        .link_step = 1.0 / (0.05 * host_rate),
        .power_ramp = std::numeric_limits<float>::quiet_NaN(),
        .power_step = static_cast<float>(1.0 / (0.01 * host_rate)),
        .factor = factor,
    };
}

// Only the left channel's latency is reported.
std::uint32_t StereoModel::latency() const noexcept { return channels[0].latency(); }

}  // namespace vrk_h47

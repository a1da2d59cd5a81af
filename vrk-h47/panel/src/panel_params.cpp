// The parameters the front panel reads.
#include "vrk-h47/panel/panel_params.hpp"

#include <charconv>

namespace vrk::panel {

// Every character after "band_" must be consumed as a digit, and the number must lie in 1..29. So
// "band_3" gives bands[2], while "band_0", "band_30", "band_3x" and "band_" all fall back to the
// level. The chosen view pointer is dereferenced, so the side's views must be filled in.
const pfw::ParamView& row_param(const SideViews& side, std::string_view row_id) {
    constexpr std::string_view prefix = "band_";
    if (row_id.starts_with(prefix)) {
        const std::string_view digits = row_id.substr(prefix.size());
        unsigned n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc{} && end == digits.data() + digits.size() && n >= 1 && n <= BAND_COUNT)
            return *side.bands[n - 1];
    }
    return *side.level;
}

// The id is not checked: Left with "band_3" gives "l_band_3", and Right with "level" gives
// "r_level".
std::string full_param_id(Side side, std::string_view local_id) {
    std::string id = side == Side::Left ? "l_" : "r_";
    id += local_id;
    return id;
}

}  // namespace vrk::panel

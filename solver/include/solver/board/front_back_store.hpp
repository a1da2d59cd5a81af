// Accessors of the front/back board's hidden names.
#pragma once

#include <string_view>

namespace solver::board {

std::string_view fb_stage_pot_1();     // 47 kΩ stage pot (rectifier side)
std::string_view fb_stage_pot_2();     // 10 kΩ stage pot (detector side)
std::string_view fb_stage_offset_1();  // offset draw of the rectifier's op-amp
std::string_view fb_stage_offset_2();  // offset draw of the detector's op-amp

}  // namespace solver::board

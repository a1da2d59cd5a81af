// Small circuits for the whole-circuit engine tests (shared with the block-engine tests).
#pragma once

#include <string_view>

#include "../rt_blocks/engine_fixtures.hpp"
#include "solver/rt/rt_model.hpp"

namespace solver::rt_test {

using engine_test::kDt;
using engine_test::kInputOhms;
using engine_test::params_for;

inline double at(const RtModel& m, std::string_view net) { return m.node_voltage(net); }

}  // namespace solver::rt_test

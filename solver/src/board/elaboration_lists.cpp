// Board data: elaboration's name lists and the default tolerance table, from the hidden store.
#include "solver/board/elaboration_lists.hpp"

#include "board_store_raw.hpp"  // generated at build time from tools/board-data
#include "solver/board/m3.hpp"
#include "solver/board/skryte.hpp"

namespace solver::board {
namespace {

constinit HiddenText kGainCappedText{raw::ELAB_GAIN_CAPPED};
constinit HiddenText kIdealDiodesText{raw::ELAB_IDEAL_DIODES};
constinit HiddenList kGainCapped{kGainCappedText};
constinit HiddenList kIdealDiodes{kIdealDiodesText};

}  // namespace

std::span<const std::string_view> capped_gain_opamps() { return kGainCapped.names(); }
std::span<const std::string_view> ideal_law_diodes() { return kIdealDiodes.names(); }
std::span<const ToleranceRow> m3_tolerances() { return m3_tolerance_table(); }

}  // namespace solver::board

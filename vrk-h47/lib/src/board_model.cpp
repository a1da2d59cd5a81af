// The board's circuit and variant records as the engine builds them.
#include "vrk_h47/board_model.hpp"

#include <cstdlib>

#include "solver/board/board_store.hpp"
#include "solver/board/m11.hpp"
#include "solver/netlist.hpp"

namespace vrk_h47 {

// Parses the board netlist text and numbers its nodes. A parse failure is passed on as its error
// text, unchanged.
std::expected<solver::Circuit, std::string> load_board_netlist() {
    auto parsed = solver::parse_netlist(solver::board::board_netlist_text());
    if (!parsed) return std::unexpected(parsed.error());
    return solver::number_nodes(std::move(*parsed));
}

// Builds the parameters of the given board variant, with capacitors prewarped for the rate. The
// callers use 0 and 2 for the channel stages and 1 for the modal core. When the environment
// variable VRK_SLEDOVACE_PLNE is set, to any value, the followers list is emptied.
solver::ModelParams build_board_model(std::uint8_t variant, double rate) {
    solver::ModelParams p = solver::board::build_m11_variant(static_cast<solver::board::EqBoardVariant>(variant));
    solver::board::prewarp_capacitors(p, rate);
    if (std::getenv("VRK_SLEDOVACE_PLNE") != nullptr) p.followers.clear();
    return p;
}

}  // namespace vrk_h47

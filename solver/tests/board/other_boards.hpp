// Test tooling: the netlists of the boards that only the tests read, from the store.
#pragma once

#include <cstdlib>
#include <span>

#include "board_store_raw.hpp"
#include "solver/board/skryte.hpp"
#include "solver/circuit.hpp"

namespace solver::board::test_tools {

// The numbered circuit of a stored netlist; stops the test program when it does not parse.
inline Circuit stored_circuit(std::span<const std::uint8_t> run) {
    auto parsed = parse_netlist(descramble_netlist(run));
    if (!parsed) std::abort();
    return number_nodes(std::move(*parsed));
}

inline const Circuit& switch_board_circuit() {
    static const Circuit circuit = stored_circuit(raw::SWITCH_NETLIST);
    return circuit;
}

}  // namespace solver::board::test_tools

namespace solver::board::test_tools {

inline const Circuit& jfet_board_circuit() {
    static const Circuit circuit = stored_circuit(raw::W85_NETLIST);
    return circuit;
}

}  // namespace solver::board::test_tools

namespace solver::board::test_tools {

inline const Circuit& inductor_board_circuit() {
    static const Circuit circuit = stored_circuit(raw::INDUCTOR_NETLIST);
    return circuit;
}

}  // namespace solver::board::test_tools

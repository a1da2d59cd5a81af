// The fast board of the tests, from the hidden store: netlist, board record, blocks and parameter record.
//
// Blocks 1–4 (input receiver, driver, output buffer, output amplifier) carry the ten
// prewarped capacitors; blocks 5–7 (slow) hold the clipping stage. Blocks 1–4 read stage
// nodes only through op-amp inputs or loads targeting them, so none of their elements
// drives a stage node.
#pragma once

#include <cstdlib>
#include <span>
#include <string>

#include "board_store_raw.hpp"  // generated at build time from tools/board-data
#include "solver/board/assembly_ab.hpp"
#include "solver/board/fast_store.hpp"
#include "solver/board/skryte.hpp"
#include "solver/circuit.hpp"
#include "solver/model_params.hpp"
#include "solver/netlist.hpp"
#include "solver/rt_fast/fast_board.hpp"

namespace solver::rt_fast::test {

// The stored netlist text of the fast board.
inline const std::string& fast_netlist_text() {
    static const std::string text = board::descramble_netlist(board::raw::FAST_NETLIST);
    return text;
}

// The parsed netlist; stops the test program when it does not parse.
inline Netlist fast_netlist() {
    auto parsed = parse_netlist(fast_netlist_text());
    if (!parsed) std::abort();
    return std::move(*parsed);
}

inline const Circuit& fast_circuit() {
    static const Circuit circuit = number_nodes(fast_netlist());
    return circuit;
}

inline std::span<const BlockDesc> fast_blocks() { return board::fast_board_blocks(); }

// The store's record; tests that need a changed board copy it.
inline const FastBoard& fast_board() { return board::fast_board(); }

// The ±12 V record of the other boards (two-stage op-amps, series-resistance diodes of 0.66 Ω)
// on this board's own input and supply nets.
inline ModelParams fast_params() {
    ModelParams p = board::build_params_12v();
    p.input1_net = "IN_P";
    p.input2_net = "IN_M";
    p.supplies = {{"V+", 12.0}, {"V-", -12.0}};
    return p;
}

}  // namespace solver::rt_fast::test

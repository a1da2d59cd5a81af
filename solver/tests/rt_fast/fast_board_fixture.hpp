// The fast board of the tests: netlist file, role names, seven blocks and its parameter record.
//
// Blocks 1–4 (input receiver, driver, output buffer, output amplifier) carry the ten
// prewarped capacitors; blocks 5–7 (slow) hold the clipping stage. Blocks 1–4 read stage
// nodes only through op-amp inputs or loads targeting them, so none of their elements
// drives a stage node.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/model_params.hpp"
#include "solver/rt_fast/fast_board.hpp"

namespace solver::rt_fast::test {

inline std::string fast_board_path() { return std::string(KUV_RT_FAST_DATA_DIR) + "/fast_board.net"; }

inline const Circuit& fast_circuit() {
    static const Circuit circuit = [] {
        auto c = circuit_from_file(fast_board_path());
        return c ? std::move(*c) : Circuit{};
    }();
    return circuit;
}

inline const std::vector<BlockDesc>& fast_blocks() {
    static const std::vector<BlockDesc> blocks = [] {
        std::vector<BlockDesc> b(7);
        b[0].name = "vstup";
        b[0].nets = {"IN_P", "IN_M", "RX_P", "RX_M", "RX_OUT", "U3_x1"};
        b[1].name = "budic";
        b[1].nets = {"F0", "F1", "FB1", "N_IN", "ZA", "U3_x7"};
        b[2].name = "vystup";
        b[2].nets = {"OB_IN", "OB_BUF", "U4_x1"};
        b[2].loads = {BlockLoad{"OB_IN", 47000.0, "ST_OUT"}, BlockLoad{"OB_BUF", 15400.0, ""}};
        b[3].name = "koncovy";
        b[3].nets = {"O0", "O1", "O_FB", "OUT", "OZ", "U4_x7"};
        b[4].name = "vstupny_zosilnovac";
        b[4].nets = {"ST_XP", "ST_XN", "ST_INV", "ST_NINV", "ST_NB", "ST_RECT", "U1_x1",
                     "ST_CFA", "ST_CFB", "ST_CRA", "ST_CRB", "ST_CLIP"};
        b[5].name = "sumator";
        b[5].nets = {"ST_SHIFT", "U1_x7", "ST_SUMN", "ST_SUM", "U2_x1", "ST_BIAS", "ST_BA", "ST_BB1", "ST_BB2"};
        b[5].loads = {BlockLoad{"ST_SUM", 10000.0, ""}};
        b[6].name = "polvlna";
        b[6].nets = {"ST_HALF", "ST_OUT"};
        for (std::size_t i = 4; i < 7; ++i) b[i].slow = true;
        return b;
    }();
    return blocks;
}

inline const FastBoard& fast_board() {
    static const FastBoard board = [] {
        FastBoard f;
        f.roles = {{
            {"N_IN", "ST_XN"},      // r_in_neg
            {"N_IN", "ST_XP"},      // r_in_pos
            {"ST_INV", "0"},         // r_ground
            {"ST_INV", "ST_RECT"},  // r_feedback
            {"ST_NINV", "ST_NB"},   // r_neg_a
            {"ST_NB", "0"},          // r_neg_b
            {"ST_NINV", "ST_XN"},   // d_neg
            {"ST_XP", "ST_INV"},    // d_pos
            {"ST_CLIP", "ST_CFA"},  // r_clip_fwd_a
            {"ST_CFB", "ST_RECT"},  // r_clip_fwd_b
            {"ST_RECT", "ST_CRA"},  // r_clip_rev_a
            {"ST_CRB", "ST_CLIP"},  // r_clip_rev_b
            {"ST_CFA", "ST_CFB"},   // d_clip_fwd
            {"ST_CRA", "ST_CRB"},   // d_clip_rev
            {"ST_CLIP", "0"},        // c_clip
            {"ST_CLIP", "0"},        // r_clip_ground
            {"ST_RECT", ""},         // v_off_in
            {"ST_SHIFT", ""},        // v_off_shift
            {"ST_SUM", ""},          // v_off_sum
            {"ST_SHIFT", "ST_SUMN"},  // r_sum_in
            {"ST_SUMN", "ST_BIAS"},   // r_sum_bias
            {"ST_SUMN", "ST_SUM"},    // r_sum_feedback
            {"ST_BIAS", "ST_BB1"},    // r_bias_b1
            {"ST_BB1", "ST_BB2"},     // r_bias_b2
            {"ST_BB2", "V-"},         // r_bias_b3
            {"ST_BIAS", "ST_BA"},     // r_bias_a1
            {"ST_BA", "V+"},          // r_bias_a2
            {"V-", ""},                // v_supply_b
            {"V+", ""},                // v_supply_a
            {"ST_HALF", "0"},          // r_half
            {"ST_HALF", "ST_SUM"},    // d_half
            {"ST_HALF", "ST_OUT"},    // r_couple
            {"ST_HALF", "ST_OUT"},    // c_couple
            {"ST_INV", "ST_RECT"},    // c_feedback
            {"ST_SUM", ""},            // v_swing
        }};
        f.nodes = {"N_IN", "ST_CLIP", "ST_SHIFT", "ST_SUM", "ST_HALF", "ST_OUT", "ST_RECT"};
        f.stage_parts =
            "R20 R21 R22 R23 R24 R25 R26 R27 R28 R29 R30 R31 R32 R33 R34 R35 R36 R37 R38 R39 R40 "
            "D1 D2 D3 D4 D5 C20 C21 C22 U1 U2";
        f.prewarp = {{{"C3", 5.1e-9}, {"C2", 1e-8}, {"C1", 6.2e-10}, {"C5", 1e-8}, {"C4", 1.6e-10},
                      {"C7", 5.1e-9}, {"C8", 1e-8}, {"C9", 6.2e-10}, {"C10", 1e-8}, {"C6", 1.6e-10}}};
        f.blocks = fast_blocks();
        return f;
    }();
    return board;
}

// The ±12 V record of the other boards: two-stage op-amps, series-resistance diodes of 0.66 Ω.
inline ModelParams fast_params() {
    ModelParams p = ModelParams::defaults();
    p.pot_positions.clear();
    p.switch_states.clear();
    p.dc_shorted_caps.clear();
    p.input1_net = "IN_P";
    p.input2_net = "IN_M";
    p.supplies = {{"V+", 12.0}, {"V-", -12.0}};
    p.two_stage_opamps = true;
    p.sw_topology = true;
    p.opamp_gain = 200000.0;
    p.jfet_a_beta = 8.93e-4;
    p.jfet_a_vp = -2.8;
    p.jfet_a_lambda = 0.02;
    p.jfet_a_ns = 3.2;
    p.opamp_gbw = 2.5e6;
    p.opamp_slew = 1.3e7;
    p.opamp_offset = 0.005;
    p.crossover_width = 0.005;
    p.crossover_depth = 0.5;
    p.diode_rs = 0.66;
    p.seed = 0;
    return p;
}

}  // namespace solver::rt_fast::test

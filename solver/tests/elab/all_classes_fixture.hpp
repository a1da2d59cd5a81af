// One component of every part class on a small board, with the parameter record it is elaborated with.
#pragma once

#include "fixture_board.hpp"
#include "solver/board/part_names.hpp"
#include "solver/model_params.hpp"

namespace solver::testing {

// Each net name is shared across pins, so the components form one connected board. X1 carries a
// part name that is not among the board constants.
inline FixtureBoard all_classes_board() {
    using namespace solver::board;
    FixtureBoard b;
    // U4's pins 1 and 8 run to COMP_A and COMP_B, where C3 bridges them. U5's pins 12 and 9 each
    // reach a capacitor to ground through MNET12 and MNET9. Both op-amps need a capacitor there to
    // elaborate. M1 uses pin 7 as source and pairs the gate and drain pins (1, 14) and (3, 12).
    // The golden lists show the resulting Pmos elements.
    b.comp("R1", "4k7/1%", kPartResistor, {{"1", "IN"}, {"2", "N1"}})
        .comp("C1", "100n", kPartCapacitor, {{"1", "N1"}, {"2", "N2"}})
        .comp("C2", "10u", kPartCapacitorPolarised, {{"1", "N2"}, {"2", "GND"}})
        .comp("L1", "1m5", kPartInductor, {{"1", "N2"}, {"2", "N3"}})
        .comp("L2", kValueInductorRs2Small, kPartInductorRs2, {{"1", "N3"}, {"2", "N4"}})
        .comp("L3", "choke", kPartInductorRs1, {{"1", "N4"}, {"2", "GND"}})
        .comp("RV1", "10k", kPartPot, {{"1", "N1"}, {"2", "N5"}, {"3", "GND"}})
        .comp("RN1", "1k", kPartFixed1k, {{"1", "N5"}, {"2", "GND"}})
        .comp("SW1", "", kPartSwitchSpst, {{"1", "N5"}, {"2", "N6"}})
        .comp("SW2", "", kPartSwitchSpdt, {{"1", "N6"}, {"2", "N7"}, {"3", "GND"}})
        .comp("D1", kValueDiodeSeriesRs, kPartDiode, {{"1", "N7"}, {"2", "N8"}})
        .comp("DZ1", kValueZener11, kPartZener, {{"1", "VCC"}, {"2", "N8"}})
        .comp("LED1", kValueLedTypeA, kPartLed, {{"1", "GND"}, {"2", "N8"}})
        .comp("Q1", "", kPartBjtRow1, {{"1", "VCC"}, {"2", "N8"}, {"3", "N9"}})
        .comp("J1", "", kPartJfetA, {{"1", "VCC"}, {"2", "N9"}, {"3", "N10"}})
        .comp("J2", "", kPartJfetB, {{"1", "N10"}, {"2", "GND"}, {"3", "GND"}})
        .comp("M1", "", kPartPmosArray, {{"7", "VCC"}, {"1", "N9"}, {"14", "N10"}, {"3", "N8"}, {"12", "N7"}})
        .comp("U1", "", kPartOpAmpSingleStage, {{"3", "N9"}, {"2", "OUT1"}, {"6", "OUT1"}})
        .comp("U2", "", kPartOpAmpDual, {{"3", "N10"}, {"2", "OUT2"}, {"1", "OUT2"}, {"4", "VEE"}, {"8", "VCC"}})
        .comp("U3", "", kPartOpAmpT1, {{"3", "OUT2"}, {"2", "OUT3"}, {"6", "OUT3"}})
        .comp("U4", "", kPartOpAmpT5, {{"3", "OUT3"}, {"2", "OUT4"}, {"6", "OUT4"}, {"1", "COMP_A"}, {"8", "COMP_B"}})
        .comp("C3", "30p", kPartCapacitor, {{"1", "COMP_B"}, {"2", "COMP_A"}})
        .comp("U5", "", kPartOpAmpModule,
              {{"5", "OUT4"}, {"4", "OUT5"}, {"10", "OUT5"}, {"3", "MNET3"}, {"12", "MNET12"}, {"9", "MNET9"}})
        .comp("R2", "22k", kPartResistor, {{"1", "MNET3"}, {"2", "OUT5"}})
        .comp("C4", "100p", kPartCapacitor, {{"1", "MNET12"}, {"2", "GND"}})
        .comp("C5", "47p", kPartCapacitor, {{"1", "MNET9"}, {"2", "GND"}})
        .comp("X1", "1k", "NotAPart", {{"1", "IN"}, {"2", "GND"}});
    // The board is returned unnumbered; callers build the circuit from it.
    return b;
}

// The board's own settings plus a few entries that exercise the sources.
inline ModelParams all_classes_params() {
    // The record starts from `ModelParams` defaults, and only the fields below are changed.
    ModelParams p;
    p.opamp_gain = 200000.0;
    p.opamp_slew = 1.3e7;
    p.crossover_depth = 0.0;
    p.diode_rs = 0.66;
    // With this set, the generic dual U2 is elaborated as a two-stage OpAmp2 with an inner node,
    // not as a single-stage OpAmp.
    p.two_stage_opamps = true;
    p.seed = 0;
    p.input1_net = "IN";
    p.input2_net = "IN2";  // not a net of this board
    // Each resolved supply becomes a 0.1 Ω Norton pair in the golden lists: conductance 10 and
    // current V·10, so 150 A for VCC and −150 A for VEE.
    p.supplies = {{"VCC", 15.0}, {"VEE", -15.0}};
    // N6 and the inner node L2_e resolve, while MISSING is skipped. The single 50 Ω resistance
    // applies to the first entry (conductance 0.02 at node 13), and L2_e falls back to 100 Ω
    // (0.01).
    p.extra_inputs = {"N6", "L2_e", "MISSING"};
    p.extra_input_resistances = {50.0};
    // Only the DC form is affected: C1 becomes a 1 mΩ resistor (conductance 1000) between N1 and
    // N2. In the transient form it stays a capacitor.
    p.dc_shorted_caps = {"C1"};
    // The 10k track splits 2.5k / 7.5k, giving the golden conductances 0.0004 and 1.333…e-4.
    p.pot_positions = {{"RV1", 0.25}};
    // SW1 closed adds a 0.1 Ω resistor from N5 to N6. SW2, left at its default, joins pins 2 and
    // 3.
    p.switch_states = {{"SW1", true}};
    return p;
}

}  // namespace solver::testing

#!/usr/bin/env python3
"""The JFET board: two self-biased JFET gain stages, an op-amp gain stage and a PNP follower.

Both JFETs are of the first JFET type (beta 8.93e-4 A/V², pinch-off -2.8 V); their
2 k source resistors put them about 1 V above pinch-off, more than 0.3 V over the
stage builder's ±5 % beta and ±3 % pinch-off spread. The supply comes through a
series-resistance diode. Run to rewrite board.net and names.txt beside this file.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from board_design import LIBS, Board, netlist_text, write_names  # noqa: E402

LIBS.update({"J201": ("Transistor_FET", "N-JFET"), "BC560C": ("Transistor_BJT", "PNP small signal transistor"),
             "D": ("Device", "Diode")})

def build_board():
    b = Board()
    # Supply: +15 V through the polarity diode to V+.
    b.add("D101", "1N4004", "D", {"1": "VP", "2": "+15V"})
    b.add("C104", "100u", "C_Polarized", {"1": "VP", "2": "GND"})
    # Stage A.
    b.add("C101", "1u", "C", {"1": "IN_P", "2": "G1"})
    b.add("R101", "1M", "R", {"1": "G1", "2": "GND"})
    b.add("J101", "J201", "J201", {"1": "D1", "2": "G1", "3": "S1"})
    b.add("R102", "2k", "R", {"1": "S1", "2": "S1B"})
    b.add("RV101", "500", "R_Potentiometer_Trim", {"1": "S1B", "2": "GND", "3": "GND"})
    b.add("R103", "6k8", "R", {"1": "VP", "2": "D1"})
    # Stage B (its gate and gate resistor can be re-wired to the insert net).
    b.add("C102", "1u", "C", {"1": "D1", "2": "G2"})
    b.add("R104", "1M", "R", {"1": "G2", "2": "GND"})
    b.add("J102", "J201", "J201", {"1": "D2", "2": "G2", "3": "S2"})
    b.add("R105", "2k", "R", {"1": "S2", "2": "S2B"})
    b.add("RV102", "500", "R_Potentiometer_Trim", {"1": "S2B", "2": "GND", "3": "GND"})
    b.add("R106", "6k8", "R", {"1": "VP", "2": "D2"})
    b.add("R111", "100k", "R", {"1": "INS", "2": "GND"})
    # Level pot and the op-amp gain stage (gain 1 + RV104 / R107).
    b.add("C103", "10u", "C_Polarized", {"1": "D2", "2": "O1"})
    b.add("RV103", "10k", "R_Potentiometer", {"1": "O1", "2": "O1W", "3": "GND"})
    b.add("U101", "TL072", "TL072", {"3": "O1W", "2": "FB", "1": "OUT1", "8": "+15V", "4": "-15V"})
    b.add("RV104", "100k", "R_Potentiometer_Trim", {"1": "OUT1", "2": "FB", "3": "FB"})
    b.add("R107", "10k", "R", {"1": "FB", "2": "GND"})
    # PNP follower, output switch and load.
    b.add("Q101", "BC560C", "BC560C", {"1": "-15V", "2": "OUT1", "3": "OE"})
    b.add("R108", "4k7", "R", {"1": "VP", "2": "OE"})
    b.add("SW101", "OUT", "SW_SPST", {"1": "OE", "2": "OUT"})
    b.add("C105", "100n", "C", {"1": "OE", "2": "OUT"})
    b.add("R109", "10k", "R", {"1": "OUT", "2": "GND"})
    b.add("R110", "100", "R", {"1": "IN_N", "2": "GND"})
    # Auxiliary outputs: five dividers from the output, each loaded by 10 k.
    for k in range(5):
        b.add(f"RV{105 + k}", "10k", "R_Potentiometer", {"1": "OUT", "2": f"AUX{k + 1}", "3": "GND"})
        b.add(f"R{112 + k}", "10k", "R", {"1": f"AUX{k + 1}", "2": "GND"})
    return b

def names_entries(b):
    pots = [c[0] for c in b.comps if c[0].startswith("RV")]
    return [
        ("W85_POTS", " ".join(pots)),
        ("W85_SWITCH", "SW101"),
        ("W85_DC_SHORTED", "C105"),
        ("W85_INPUT_1", "IN_P"), ("W85_INPUT_2", "IN_N"),
        ("W85_SUPPLY_1", "+15V"), ("W85_SUPPLY_2", "-15V"),
        # The stage's nine pots in the order of their positions.
        ("W85_STAGE_POTS", "RV101 RV102 RV103 RV104 RV105 RV106 RV107 RV108 RV109"),
        # The stage record leaves the last two auxiliary outputs out.
        ("W85_LEFT_OUT", "RV108 R115 RV109 R116"),
        ("W85_SPREAD_KEY_1", "w85.jfet.beta"), ("W85_SPREAD_KEY_2", "w85.jfet.vp"),
        ("W85_SPREAD_EXCLUSIONS", "RV101 RV102 RV103 RV104"),
        ("W85_UNIT1_POTS", "RV101 RV102 RV104"), ("W85_UNIT2_POTS", "RV105 RV106 RV107"),
        ("W85_REWIRE_PIN_1", "J102.2"), ("W85_REWIRE_PIN_2", "R104.1"), ("W85_REWIRE_NET", "INS"),
    ]

if __name__ == "__main__":
    board = build_board()
    with open(os.path.join(HERE, "board.net"), "w") as f:
        f.write(netlist_text(board).replace("vrk-h47.kicad_sch", "w85.kicad_sch"))
    write_names(os.path.join(HERE, "names.txt"), "the JFET board", names_entries(board))

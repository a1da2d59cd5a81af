#!/usr/bin/env python3
"""The inductor board: a four-band LC graphic equalizer on op-amp modules.

Each band is a fader between the two sides of a summing amplifier whose wiper
drives a series resistor, a capacitor and a real inductor to ground (pin 2 of the
winding-resistor inductor at ground, so that its inner node "_e" can be driven as
a 25 ohm termination). The amplifiers are op-amp modules on a 12 V rail with their
speed capacitors; an output choke (pin-1 winding resistor) feeds the output.
Run to rewrite board.net and names.txt beside this file.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from board_design import LIBS, Board, netlist_text, rkm_text, write_names  # noqa: E402

LIBS.update({"OA_Module_10": ("Amplifier_Operational", "Op-amp module"),
             "L_Rser2": ("Device", "Inductor with winding resistance"),
             "L_Rser1": ("Device", "Inductor with winding resistance"),
             "SW_SPDT": ("Switch", "Switch, single pole double throw")})

BAND_FREQS = [100.0, 400.0, 1600.0, 6400.0]
L_HENRIES = 0.1     # the winding-resistor inductor's default value: 0.1 H, 25 ohm
R_WINDING = 25.0
R_SUM = 10000.0
R_BRANCH = R_SUM / (10 ** (12 / 20) - 1)  # series resistance at resonance: +12 dB at a fader's end

def cap_text(f):
    for mult, letter in ((1e-6, "u"), (1e-9, "n"), (1e-12, "p")):
        if f >= mult * 0.999:
            v = f / mult
            whole = int(v + 1e-9)
            frac = round((v - whole) * 100)
            if frac == 100:
                whole, frac = whole + 1, 0
            s = f"{frac:02d}".rstrip("0") if whole < 100 else ""
            return f"{whole}{letter}{s}"
    raise ValueError(f)

def sig(v, digits=3):
    e = math.floor(math.log10(v)) - digits + 1
    return round(v / 10 ** e) * 10 ** e

def module(b, ref, plus, minus, out):
    """An op-amp module: inputs on pins 5 and 4, output on 10; its speed capacitor on
    pins 12 and 9 and its section resistor on pin 3 belong to it."""
    b.add(ref, "OA10", "OA_Module_10", {"5": plus, "4": minus, "10": out, "12": f"{ref}_C", "9": f"{ref}_D",
                                        "3": f"{ref}_R"})
    b.add(f"C{ref[1:]}0", "1n", "C", {"1": f"{ref}_C", "2": f"{ref}_D"})
    b.add(f"R{ref[1:]}0", "10k", "R", {"1": f"{ref}_R", "2": "GND"})

def build_board():
    b = Board()
    b.add("RV7", "10k", "R_Potentiometer", {"1": "IN", "2": "IN_W", "3": "GND"})
    module(b, "U1", "IN_W", "B1", "B1")
    b.add("R1", rkm_text(R_SUM), "R", {"1": "B1", "2": "EQ_P"})
    b.add("R2", rkm_text(R_SUM), "R", {"1": "EQ_O", "2": "EQ_N"})
    module(b, "U2", "EQ_P", "EQ_N", "EQ_O")
    for k, f in enumerate(BAND_FREQS):
        n = k + 1
        b.add(f"RV{n}", "100k", "R_Potentiometer_Slide", {"1": "EQ_P", "2": f"W{n}", "3": "EQ_N"})
        series = R_BRANCH - R_WINDING
        if n <= 2:
            # Bands 1 and 2 trim their width with a 1k pot in the series leg.
            b.add(f"RV{n + 4}", "1k", "R_Potentiometer_Trim", {"1": f"W{n}", "2": f"T{n}", "3": f"T{n}"})
            b.add(f"R{n + 2}", rkm_text(sig(series - 1000.0)), "R", {"1": f"T{n}", "2": f"X{n}"})
        else:
            b.add(f"R{n + 2}", rkm_text(sig(series)), "R", {"1": f"W{n}", "2": f"X{n}"})
        c = sig(1.0 / ((2 * math.pi * f) ** 2 * L_HENRIES))
        b.add(f"C{n}", cap_text(c), "C_Polarized" if c >= 1e-6 else "C", {"1": f"X{n}", "2": f"Y{n}"})
        b.add(f"L{n}", "100mH", "L_Rser2", {"1": f"Y{n}", "2": "GND"})
    b.add("SW1", "EQ_ON", "SW_SPDT", {"1": "EQ_O", "2": "EQ_SEL", "3": "B1"})
    module(b, "U3", "EQ_SEL", "OB", "OB")
    b.add("RV8", "10k", "R_Potentiometer", {"1": "OB", "2": "OUT_W", "3": "GND"})
    b.add("L5", "12mH", "L_Rser1", {"1": "OUT_W", "2": "OUT"})
    b.add("R7", "100k", "R", {"1": "OUT", "2": "GND"})
    # Meter tap.
    b.add("RV9", "10k", "R_Potentiometer", {"1": "OB", "2": "MTR", "3": "GND"})
    b.add("R9", "10k", "R", {"1": "MTR", "2": "GND"})
    return b

def names_entries():
    return [
        ("IND_INPUT", "IN"),
        ("IND_POTS_1", "RV1 RV2 RV3 RV4"),
        ("IND_POTS_2", "RV5 RV6"),
        ("IND_SEVEN_POTS", "RV1 RV2 RV3 RV4 RV7 RV8 RV9"),
        ("IND_SWITCH", "SW1"),
        ("IND_TERMINATED", "L1 L2 L3 L4"),
        ("IND_LEFT_OUT", "RV9 R9"),
        ("IND_OUTPUT", "OUT"),
        # The net and the pin-1-resistor part whose terminals the fast engine reads.
        ("M_PART_NET", "OUT"), ("M_PART_REF", "L5"),
    ]

if __name__ == "__main__":
    board = build_board()
    with open(os.path.join(HERE, "board.net"), "w") as f:
        f.write(netlist_text(board).replace("vrk-h47.kicad_sch", "lc.kicad_sch"))
    write_names(os.path.join(HERE, "names.txt"), "the inductor board", names_entries())

#!/usr/bin/env python3
"""The front/back board: a feedback compressor split into a front and a back netlist.

Front: an input amplifier into a JFET shunt gain element and an output amplifier; the
side chain takes the back's level amplifier output (fed back one sample late into the
feedback net) or the input signal, through a gain stage into the control stage. The
control stage is a precision rectifier with a 2 µF coupling capacitor (47 k branches,
47 k / 22 k gain, the first stage pot of 47 k and 10 k below its positive branch), a
diode detector (39 k to +12 V, the second stage pot of 10 k to ground, 56 k with a diode
in the feedback), a 220 Ω drive and a network of four diodes, 1 µF ∥ 1 M, 5 µF ∥ 90 k,
1.8 k, 0.1 µF and 470 k from a bias op-amp. Its output (the 0.1 µF net) is buffered by
an op-amp and sets the JFET's gate through a divider to −12 V; the second half of that
op-amp buffers the feedback net for the side chain. Back: the level amplifier
with a tap of the front's signal, and the balanced driver.

Run to rewrite front.net, back.net, names.txt and back_names.txt beside this file.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from board_design import LIBS, QUAD, Board, format_names, netlist_text  # noqa: E402

LIBS.update({"J201": ("Transistor_FET", "N-JFET"), "D": ("Device", "Diode")})

def dual(b, ref, a_unit, b_unit):
    """A dual op-amp on ±12 V; a unit is a (+, -, out) net triple or None."""
    pins = {"8": "+12V", "4": "-12V"}
    for (p, m, o), nets in zip([("3", "2", "1"), ("5", "6", "7")], (a_unit, b_unit)):
        if nets:
            pins[p], pins[m], pins[o] = nets
    b.add(ref, "TL072", "TL072", pins)

# The stage's parts: what the hand-coded stage stands for.
STAGE_PARTS = []

def stage(b, ref, value, part, pins):
    STAGE_PARTS.append(ref)
    b.add(ref, value, part, pins)

def build_front():
    b = Board()
    # Input amplifier, gain 1 + RV1 / 10 k.
    b.add("R1", "100", "R", {"1": "IN_N", "2": "GND"})
    b.add("RV1", "10k", "R_Potentiometer_Trim", {"1": "SIG", "2": "G1", "3": "G1"})
    b.add("R2", "10k", "R", {"1": "G1", "2": "GND"})
    # JFET shunt gain element and the output amplifier (gain 2, optional 1 k pad).
    b.add("R3", "10k", "R", {"1": "SIG", "2": "VCA"})
    b.add("SW2", "BYPASS", "SW_SPST", {"1": "SIG", "2": "VCA"})
    b.add("J1", "J201", "J201", {"1": "VCA", "2": "GATE", "3": "GND"})
    b.add("R4", "10k", "R", {"1": "F_OUT", "2": "G2"})
    b.add("R5", "10k", "R", {"1": "G2", "2": "GND"})
    b.add("SW3", "PAD", "SW_SPST", {"1": "F_OUT", "2": "PAD"})
    b.add("R6", "1k", "R", {"1": "PAD", "2": "GND"})
    dual(b, "U1", ("IN", "G1", "SIG"), ("VCA", "G2", "F_OUT"))
    # Side chain: the buffered feedback (RV2 at 0) or the signal, gain 1 + RV3 / 10 k. The
    # buffer keeps the pot's track to the signal off the feedback net, which the back drives
    # through its termination resistance.
    b.add("RV2", "10k", "R_Potentiometer", {"1": "FBB", "2": "SCW", "3": "SIG"})
    b.add("RV3", "100k", "R_Potentiometer_Trim", {"1": "SC_A", "2": "SC_G", "3": "SC_G"})
    b.add("R7", "10k", "R", {"1": "SC_G", "2": "GND"})
    # Bias of the network's output resistor: RV6 of the way to −12 V, buffered.
    b.add("RV6", "10k", "R_Potentiometer", {"1": "GND", "2": "BW", "3": "-12V"})
    dual(b, "U2", ("SCW", "SC_G", "SC_A"), ("BW", "B_BIAS", "B_BIAS"))
    # The control stage: precision rectifier.
    stage(b, "C11", "2u", "C", {"1": "SC_A", "2": "RK"})
    stage(b, "D11", "1N4004", "D", {"2": "RN", "1": "RKN"})
    stage(b, "R11", "47k", "R", {"1": "RKN", "2": "RK"})
    stage(b, "D12", "1N4004", "D", {"2": "RK", "1": "RKP"})
    stage(b, "R12", "47k", "R", {"1": "RKP", "2": "RM"})
    stage(b, "RV4", "47k", "R_Potentiometer", {"1": "RM", "2": "RM2", "3": "RM2"})
    stage(b, "R13", "10k", "R", {"1": "RM2", "2": "GND"})
    stage(b, "R14", "47k", "R", {"1": "RN", "2": "GND"})
    stage(b, "R15", "22k", "R", {"1": "RT", "2": "RN"})
    # Detector.
    stage(b, "R16", "39k", "R", {"1": "+12V", "2": "DQ"})
    stage(b, "RV5", "10k", "R_Potentiometer", {"1": "DQ", "2": "GND", "3": "GND"})
    stage(b, "R17", "56k", "R", {"1": "DQ", "2": "DZ"})
    stage(b, "D13", "1N4004", "D", {"2": "DQ", "1": "DZ"})
    stage(b, "U3", "TL072", "TL072", {"8": "+12V", "4": "-12V", "3": "RM", "2": "RN", "1": "RT",
                                       "5": "RT", "6": "DQ", "7": "DZ"})
    # Diode network.
    stage(b, "R18", "220", "R", {"1": "DZ", "2": "DRV"})
    stage(b, "D14", "1N4004", "D", {"2": "DRV", "1": "SH"})
    stage(b, "D15", "1N4004", "D", {"2": "DRV", "1": "C1N"})
    stage(b, "D16", "1N4004", "D", {"2": "DRV", "1": "C5N"})
    stage(b, "D17", "1N4004", "D", {"2": "SH", "1": "C1N"})
    stage(b, "C12", "1u", "C", {"1": "C1N", "2": "GND"})
    stage(b, "R19", "1M", "R", {"1": "C1N", "2": "GND"})
    stage(b, "C13", "5u", "C", {"1": "C5N", "2": "GND"})
    stage(b, "R20", "90k", "R", {"1": "C5N", "2": "GND"})
    stage(b, "R21", "1k8", "R", {"1": "SH", "2": "CV"})
    stage(b, "C14", "100n", "C", {"1": "CV", "2": "GND"})
    stage(b, "R22", "470k", "R", {"1": "B_BIAS", "2": "CV"})
    # Gate drive: the buffered control through 30 k (SW1 on) against 70 k to −12 V and
    # 33 k to the bias: the JFET starts to conduct from about 2 V of control.
    b.add("SW1", "COMP", "SW_SPST", {"1": "CVB", "2": "CVS"})
    b.add("R23", "30k", "R", {"1": "CVS", "2": "GATE"})
    b.add("R24", "70k", "R", {"1": "GATE", "2": "-12V"})
    b.add("R26", "33k", "R", {"1": "B_BIAS", "2": "GATE"})
    dual(b, "U4", ("CV", "CVB", "CVB"), ("FBK", "FBB", "FBB"))
    # The feedback net and the side chain's source.
    b.add("R25", "100k", "R", {"1": "FBK", "2": "GND"})
    return b

def build_back():
    b = Board()
    b.add("R501", "100", "R", {"1": "B_IN_N", "2": "GND"})
    # Level amplifier: input trim, level pot between 10 k resistors, and the tap of the front.
    b.add("RV501", "1k", "R_Potentiometer_Trim", {"1": "B_IN", "2": "LV_0", "3": "LV_0"})
    b.add("R502", "10k", "R", {"1": "LV_0", "2": "LV_1"})
    b.add("RV505", "47k", "R_Potentiometer", {"1": "LV_1", "2": "LV_W", "3": "LV_3"})
    b.add("R503", "10k", "R", {"1": "LV_3", "2": "LV_O"})
    b.add("RV502", "10k", "R_Potentiometer", {"1": "GND", "2": "TW", "3": "TAP"})
    b.add("R504", "47k", "R", {"1": "TW", "2": "LV_W"})
    b.add("R505", "100k", "R", {"1": "TAP", "2": "GND"})
    # Balanced driver (×0.434 and its inverse) with output trims into 10 k loads.
    b.add("R506", "11k5", "R", {"1": "LV_O", "2": "DRV_A"})
    b.add("R507", "4k99", "R", {"1": "DRV_A", "2": "OUT_P"})
    b.add("R508", "10k", "R", {"1": "OUT_P", "2": "DRV_B"})
    b.add("R509", "10k", "R", {"1": "DRV_B", "2": "OUT_N"})
    b.add("RV503", "100", "R_Potentiometer_Trim", {"1": "OUT_P", "2": "JP", "3": "JP"})
    b.add("RV504", "100", "R_Potentiometer_Trim", {"1": "OUT_N", "2": "JN", "3": "JN"})
    b.add("R510", "10k", "R", {"1": "JP", "2": "GND"})
    b.add("R511", "10k", "R", {"1": "JN", "2": "GND"})
    pins = {"4": "+12V", "11": "-12V"}
    for (p, m, o), nets in zip(QUAD, [("GND", "LV_W", "LV_O"), ("GND", "DRV_A", "OUT_P"),
                                      ("GND", "DRV_B", "OUT_N")]):
        pins[p], pins[m], pins[o] = nets
    b.add("U501", "TL074", "TL074", pins)
    return b

def front_names():
    return [
        ("FB_INPUT_1", "IN"), ("FB_INPUT_2", "IN_N"),
        ("FB_SUPPLY_1", "+12V"), ("FB_SUPPLY_2", "-12V"),
        ("FB_FRONT_FEEDBACK", "FBK"),
        ("FB_FRONT_SWITCHES", "SW1 SW2 SW3"),
        ("FB_FRONT_POTS", "RV1 RV2 RV3 RV4 RV5 RV6"),
        ("FB_STAGE_POT_1", "RV4"), ("FB_STAGE_POT_2", "RV5"),
        ("FB_STAGE_OFFSET_1", "U3.vio1"), ("FB_STAGE_OFFSET_2", "U3.vio7"),
        ("FB_STAGE_PARTS", " ".join(STAGE_PARTS)),
        ("FB_STAGE_OUTPUT", "CV"),
        ("FB_FRONT_OUT", "F_OUT"), ("FB_FRONT_TAP", "SIG"),
        ("FB_STAGE_IN_1", "SC_A"), ("FB_STAGE_IN_2", "B_BIAS"), ("FB_MONITOR", "C5N"),
        ("FB_NO_PREDICT_BLOCK", NO_PREDICT_BLOCK),
    ] + block_entries("FB_F7", F7) + block_entries("FB_F9", F9)

# Block descriptor sets: (name, nets, loads as (net, ohms, target), slow).
F7 = [
    ("vstup", "IN IN_N G1 SIG U1_x1", [], False),
    ("spätná", "FBK FBB U4_x7", [], False),
    ("bočná", "SCW SC_G SC_A U2_x1", [], False),
    ("predpätie", "BW B_BIAS U2_x7", [("B_BIAS", 33000.0, "GATE")], False),
    ("riadenie", "CV CVB CVS U4_x1", [], False),
    ("článok", "VCA GATE", [], False),
    ("výstup", "F_OUT G2 PAD U1_x7", [], False),
]
F9 = [
    ("vstup", "IN IN_N G1 SIG U1_x1", [], False),
    ("spätná", "FBK FBB U4_x7", [], False),
    ("bočná", "SCW SC_G SC_A U2_x1", [], False),
    ("predpätie", "BW B_BIAS U2_x7", [("B_BIAS", 470000.0, "CV"), ("B_BIAS", 33000.0, "GATE")], False),
    ("usmerňovač", "RK RKN RKP RN RM RM2 RT U3_x1", [], False),
    ("detektor", "DQ DZ U3_x7", [], False),
    ("sieť", "DRV SH C1N C5N CV", [], True),
    ("riadenie", "CVB CVS U4_x1", [], True),
    ("článok", "VCA GATE F_OUT G2 PAD U1_x7", [], False),
]
# The input trim sits in the level amplifier's block: a block of its own would not see
# the amplifier's input resistance behind it and lose the trim's 1 kΩ.
B5 = [
    ("odbočka", "TAP TW", [], False),
    ("úroveň", "B_IN B_IN_N LV_0 LV_1 LV_W LV_3 LV_O U501_x1", [], False),
    ("budič A", "DRV_A OUT_P U501_x7", [], False),
    ("budič B", "DRV_B OUT_N U501_x8", [], False),
    ("výstup", "JP JN", [], False),
]
NO_PREDICT_BLOCK = "sieť"

def block_entries(key, blocks):
    """Per block: its name, its nets and, where it has loads, their net and target names
    (pairs in order; the resistances and the slow flags are plain numbers in the library)."""
    out = []
    for k, (name, nets, loads, _) in enumerate(blocks):
        out.append((f"{key}_{k}_NAME", name))
        out.append((f"{key}_{k}_NETS", nets))
        if loads:
            out.append((f"{key}_{k}_LOADS", " ".join(f"{n} {t}" for n, _, t in loads)))
    return out

def back_names():
    return [
        ("FB_BACK_INPUT_1", "B_IN"), ("FB_BACK_INPUT_2", "B_IN_N"),
        ("FB_BACK_TAP", "TAP"),
        ("FB_BACK_POTS", "RV501 RV502 RV503 RV504 RV505"),
    ] + block_entries("FB_B5", B5)

if __name__ == "__main__":
    front = build_front()
    back = build_back()
    for name, board in (("front.net", front), ("back.net", back)):
        text = netlist_text(board).replace("vrk-h47.kicad_sch", "frontback.kicad_sch")
        with open(os.path.join(HERE, name), "w") as f:
            f.write(text)
    for name, title, entries in (("names.txt", "the front/back board's front", front_names()),
                                 ("back_names.txt", "the front/back board's back", back_names())):
        with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
            f.write(format_names(title, entries))

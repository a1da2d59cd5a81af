#!/usr/bin/env python3
"""The switch board: a three-band stepped equalizer with a stepped high cut.

Every control is a switch: per band a frequency selector with two contact rows
(series and gyrator capacitor), an eleven-position gain selector tapping a
resistor ladder between the two sides of the summing amplifier (position 6 = 0 dB),
and a high-cut selector with two rows (capacitor, and output: position 1 bypasses
the filter). Five flag switches: three band-in switches, an input pad and the
output's EQ/bypass changeover. The op-amps are typed single units with their
limits lifted, so the board is linear. No supplies.

Run without arguments to rewrite board.net and names.txt beside this file.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from board_design import Board, netlist_text, rkm_text, write_names  # noqa: E402

FREQ_LOW = [63, 125, 250, 500, 1000]
FREQ_MID = [700, 1000, 1400, 2000, 2800, 4000]
FREQ_HIGH = [2800, 4000, 5600, 8000, 11000]
FREQ_CUT = [44800, 12500, 8000, 6300, 4000]
# Gain of each position of a band's gain selector at the band's centre, in dB.
GAIN_STEPS = [-12.0, -9.6, -7.2, -4.8, -2.4, 0.0, 2.4, 4.8, 7.2, 9.6, 12.0]

R_SUM = 10000.0    # summing resistors of the equalizer amplifier
R_LADDER = 20000.0  # each gain ladder, end to end
R_G = 1000000.0    # gyrator ground leg
R_CUT = 10000.0    # high-cut series resistor
B = 5.0            # w·Cg·Rg at every centre: sets each band's width
R_T = R_SUM / (10 ** (12 / 20) - 1)  # branch resistance at resonance: +12 dB at the ladder's end

def series_leg():
    """Series-leg resistor giving the branch R_T at resonance.

    With a = w·Cg·Rl and b = w·Cg·Rg the gyrator looks like Rl·(1 + j·b)/(1 + j·a),
    whose real part Rl·(1 + a·b)/(1 + a²) must be R_T (a = b·Rl/Rg)."""
    rl = R_T
    for _ in range(100):
        a = B * rl / R_G
        rl = R_T * (1 + a * a) / (1 + a * B)
    return rl

R_L = series_leg()

def sig(v, digits=3):
    """v rounded to three significant digits (precision parts)."""
    e = math.floor(math.log10(v)) - digits + 1
    return round(v / 10 ** e) * 10 ** e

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

def series_cap(f, cg):
    """The series capacitor that cancels the gyrator's reactance at f."""
    w = 2 * math.pi * f
    a, b = w * cg * sig(R_L), w * cg * R_G
    return (1 + a * a) / (w * sig(R_L) * (b - a))

def band_caps(f):
    """Series and gyrator capacitors for a centre f, with w·Cg·Rg = B."""
    cg = sig(B / (2 * math.pi * f * R_G))
    return series_cap(f, cg), cg

def ladder_positions():
    """Tap fractions x (from the boost end... the EQ_P end) giving GAIN_STEPS at resonance."""
    def gain_db(x):
        if x <= 0:
            return -20 * math.log10(1 + R_SUM / R_T)
        if x >= 1:
            return 20 * math.log10(1 + R_SUM / R_T)
        a = 1 / (R_T / (x * (1 - x)) + R_LADDER)
        return 20 * math.log10((1 + R_SUM * a / (1 - x)) / (1 + R_SUM * a / x))
    xs = []
    for g in GAIN_STEPS:
        lo, hi = 0.0, 1.0
        for _ in range(200):
            mid = (lo + hi) / 2
            if gain_db(mid) < g:
                lo = mid
            else:
                hi = mid
        xs.append((lo + hi) / 2)
    xs[0], xs[-1] = 0.0, 1.0
    return xs

def build_board():
    b = Board()
    pools = {k: [] for k in "ABCDEF"}
    def add(ref, value, part, pins, cls=None):
        b.add(ref, value, part, pins)
        if cls:
            pools[cls].append(ref)
    def opamp(ref, p, m, o):
        add(ref, "NE5534", "NE5534", {"3": p, "2": m, "6": o})
    # Input: back-to-back electrolytics on the positive leg, one on the negative, then a
    # unity differential amplifier (its 10k1 legs include the 100 ohm source).
    add("C101", "47u", "C_Polarized", {"1": "IN_P", "2": "IN_M"}, "D")
    add("C102", "47u", "C_Polarized", {"1": "IN_A", "2": "IN_M"}, "D")
    add("C103", "47u", "C_Polarized", {"1": "IN_N", "2": "IN_B"}, "D")
    add("R105", "100k", "R", {"1": "IN_A", "2": "GND"}, "C")
    add("R106", "100k", "R", {"1": "IN_B", "2": "GND"}, "C")
    add("R101", "10k", "R", {"1": "IN_A", "2": "DI_P"}, "A")
    add("R102", "10k1", "R", {"1": "DI_P", "2": "GND"}, "A")
    add("R103", "10k", "R", {"1": "IN_B", "2": "DI_N"}, "A")
    add("R104", "10k1", "R", {"1": "DI_N", "2": "DI_O"}, "A")
    add("C104", "22p", "C", {"1": "DI_N", "2": "DI_O"}, "C")
    opamp("U101", "DI_P", "DI_N", "DI_O")
    # Pad (flag b) and buffer.
    add("C105", "22u", "C_Polarized", {"1": "DI_O", "2": "PD_I"}, "D")
    add("R107", "100k", "R", {"1": "PD_I", "2": "GND"}, "C")
    add("R108", "22k1", "R", {"1": "PD_I", "2": "PD"}, "A")
    add("SW105", "PAD", "SW_SPST", {"1": "PD", "2": "PD_X"})
    add("C106", "22u", "C_Polarized", {"1": "PD_X", "2": "PD_Y"}, "D")
    add("R109", "10k2", "R", {"1": "PD_Y", "2": "GND"}, "A")
    add("R111", "100", "R", {"1": "PD", "2": "PD_S"}, "A")  # input stopper
    opamp("U102", "PD_S", "EQ_IN", "EQ_IN")

    # Equalizer: summing amplifier, three bands hanging off gain ladders between its sides.
    add("C201", "22u", "C_Polarized", {"1": "EQ_IN", "2": "EQ_J"}, "D")
    add("R201", rkm_text(R_SUM), "R", {"1": "EQ_J", "2": "EQ_P"}, "A")
    add("R202", rkm_text(R_SUM), "R", {"1": "EQ_O", "2": "EQ_N"}, "A")
    add("R203", "100", "R", {"1": "EQ_P", "2": "EQ_S"}, "A")  # input stopper
    opamp("U201", "EQ_S", "EQ_N", "EQ_O")
    xs = ladder_positions()
    selector_caps = {}
    for band, (tag, freqs, extra) in enumerate((("L", FREQ_LOW, 1), ("M", FREQ_MID, 0), ("H", FREQ_HIGH, 2))):
        n = band + 1
        # Gain ladder: tap 0 is EQ_P (full cut), tap 10 EQ_N (full boost).
        taps = ["EQ_P"] + [f"{tag}_T{i}" for i in range(1, 10)] + ["EQ_N"]
        for i in range(10):
            seg = R_LADDER * (xs[i + 1] - xs[i])
            add(f"R3{n}{i:02d}", rkm_text(sig(seg)), "R", {"1": taps[i], "2": taps[i + 1]}, "A")
        for i in range(11):
            add(f"SW3{n}_{i + 1}", "GAIN", "SW_SPST", {"1": taps[i], "2": f"{tag}_W"})
        # Band-in switch (flag a).
        add(f"SW20{n}", "IN", "SW_SPST", {"1": f"{tag}_W", "2": f"{tag}_V"})
        caps = []
        cap_no = 0
        sel = len(freqs)
        for i, f in enumerate(freqs):
            cs, cg = band_caps(f)
            if tag == "M" and i == 5:
                # The top position shares the gyrator capacitor of the one below it.
                cs = series_cap(f, band_caps(freqs[4])[1])
            if tag == "L" and i == 0:
                # The largest series capacitor is a pair in parallel.
                big = sig(cs * 0.68)
                parts = [big, sig(cs - big)]
            elif tag == "H" and i >= 3:
                # The smallest series capacitors get a trimming capacitor in parallel.
                main = sig(cs * 0.9)
                parts = [main, sig(cs - main)]
            else:
                parts = [sig(cs)]
            for c in parts:
                cap_no += 1
                ref = f"C4{n}{cap_no:02d}"
                add(ref, cap_text(c), "C", {"1": f"{tag}_V", "2": f"{tag}_S{i + 1}"})
                caps.append((ref, c))
            add(f"SW4{n}A_{i + 1}", "FREQ", "SW_SPST", {"1": f"{tag}_S{i + 1}", "2": f"{tag}_X"})
        for i, f in enumerate(freqs):
            cs, cg = band_caps(f)
            if tag == "M" and i == 5:
                add(f"SW4{n}B_{i + 1}", "FREQ", "SW_SPST", {"1": f"{tag}_G{i}", "2": f"{tag}_Y"})
                continue
            cap_no += 1
            ref = f"C4{n}{cap_no:02d}"
            add(ref, cap_text(sig(cg)), "C", {"1": f"{tag}_X", "2": f"{tag}_G{i + 1}"})
            caps.append((ref, sig(cg)))
            add(f"SW4{n}B_{i + 1}", "FREQ", "SW_SPST", {"1": f"{tag}_G{i + 1}", "2": f"{tag}_Y"})
        add(f"R5{n}1", rkm_text(R_G), "R", {"1": f"{tag}_Y", "2": "GND"}, "A")
        add(f"R5{n}2", rkm_text(sig(R_L)), "R", {"1": f"{tag}_X", "2": f"{tag}_Q"}, "E")
        add(f"R5{n}3", "100", "R", {"1": f"{tag}_Y", "2": f"{tag}_YS"}, "A")  # input stopper
        opamp(f"U30{n}", f"{tag}_YS", f"{tag}_Q", f"{tag}_Q")
        selector_caps[tag] = caps
    # High cut: a first-order filter; row C picks the capacitor, row D the output
    # (position 1 takes the unfiltered signal).
    add("SW601", "EQ_ON", "SW_SPDT", {"1": "EQ_O", "2": "CT_I", "3": "EQ_IN"})
    add("C601", "22u", "C_Polarized", {"1": "CT_I", "2": "CT_J"}, "D")
    add("R601", rkm_text(R_CUT), "R", {"1": "CT_J", "2": "CT_F"}, "A")
    cut_caps = []
    for i, f in enumerate(FREQ_CUT):
        c = sig(1 / (2 * math.pi * R_CUT * f))
        ref = f"C6{i + 2:02d}"
        add(ref, cap_text(c), "C", {"1": f"CT_C{i + 1}", "2": "GND"})
        cut_caps.append((ref, c))
        add(f"SW6C{i + 1}", "CUT", "SW_SPST", {"1": "CT_F", "2": f"CT_C{i + 1}"})
        add(f"SW6D{i + 1}", "CUT", "SW_SPST", {"1": "CT_J" if i == 0 else "CT_F", "2": "CT_S"})
    add("R602", "100k", "R", {"1": "CT_J", "2": "GND"}, "A")
    add("R603", "100", "R", {"1": "CT_S", "2": "CT_T"}, "A")  # input stopper
    opamp("U103", "CT_T", "CT_O", "CT_O")

    # Balanced output: two unity inverters.
    add("C701", "22u", "C_Polarized", {"1": "CT_O", "2": "DR_I"}, "D")
    add("R701", "10k", "R", {"1": "DR_I", "2": "DR_A"}, "A")
    add("R702", "10k", "R", {"1": "DR_A", "2": "DR_P"}, "A")
    add("C702", "22p", "C", {"1": "DR_A", "2": "DR_P"}, "C")
    opamp("U701", "GND", "DR_A", "DR_P")
    add("C703", "22u", "C_Polarized", {"1": "DR_P", "2": "DR_J"}, "D")
    add("R703", "10k", "R", {"1": "DR_J", "2": "DR_B"}, "A")
    add("R704", "10k", "R", {"1": "DR_B", "2": "DR_N"}, "A")
    add("C704", "22p", "C", {"1": "DR_B", "2": "DR_N"}, "C")
    opamp("U702", "GND", "DR_B", "DR_N")
    add("C705", "47u", "C_Polarized", {"1": "DR_P", "2": "OUT_P"}, "D")
    add("C706", "47u", "C_Polarized", {"1": "DR_N", "2": "OUT_N"}, "D")
    add("R705", "100k", "R", {"1": "OUT_P", "2": "GND"}, "C")
    add("R706", "100k", "R", {"1": "OUT_N", "2": "GND"}, "C")
    # Input-pair bypass capacitors of the amplifiers (no voltage across them in use).
    for i, ref in enumerate(("U101", "U102", "U201", "U301", "U302", "U303", "U103", "U701", "U702")):
        pins = next(c[3] for c in b.comps if c[0] == ref)
        add(f"C8{i + 1:02d}", "10p", "C", {"1": pins["3"], "2": pins["2"]}, "C")
    return b, pools, selector_caps, cut_caps

# Tolerance classes of the table's rows, in row order:
# A ±1 %, B ±5 %, C ±10 %, D −10/+100 %, E ±6.098 %, F ±2 %.
ROW_CLASSES = [(1, 1, "B"), (2, 2, "C"), (3, 3, "B"), (4, 4, "C"), (5, 5, "B"), (6, 6, "C"), (7, 7, "B"),
               (8, 10, "C"), (11, 11, "D"), (12, 12, "C"), (13, 13, "E"), (14, 14, "C"), (15, 15, "B"),
               (16, 16, "C"), (17, 17, "B"), (18, 18, "C"), (19, 19, "B"), (20, 20, "C"), (21, 21, "B"),
               (22, 22, "C"), (23, 23, "B"), (24, 24, "C"), (25, 25, "B"), (26, 26, "E"), (27, 27, "B"),
               (28, 28, "C"), (29, 29, "B"), (30, 37, "C"), (38, 38, "E"), (39, 40, "D"), (41, 42, "B"),
               (43, 43, "D"), (44, 45, "B"), (46, 46, "D"), (47, 48, "B"), (49, 49, "D"), (50, 51, "C"),
               (52, 53, "D"), (54, 54, "B"), (55, 57, "C"), (58, 58, "D"), (59, 59, "B"), (60, 60, "A"),
               (61, 61, "F"), (62, 65, "A"), (66, 66, "B"), (67, 105, "A"), (106, 106, "B"),
               (107, 115, "A"), (116, 121, "B"), (122, 123, "D")]
M5_CLASSES = "".join(c * (b - a + 1) for a, b, c in ROW_CLASSES)

def names_entries(b, pools, selector_caps, cut_caps):
    assert len(M5_CLASSES) == 123, len(M5_CLASSES)
    # Film capacitors of 5 % for the selector groups, 10 % for the smallest, one of 2 %
    # (the 12.5 kHz cut capacitor); the rest of each class from the pools.
    film = [ref for tag in "LMH" for ref, c in selector_caps[tag]]
    small = [ref for ref, c in selector_caps["H"][-6:]] + [ref for ref, c in cut_caps if ref != "C603"]
    pools["B"] = [r for r in film if r not in small]
    pools["C"] = small + pools["C"]
    pools["F"] = ["C603"]
    need = {k: M5_CLASSES.count(k) for k in "ABCDEF"}
    for k in "ABCDEF":
        assert len(pools[k]) == need[k], (k, len(pools[k]), need[k])
    taken = {k: iter(v) for k, v in pools.items()}
    tolerance = [next(taken[c]) for c in M5_CLASSES]
    assert len(set(tolerance)) == 123
    groups = [selector_caps["L"], selector_caps["M"], selector_caps["H"], cut_caps]
    assert [len(g) for g in groups] == [11, 11, 12, 5], [len(g) for g in groups]
    opamps = [c[0] for c in b.comps if c[2] == "NE5534"]
    def group_text(g):
        return " ".join(f"{ref} {c:.4g}" for ref, c in g)
    return [
        ("SWITCH_INPUT_1", "IN_P"), ("SWITCH_INPUT_2", "IN_N"),
        ("SWITCH_IDEAL_OPAMPS", " ".join(opamps)),
        ("SWITCH_FLAGS", "SW201 SW202 SW203 SW105 SW601"),
        ("SWITCH_FREQ_LOW", "SW41"), ("SWITCH_FREQ_MID", "SW42"), ("SWITCH_FREQ_HIGH", "SW43"),
        ("SWITCH_GAIN", "SW31 SW32 SW33"),
        ("SWITCH_CUT_1", "SW6C"), ("SWITCH_CUT_2", "SW6D"),
        ("SWITCH_GROUP_LOW", group_text(groups[0])), ("SWITCH_GROUP_MID", group_text(groups[1])),
        ("SWITCH_GROUP_HIGH", group_text(groups[2])), ("SWITCH_GROUP_CUT", group_text(groups[3])),
        ("SWITCH_OUTPUT", "OUT_P"),
        ("M5_TOLERANCE_NAMES", " ".join(tolerance)),
    ]

if __name__ == "__main__":
    board, pools, selector_caps, cut_caps = build_board()
    entries = names_entries(board, pools, selector_caps, cut_caps)
    with open(os.path.join(HERE, "board.net"), "w") as f:
        f.write(netlist_text(board).replace("vrk-h47.kicad_sch", "switch.kicad_sch"))
    write_names(os.path.join(HERE, "names.txt"), "the switch board", entries)
    print("ladder positions:", " ".join(f"{x:.4f}" for x in ladder_positions()))

#!/usr/bin/env python3
"""The equalizer board: its circuit, written out as the netlist and name lists the solver reads.

Run without arguments to rewrite board.net and board_names.txt beside this file.
Run with --calibrate to re-derive the per-band gyrator resistances with ngspice
(the printed table goes into BAND_RESISTORS below by hand).
"""
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

BAND_FREQS = [31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000,
              1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000]
TRIM_A = [0.633629, 0.796776, 0.770492, 0.580395, 0.649279, 0.507704, 0.587767, 0.436886, 0.617919,
          0.43453, 0.76602, 0.593326, 0.61659, 0.582993, 0.650125, 0.50716, 0.584021, 0.433805,
          0.505348, 0.578764, 0.529457, 0.568733, 0.644506, 0.503837, 0.516768, 0.488006, 0.371265,
          0.484441, 0.305221]
TRIM_B = [0.101166, 0.144196, 0.124542, 0.337128, 0.405121, 0.443329, 0.413239, 0.3685, 0.451324,
          0.355499, 0.381927, 0.410187, 0.454376, 0.359772, 0.354095, 0.436188, 0.298798, 0.292816,
          0.46347, 0.484955, 0.450104, 0.412262, 0.385162, 0.516632, 0.456696, 0.534088, 0.516754,
          0.743011, 0.31955]
# Capacitors of each band in board order: the first group is the series capacitor,
# the second the gyrator capacitor; a group of two is a pair in parallel.
BAND_CAPS = [
    [["470n"], ["470n"]], [["330n"], ["330n"]], [["220n"], ["330n"]], [["220n"], ["330n"]],
    [["150n", "33n"], ["220n"]], [["150n"], ["220n"]], [["100n", "22n"], ["150n"]],
    [["100n"], ["150n"]], [["68n"], ["100n"]], [["47n", "15n"], ["100n"]], [["47n"], ["47n"]],
    [["33n", "4n7"], ["47n"]], [["33n"], ["33n"]], [["22n"], ["33n"]], [["15n", "3n3"], ["22n"]],
    [["15n"], ["22n"]], [["10n", "2n2"], ["15n"]], [["10n"], ["15n"]], [["10n"], ["10n"]],
    [["6n8", "680p"], ["6n8", "680p"]], [["4n7", "1n5"], ["4n7", "1n5"]], [["4n7"], ["4n7"]],
    [["3n3", "220p"], ["3n3", "220p"]], [["3n3"], ["3n3"]], [["2n2", "470p"], ["2n2", "470p"]],
    [["2n2"], ["2n2"]], [["2n2"], ["2n2"]], [["1n5"], ["1n5"]], [["1n5"], ["1n5"]],
]

def rkm_value(text):
    units = {"p": 1e-12, "n": 1e-9, "u": 1e-6, "R": 1.0, "k": 1e3, "M": 1e6}
    for letter, mult in units.items():
        if letter in text:
            a, b = text.split(letter)
            return mult * (int(a) + (int(b) / 10 ** len(b) if b else 0))
    return float(text)

def rkm_text(ohms):
    """Resistance in the schematic notation: 4k7, 12k1, 470, 1M."""
    for mult, letter in ((1e6, "M"), (1e3, "k"), (1.0, "R")):
        if ohms >= mult:
            v = ohms / mult
            whole = int(v + 1e-9)
            frac = round((v - whole) * 100)
            if frac == 100:
                whole, frac = whole + 1, 0
            if letter == "R" and frac == 0:
                return str(whole)
            s = f"{frac:02d}".rstrip("0")
            return f"{whole}{letter}{s}" if s else f"{whole}{letter}"
    raise ValueError(ohms)

E96 = [100, 102, 105, 107, 110, 113, 115, 118, 121, 124, 127, 130, 133, 137, 140, 143, 147, 150,
       154, 158, 162, 165, 169, 174, 178, 182, 187, 191, 196, 200, 205, 210, 215, 221, 226, 232,
       237, 243, 249, 255, 261, 267, 274, 280, 287, 294, 301, 309, 316, 324, 332, 340, 348, 357,
       365, 374, 383, 392, 402, 412, 422, 432, 442, 453, 464, 475, 487, 499, 511, 523, 536, 549,
       562, 576, 590, 604, 619, 634, 649, 665, 681, 698, 715, 732, 750, 768, 787, 806, 825, 845,
       866, 887, 909, 931, 953, 976]

def e96(ohms):
    decade = 10 ** math.floor(math.log10(ohms) - 2)
    best = min((abs(math.log(v * d / ohms)), v * d) for d in (decade, decade * 10) for v in E96)
    return best[1]

# ---------------------------------------------------------------------------
# Design values.
R_SUM = 10000.0        # the two summing resistors of the equalizer amplifier
R_FADER = 100000.0     # band faders, linear slide pots
TRIM_A_OHMS = 20000.0  # frequency trim, in the gyrator's ground leg
TRIM_B_OHMS = 200.0    # level trim, in the gyrator's series leg
BAND_FILE = os.path.join(HERE, "band_resistors.txt")

class Board:
    def __init__(self):
        self.comps = []          # (ref, value, part, {pin: net})

    def add(self, ref, value, part, pins):
        self.comps.append((ref, value, part, dict(pins)))

def band_tag(k):
    return f"B{k + 1:02d}"

def read_band_resistors():
    """Fixed gyrator resistors per band: (ground-leg ohms, series-leg ohms)."""
    rows = []
    with open(BAND_FILE) as f:
        for line in f:
            line = line.split("#")[0].split()
            if line:
                rows.append((float(line[1]), float(line[2])))
    assert len(rows) == 29
    return rows

# Unit pins of the quad op-amp: (+, -, out).
QUAD = [("3", "2", "1"), ("5", "6", "7"), ("10", "9", "8"), ("12", "13", "14")]

def quad(board, ref, units):
    """A quad op-amp; `units` holds up to four (+, -, out) net triples, None for a spare unit."""
    pins = {"4": "+15V", "11": "-15V"}
    for (p, m, o), nets in zip(QUAD, units):
        if nets:
            pins[p], pins[m], pins[o] = nets
    board.add(ref, "TL074", "TL074", pins)

def build_board(band_rs):
    b = Board()
    # Input stage: two emitter followers into a differential amplifier; en = IN_P - IN_N.
    b.add("R101", "100", "R", {"1": "IN_P", "2": "IN_B1"})
    b.add("R102", "100", "R", {"1": "IN_N", "2": "IN_B2"})
    b.add("R103", "470k", "R", {"1": "IN_B1", "2": "GND"})
    b.add("R104", "470k", "R", {"1": "IN_B2", "2": "GND"})
    b.add("Q101", "BC550C", "BC550C", {"1": "+15V", "2": "IN_B1", "3": "IN_E1"})
    b.add("Q102", "BC550C", "BC550C", {"1": "+15V", "2": "IN_B2", "3": "IN_E2"})
    b.add("R105", "4k7", "R", {"1": "IN_E1", "2": "-15V"})
    b.add("R106", "4k7", "R", {"1": "IN_E2", "2": "-15V"})
    b.add("R107", "47k", "R", {"1": "IN_E1", "2": "IN_DP"})
    b.add("R108", "47k", "R", {"1": "IN_DP", "2": "GND"})
    b.add("R109", "47k", "R", {"1": "IN_E2", "2": "IN_DN"})
    b.add("R110", "47k", "R", {"1": "IN_DN", "2": "IN_FB"})
    # Gain trim of the input stage (wired as a variable resistor), factory-set to mid travel.
    b.add("RV102", "500", "R_Potentiometer_Trim", {"1": "IN_FB", "2": "en", "3": "en"})
    b.add("U101", "TL072", "TL072", {"3": "IN_DP", "2": "IN_DN", "1": "en", "8": "+15V", "4": "-15V"})

    # Equalizer network: a non-inverting summing amplifier with a fader per band
    # between its two inputs; each wiper sees a series capacitor and a gyrator.
    b.add("R201", rkm_text(R_SUM), "R", {"1": "en", "2": "EQ_P"})
    b.add("R202", rkm_text(R_SUM), "R", {"1": "EQ_O", "2": "EQ_N"})
    b.add("SW201", "EQ_ON", "SW_SPDT", {"1": "EQ_O", "2": "EQ_SEL", "3": "en"})
    cap_no = 0
    units = []
    for k in range(29):
        t = band_tag(k)
        n = f"{k + 1:02d}"
        w, x, y, g, l, r = (f"{t}_{s}" for s in ("W", "X", "Y", "G", "L", "R"))
        b.add(f"RV3{n}", rkm_text(R_FADER), "R_Potentiometer_Slide", {"1": "EQ_P", "2": w, "3": "EQ_N"})
        series, gyr = BAND_CAPS[k]
        for group, (a_net, b_net) in ((series, (w, x)), (gyr, (x, y))):
            for i, value in enumerate(group):
                part = "C"
                ref = f"C{(6 if group is series else 7) - 2 * i}{n}"
                b.add(ref, value, part, {"1": a_net, "2": b_net})
                cap_no += 1
        rg, rl = band_rs[k]
        b.add(f"R6{n}", rkm_text(rg), "R", {"1": y, "2": r})
        b.add(f"RV4{n}", rkm_text(TRIM_A_OHMS), "R_Potentiometer_Trim", {"1": r, "2": "GND", "3": "GND"})
        b.add(f"R7{n}", rkm_text(rl), "R", {"1": x, "2": l})
        b.add(f"RV5{n}", rkm_text(TRIM_B_OHMS), "R_Potentiometer_Trim", {"1": l, "2": g, "3": g})
        units.append((y, g, g))
    assert cap_no == 72
    for i in range(7):
        quad(b, f"U30{i + 1}", units[4 * i:4 * i + 4])
    quad(b, "U201", [("EQ_P", "EQ_N", "EQ_O"), ("EQ_SEL", "sw", "sw"), units[28], None])

    # Output stage: inverting level amplifier around the 47k pot, balanced driver, clip detector.
    b.add("R901", "10k", "R", {"1": "sw", "2": "LV_1"})
    b.add("RV901", "47k", "R_Potentiometer", {"1": "LV_1", "2": "LV_W", "3": "LV_3"})
    b.add("R902", "10k", "R", {"1": "LV_3", "2": "LV_O"})
    b.add("R903", "11k5", "R", {"1": "LV_O", "2": "DRV_A"})
    b.add("R904", "4k99", "R", {"1": "DRV_A", "2": "OUT_P"})
    b.add("R905", "10k", "R", {"1": "OUT_P", "2": "DRV_B"})
    b.add("R906", "10k", "R", {"1": "DRV_B", "2": "OUT_N"})
    quad(b, "U901", [("GND", "LV_W", "LV_O"), ("GND", "DRV_A", "OUT_P"), ("GND", "DRV_B", "OUT_N"), None])
    b.add("R907", "10k", "R", {"1": "OUT_P", "2": "PK_A"})
    b.add("R908", "16k9", "R", {"1": "PK_A", "2": "GND"})
    b.add("R909", "10k", "R", {"1": "OUT_N", "2": "PK_B"})
    b.add("R910", "16k9", "R", {"1": "PK_B", "2": "GND"})
    b.add("D901", "1N4148", "D", {"1": "pk", "2": "PK_A"})
    b.add("D902", "1N4148", "D", {"1": "pk", "2": "PK_B"})
    b.add("C901", "100n", "C", {"1": "pk", "2": "GND"})
    b.add("R911", "100k", "R", {"1": "pk", "2": "GND"})

    # Supply decoupling: bulk electrolytics and ceramics, on every variant's common nets.
    for i in range(10):
        rail = "+15V" if i % 2 == 0 else "-15V"
        pins = {"1": rail, "2": "GND"} if rail == "+15V" else {"1": "GND", "2": rail}
        b.add(f"C0{i + 1:02d}", "10u", "C_Polarized", pins)
    for i in range(6):
        b.add(f"C0{i + 11:02d}", "100n", "C", {"1": "+15V" if i % 2 == 0 else "-15V", "2": "GND"})
    return b

# ---------------------------------------------------------------------------
# Calibration: the band resistances that put every band, boosted alone with the
# other faders at mid, on its centre frequency with +12 dB.
OPAMP_MACRO = """.subckt oa p m o
G1 0 x p m 0.01
Rx x 0 2e7
Cx x 0 6.366197723675814e-10
E1 e 0 x 0 1
Ro e o 100
.ends
"""

def band_caps_farads(k):
    return (sum(rkm_value(c) for c in BAND_CAPS[k][0]), sum(rkm_value(c) for c in BAND_CAPS[k][1]))

def calibration_deck(rg, rl, workdir):
    lines = ["equalizer network calibration", OPAMP_MACRO, "Vin in 0 dc 0 ac 1", "Rsrc in en 0.01",
             f"RIN en A {R_SUM}", f"RFB SO B {R_SUM}", "XS A B SO oa", "RLD SO 0 30k"]
    for k in range(29):
        cs, cg = band_caps_farads(k)
        lines += [f"RFA{k} A W{k} {R_FADER / 2}", f"RFB{k} W{k} B {R_FADER / 2}",
                  f"CS{k} W{k} X{k} {cs}", f"CG{k} X{k} Y{k} {cg}",
                  f"RG{k} Y{k} 0 {rg[k]}", f"RL{k} X{k} G{k} {rl[k]}", f"XG{k} Y{k} G{k} G{k} oa"]
    lines.append(".control")
    top = 0.993 + 0.0035
    for k in range(29):
        f = BAND_FREQS[k]
        lines += [f"alter RFA{k} = {R_FADER * top}", f"alter RFB{k} = {R_FADER * (1 - top)}",
                  f"ac dec 400 {f / 1.6} {f * 1.6}", f"wrdata {workdir}/band{k}.txt vdb(SO)",
                  f"alter RFA{k} = {R_FADER / 2}", f"alter RFB{k} = {R_FADER / 2}"]
    lines += [".endc", ".end"]
    return "\n".join(lines) + "\n"

def peak_of(points):
    j = max(range(len(points)), key=lambda i: points[i][1])
    j = min(max(j, 1), len(points) - 2)
    (f0, y0), (f1, y1), (f2, y2) = points[j - 1], points[j], points[j + 1]
    a = (y0 - 2 * y1 + y2) / 2
    b = (y2 - y0) / 2
    t = -b / (2 * a)
    return math.exp(math.log(f1) + t * (math.log(f2) - math.log(f1))), y1 - b * b / (4 * a)

def measure_peaks(rg, rl):
    with tempfile.TemporaryDirectory() as work:
        deck = os.path.join(work, "cal.cir")
        with open(deck, "w") as f:
            f.write(calibration_deck(rg, rl, work))
        subprocess.run(["ngspice", "-b", deck], capture_output=True)
        peaks = []
        for k in range(29):
            with open(os.path.join(work, f"band{k}.txt")) as f:
                pts = [tuple(map(float, line.split()[:2])) for line in f if line.strip()]
            peaks.append(peak_of(pts))
    return peaks

def calibrate():
    rl = [400.0] * 29
    rg = []
    for k in range(29):
        cs, cg = band_caps_farads(k)
        rg.append(1 / ((2 * math.pi * BAND_FREQS[k]) ** 2 * cs * cg) / rl[k])
    target = 10 ** (12 / 20)
    for _ in range(30):
        peaks = measure_peaks(rg, rl)
        worst = max(max(abs(g - 12), 100 * abs(f / BAND_FREQS[k] - 1)) for k, (f, g) in enumerate(peaks))
        if worst < 1e-4:
            break
        for k, (f, g) in enumerate(peaks):
            new = rl[k] * (10 ** (g / 20) - 1) / (target - 1)
            rg[k] *= (f / BAND_FREQS[k]) ** 2 * rl[k] / new
            rl[k] = new
    rows = []
    for k in range(29):
        fixed_g = e96(rg[k] - TRIM_A[k] * TRIM_A_OHMS)
        fixed_l = e96(rl[k] - TRIM_B[k] * TRIM_B_OHMS)
        rows.append((fixed_g, fixed_l, rg[k], rl[k]))
    check = measure_peaks([r[0] + TRIM_A[k] * TRIM_A_OHMS for k, r in enumerate(rows)],
                          [r[1] + TRIM_B[k] * TRIM_B_OHMS for k, r in enumerate(rows)])
    with open(BAND_FILE, "w") as f:
        f.write("# band  ground-leg  series-leg   (fixed resistors, E96; ideal totals and the\n"
                "#                                 boosted peak with these parts in the comment)\n")
        for k, (g, l, ig, il) in enumerate(rows):
            f.write(f"{band_tag(k)} {g:9.0f} {l:7.1f}   # {ig:9.0f} {il:7.1f}  "
                    f"peak {check[k][0]:9.2f} Hz {check[k][1]:6.3f} dB\n")


# ---------------------------------------------------------------------------
# Output: the netlist in the schematic tool's export form, and the board's names.
LIBS = {"R": ("Device", "Resistor"), "C": ("Device", "Unpolarized capacitor"),
        "C_Polarized": ("Device", "Polarized capacitor"),
        "R_Potentiometer": ("Device", "Potentiometer"),
        "R_Potentiometer_Trim": ("Device", "Trim-potentiometer"),
        "R_Potentiometer_Slide": ("Device", "Slide potentiometer"),
        "SW_SPDT": ("Switch", "Switch, single pole double throw"),
        "D": ("Device", "Diode"), "BC550C": ("Transistor_BJT", "NPN small signal transistor"),
        "TL072": ("Amplifier_Operational", "Dual JFET-input operational amplifier"),
        "TL074": ("Amplifier_Operational", "Quad JFET-input operational amplifier"),
        "NE5534": ("Amplifier_Operational", "Single low-noise operational amplifier"),
        "SW_SPST": ("Switch", "Switch, single pole single throw")}

def sheet_of(ref):
    digits = "".join(c for c in ref if c.isdigit())
    if digits.startswith("0"):
        return "/napajanie/"
    return {"1": "/vstup/", "9": "/vystup/"}.get(digits[0], "/korektor/")

def netlist_text(board):
    out = ['(export (version "E")', '  (design (source "vrk-h47.kicad_sch") (tool "Eeschema 7.0"))',
           "  (components"]
    for ref, value, part, _ in board.comps:
        lib, desc = LIBS[part]
        out.append(f'    (comp (ref "{ref}") (value "{value}") (libsource (lib "{lib}") (part "{part}") '
                   f'(description "{desc}")) (sheetpath (names "{sheet_of(ref)}")))')
    out.append("  )")
    nets = {}
    for ref, _, _, pins in board.comps:
        for pin, net in pins.items():
            nets.setdefault(net, []).append((ref, pin))
    out.append("  (nets")
    power = {"GND", "+15V", "-15V"}
    for code, net in enumerate(sorted(nets, key=lambda n: (n not in power, n)), start=1):
        name = net if net in power else "/" + net
        nodes = " ".join(f'(node (ref "{r}") (pin "{p}"))' for r, p in sorted(nets[net]))
        out.append(f'    (net (code "{code}") (name "{name}") {nodes})')
    out.append("  )")
    out.append(")")
    return "\n".join(out) + "\n"

def opamp_inner_nodes(board, refs):
    names = []
    for ref, _, part, pins in board.comps:
        if ref not in refs or part not in ("TL072", "TL074"):
            continue
        table = QUAD if part == "TL074" else [("3", "2", "1"), ("5", "6", "7")]
        for _, _, o in table:
            if o in pins:
                names.append(f"{ref}_x{o}")
    return names

def names_text(board):
    comps = {c[0]: c for c in board.comps}
    def nets_of(refs):
        seen = []
        for ref in refs:
            for net in comps[ref][3].values():
                if net not in seen and net not in ("GND", "+15V", "-15V"):
                    seen.append(net)
        return seen
    input_refs = [r for r in comps if sheet_of(r) == "/vstup/"]
    eq_refs = [r for r in comps if sheet_of(r) == "/korektor/"]
    out_refs = [r for r in comps if sheet_of(r) == "/vystup/"]
    input_nets = nets_of(input_refs) + opamp_inner_nodes(board, input_refs)
    eq_nets = [n for n in nets_of(eq_refs) if n not in ("en",)] + opamp_inner_nodes(board, eq_refs)
    out_nets = [n for n in nets_of(out_refs) if n not in ("sw", "pk")] + opamp_inner_nodes(board, out_refs)
    faders = [f"RV3{k + 1:02d}" for k in range(29)]
    trims_a = [f"RV4{k + 1:02d}" for k in range(29)]
    trims_b = [f"RV5{k + 1:02d}" for k in range(29)]
    caps = []
    for k in range(29):
        n = f"{k + 1:02d}"
        series, gyr = BAND_CAPS[k]
        caps += [f"C{6 - 2 * i}{n}" for i in range(len(series))]
        caps += [f"C{7 - 2 * i}{n}" for i in range(len(gyr))]
    # Tolerance table: the table's row classes are fixed (A ±2 %, B ±5 %, C ±10 %, D ±20 %,
    # E ±30 %, F -10/+100 %, G -20/+80 %); each row takes the next part of its class:
    # precision resistors, band film capacitors, the small paralleled capacitors and the
    # detector capacitor, pots, trims, electrolytics, ceramics.
    main_caps = [c for c in caps if c[1] in "67"]
    pools = {
        "A": ["R101", "R102", "R103", "R104", "R105", "R106", "R107", "R108", "R109", "R110",
              "R201", "R202", "R901", "R902", "R903", "R904", "R905", "R906", "R907", "R908", "R909"],
        "B": main_caps[:34],
        "C": [c for c in caps if c[1] in "45"] + ["C901"] + main_caps[34:38],
        "D": ["RV901", "RV102", "RV301", "RV315", "RV329"],
        "E": ["RV401", "RV410", "RV420", "RV501", "RV510", "RV520"],
        "F": [f"C0{i:02d}" for i in range(1, 11)],
        "G": [f"C0{i:02d}" for i in range(11, 17)],
    }
    classes = "AAAAAABABAAAAAAABBBEBBBBCCBBBDCAACAAAACCBBEBBBCBBDEDBBBEDEBBBBBEBBCDCCBBBCCCFFFGGFCFCCFFCFGGFFGGCBBCA"
    assert len(classes) == 101, len(classes)
    taken = {k: iter(v) for k, v in pools.items()}
    tolerance = [next(taken[c]) for c in classes]
    assert len(set(tolerance)) == 101

    entries = [
        ("INPUT_NET", "IN_P"), ("SECOND_INPUT", "IN_N"),
        ("SUPPLY_POS", "+15V"), ("SUPPLY_NEG", "-15V"), ("THIRD_COMMON", "GND"),
        ("EN_NODE", "en"), ("SW_NODE", "sw"), ("OUT_PLUS_NODE", "OUT_P"), ("OUT_MINUS_NODE", "OUT_N"),
        ("PK_NODE", "pk"),
        # Outputs of the output stage's front/back state-space probe: the level amplifier's
        # output, then the two balanced outputs.
        ("FRONT_BACK_NET_1", "LV_O"), ("FRONT_BACK_NET_2", "OUT_P"), ("FRONT_BACK_NET_3", "OUT_N"),
        ("LEVEL_POT", "RV901"), ("FURTHER_POT", "RV102"), ("EQ_SWITCH", "SW201"),
        ("BAND_POTS", " ".join(faders)), ("TRIM_A_POTS", " ".join(trims_a)),
        ("TRIM_B_POTS", " ".join(trims_b)), ("BAND_CAPS", " ".join(caps)),
        ("IDEAL_OPAMPS", " ".join(["U201"] + [f"U30{i}" for i in range(1, 8)])),
        ("FOLLOWERS", "Q101 Q102"),
        ("BLOCK_INPUT", "vstup"), ("BLOCK_NETWORK", "korektor"), ("BLOCK_OUTPUT", "výstup"),
        ("BLOCK_SLOW", "špička"),
        ("NETS_INPUT", " ".join(input_nets)), ("NETS_NETWORK", " ".join(eq_nets)),
        ("NETS_OUTPUT", " ".join(out_nets)),
        ("TOLERANCE_NAMES", " ".join(tolerance)),
        ("ELAB_IDEAL_DIODES", "D901 D902"), ("ELAB_GAIN_CAPPED", ""),
        ("DEFAULT_POTS", " ".join(faders + ["RV901", "RV102"])), ("DEFAULT_DC_SHORTED", "C901"),
        ("DEFAULT_SWITCH_1", "SW201"), ("DEFAULT_SWITCH_2", "SW_PWR"), ("DEFAULT_SWITCH_3", "SW_PAD"),
        ("DEFAULT_INPUT_1", "IN_P"), ("DEFAULT_INPUT_2", "IN_N"),
        ("DEFAULT_SUPPLY_1", "+15V"), ("DEFAULT_SUPPLY_2", "-15V"),
        ("BOARD_SHORT_NAME", "VRK47"), ("BOARD_NAME_LIST", "vstup korektor výstup"),
    ]
    return format_names("the equalizer board", entries)

def format_names(title, entries):
    """The names file: one KEY: text entry per line, long lists wrapped after 12 names."""
    out = [f"# Names of {title}, one entry per line: KEY: text.",
           "# A line that starts with white space continues the entry above it (after a line break).",
           "# Lists are texts split on white space. Written by the board's design script; edit the design there."]
    for key, text in entries:
        words = text.split()
        if len(words) > 12:
            out.append(f"{key}: " + " ".join(words[:12]))
            for i in range(12, len(words), 12):
                out.append("  " + " ".join(words[i:i + 12]))
        else:
            out.append(f"{key}: {text}".rstrip())
    return "\n".join(out) + "\n"

def write_names(path, title, entries):
    with open(path, "w", encoding="utf-8") as f:
        f.write(format_names(title, entries))

if __name__ == "__main__":
    if "--calibrate" in sys.argv:
        calibrate()
    board = build_board(read_band_resistors())
    with open(os.path.join(HERE, "board.net"), "w") as f:
        f.write(netlist_text(board))
    with open(os.path.join(HERE, "board_names.txt"), "w", encoding="utf-8") as f:
        f.write(names_text(board))

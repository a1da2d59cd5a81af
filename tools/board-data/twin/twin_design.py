#!/usr/bin/env python3
"""The twin board: a ten-band octave graphic equalizer built like the equalizer board.

Run without arguments to rewrite board.net and names.txt beside this file.
Run with --calibrate (needs ngspice) to re-derive the per-band gyrator resistors
into band_resistors.txt.
"""
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from board_design import (Board, OPAMP_MACRO, QUAD, e96, netlist_text, peak_of, quad,  # noqa: E402
                          rkm_text, rkm_value, write_names)

BAND_FREQS = [31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]
# Capacitors of each band in table order: the first group is the series capacitor
# (a pair in parallel where it holds two), the second the gyrator capacitor.
BAND_CAPS = [
    [["330n"], ["330n"]], [["150n", "15n"], ["150n"]], [["68n", "15n"], ["68n"]],
    [["33n", "10n"], ["47n"]], [["10n", "10n"], ["22n"]], [["10n"], ["10n"]],
    [["4n7", "470p"], ["4n7"]], [["2n2", "330p"], ["2n2"]], [["1n", "220p"], ["1n"]],
    [["680p"], ["680p"]],
]
R_SUM = 10000.0      # the two summing resistors of the equalizer amplifier
R_FADER = 47000.0    # band faders, linear slide pots
R_LEVEL = 47000.0    # level pot
# The level control's law keeps 35 ohm at each end of the track; its default 0.5128.
LEVEL_DEFAULT = 0.5128 * 0.9985106382978723 + 0.0007446808510638298
BAND_FILE = os.path.join(HERE, "band_resistors.txt")
BANDS = len(BAND_FREQS)


def band_tag(k):
    return f"T{k + 1:02d}"


def read_band_resistors():
    rows = []
    with open(BAND_FILE) as f:
        for line in f:
            line = line.split("#")[0].split()
            if line:
                rows.append((float(line[1]), float(line[2])))
    assert len(rows) == BANDS
    return rows


def cap_refs(k):
    n = f"{k + 1:02d}"
    series, gyr = BAND_CAPS[k]
    return ([f"C{6 - 2 * i}{n}" for i in range(len(series))], [f"C{7 - 2 * i}{n}" for i in range(len(gyr))])


def build_board(band_rs):
    b = Board()
    # Input stage: emitter followers into a unity differential amplifier; ten = IN_P - IN_N.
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
    b.add("R110", "47k", "R", {"1": "IN_DN", "2": "ten"})
    b.add("U101", "TL072", "TL072", {"3": "IN_DP", "2": "IN_DN", "1": "ten", "8": "+15V", "4": "-15V"})

    # Equalizer network: the summing amplifier with a 47k fader per band between its inputs.
    b.add("R201", rkm_text(R_SUM), "R", {"1": "ten", "2": "EQ_P"})
    b.add("R202", rkm_text(R_SUM), "R", {"1": "EQ_O", "2": "EQ_N"})
    b.add("SW201", "EQ_ON", "SW_SPDT", {"1": "EQ_O", "2": "EQ_SEL", "3": "ten"})
    units = []
    for k in range(BANDS):
        t = band_tag(k)
        n = f"{k + 1:02d}"
        w, x, y, g = (f"{t}_{s}" for s in ("W", "X", "Y", "G"))
        b.add(f"RV3{n}", rkm_text(R_FADER), "R_Potentiometer_Slide", {"1": "EQ_P", "2": w, "3": "EQ_N"})
        series, gyr = BAND_CAPS[k]
        s_refs, g_refs = cap_refs(k)
        for ref, value in zip(s_refs, series):
            b.add(ref, value, "C", {"1": w, "2": x})
        for ref, value in zip(g_refs, gyr):
            b.add(ref, value, "C", {"1": x, "2": y})
        rg, rl = band_rs[k]
        b.add(f"R6{n}", rkm_text(rg), "R", {"1": y, "2": "GND"})
        b.add(f"R7{n}", rkm_text(rl), "R", {"1": x, "2": g})
        units.append((y, g, g))
    quad(b, "U301", units[0:4])
    quad(b, "U302", units[4:8])
    quad(b, "U201", [("EQ_P", "EQ_N", "EQ_O"), ("EQ_SEL", "tsw", "tsw"), units[8], units[9]])

    # Output stage: inverting level amplifier around the 47k pot (unity at the default
    # level), then a unity inverter to each output.
    r_in = 10000.0
    r_fb = e96(r_in + (2 * LEVEL_DEFAULT - 1) * R_LEVEL)
    b.add("R901", rkm_text(r_in), "R", {"1": "tsw", "2": "LV_1"})
    b.add("RV901", rkm_text(R_LEVEL), "R_Potentiometer", {"1": "LV_1", "2": "LV_W", "3": "LV_3"})
    b.add("R902", rkm_text(r_fb), "R", {"1": "LV_3", "2": "LV_O"})
    b.add("R903", "10k", "R", {"1": "LV_O", "2": "DRV_A"})
    b.add("R904", "10k", "R", {"1": "DRV_A", "2": "OUT_P"})
    b.add("R905", "10k", "R", {"1": "OUT_P", "2": "DRV_B"})
    b.add("R906", "10k", "R", {"1": "DRV_B", "2": "OUT_N"})
    quad(b, "U901", [("GND", "LV_W", "LV_O"), ("GND", "DRV_A", "OUT_P"), ("GND", "DRV_B", "OUT_N"), None])

    # Supply decoupling.
    for i in range(4):
        pins = {"1": "+15V", "2": "GND"} if i % 2 == 0 else {"1": "GND", "2": "-15V"}
        b.add(f"C0{i + 1:02d}", "10u", "C_Polarized", pins)
    for i in range(4):
        b.add(f"C0{i + 5:02d}", "100n", "C", {"1": "+15V" if i % 2 == 0 else "-15V", "2": "GND"})
    return b


# ---------------------------------------------------------------------------
# Calibration: ground-leg and series-leg resistances that put every band, boosted
# alone with the other faders at mid, on its centre with +12 dB.
def band_caps_farads(k):
    return tuple(sum(rkm_value(c) for c in group) for group in BAND_CAPS[k])


def calibration_deck(rg, rl, workdir):
    lines = ["twin network calibration", OPAMP_MACRO, "Vin in 0 dc 0 ac 1", "Rsrc in en 0.01",
             f"RIN en A {R_SUM}", f"RFB SO B {R_SUM}", "XS A B SO oa", "RLD SO 0 30k"]
    for k in range(BANDS):
        cs, cg = band_caps_farads(k)
        lines += [f"RFA{k} A W{k} {R_FADER / 2}", f"RFB{k} W{k} B {R_FADER / 2}",
                  f"CS{k} W{k} X{k} {cs}", f"CG{k} X{k} Y{k} {cg}",
                  f"RG{k} Y{k} 0 {rg[k]}", f"RL{k} X{k} G{k} {rl[k]}", f"XG{k} Y{k} G{k} G{k} oa"]
    lines.append(".control")
    top = 0.9985106382978723 + 0.0007446808510638298
    for k in range(BANDS):
        f = BAND_FREQS[k]
        lines += [f"alter RFA{k} = {R_FADER * top}", f"alter RFB{k} = {R_FADER * (1 - top)}",
                  f"ac dec 400 {f / 1.6} {f * 1.6}", f"wrdata {workdir}/band{k}.txt vdb(SO)",
                  f"alter RFA{k} = {R_FADER / 2}", f"alter RFB{k} = {R_FADER / 2}"]
    lines += [".endc", ".end"]
    return "\n".join(lines) + "\n"


def measure_peaks(rg, rl):
    with tempfile.TemporaryDirectory() as work:
        deck = os.path.join(work, "cal.cir")
        with open(deck, "w") as f:
            f.write(calibration_deck(rg, rl, work))
        subprocess.run(["ngspice", "-b", deck], capture_output=True)
        peaks = []
        for k in range(BANDS):
            with open(os.path.join(work, f"band{k}.txt")) as f:
                pts = [tuple(map(float, line.split()[:2])) for line in f if line.strip()]
            peaks.append(peak_of(pts))
    return peaks


def calibrate():
    rl = [400.0] * BANDS
    rg = []
    for k in range(BANDS):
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
    rows = [(e96(rg[k]), e96(rl[k]), rg[k], rl[k]) for k in range(BANDS)]
    check = measure_peaks([r[0] for r in rows], [r[1] for r in rows])
    with open(BAND_FILE, "w") as f:
        f.write("# band  ground-leg  series-leg   (E96 parts; ideal values and the boosted\n"
                "#                                 peak with these parts in the comment)\n")
        for k, (g, l, ig, il) in enumerate(rows):
            f.write(f"{band_tag(k)} {g:9.0f} {l:7.1f}   # {ig:9.0f} {il:7.1f}  "
                    f"peak {check[k][0]:9.2f} Hz {check[k][1]:6.3f} dB\n")


# ---------------------------------------------------------------------------
def opamp_inner_nodes(board, refs):
    names = []
    for ref, _, part, pins in board.comps:
        if ref not in refs or part not in ("TL072", "TL074"):
            continue
        table = QUAD if part == "TL074" else [("3", "2", "1"), ("5", "6", "7")]
        names += [f"{ref}_x{o}" for _, _, o in table if o in pins]
    return names


def names_entries(board):
    comps = {c[0]: c for c in board.comps}

    def stage(ref):
        d = "".join(c for c in ref if c.isdigit())
        return {"0": "power", "1": "input", "9": "output"}.get(d[0], "network")

    def nets_of(refs, skip):
        seen = []
        for ref in refs:
            for net in comps[ref][3].values():
                if net not in seen and net not in ("GND", "+15V", "-15V") and net not in skip:
                    seen.append(net)
        return seen

    refs = {s: [r for r in comps if stage(r) == s] for s in ("input", "network", "output", "power")}
    caps = []
    for k in range(BANDS):
        s_refs, g_refs = cap_refs(k)
        caps += s_refs + g_refs
    assert len(caps) == 27
    faders = [f"RV3{k + 1:02d}" for k in range(BANDS)]
    return [
        ("TWIN_BAND_POTS", " ".join(faders)),
        ("TWIN_LEVEL_POT", "RV901"),
        ("TWIN_EQ_SWITCH", "SW201"),
        ("TWIN_BAND_CAPS", " ".join(caps)),
        ("TWIN_IDEAL_OPAMPS", "U201 U301 U302"),
        ("TWIN_FOLLOWERS", "Q101 Q102"),
        ("TWIN_NETWORK_INPUT", "ten"),
        ("TWIN_OUTPUT_INPUT", "tsw"),
        ("TWIN_NETS_INPUT", " ".join(nets_of(refs["input"], ()) + opamp_inner_nodes(board, refs["input"]))),
        ("TWIN_NETS_NETWORK", " ".join(nets_of(refs["network"], ("ten",)) +
                                       opamp_inner_nodes(board, refs["network"]))),
        ("TWIN_NETS_OUTPUT", " ".join(nets_of(refs["output"], ("tsw",)) + opamp_inner_nodes(board, refs["output"]))),
        # The low-gain record's pots: five faders at their listed positions.
        ("PARAMS_3K_POTS", "RV302 RV304 RV306 RV308 RV310"),
        # The alternative record: the network and the input stage without the output
        # stage and the decoupling, the network's output as an auxiliary input.
        ("TWIN_ALT_LEFT_OUT_1", " ".join(refs["output"])),
        ("TWIN_ALT_LEFT_OUT_2", " ".join(refs["power"])),
        ("TWIN_ALT_TERMINATION", "tsw"),
        ("TWIN_ALT_FOLLOWERS", "Q101 Q102"),
    ]


if __name__ == "__main__":
    if "--calibrate" in sys.argv:
        calibrate()
    board = build_board(read_band_resistors())
    with open(os.path.join(HERE, "board.net"), "w") as f:
        f.write(netlist_text(board).replace("vrk-h47.kicad_sch", "twin.kicad_sch"))
    write_names(os.path.join(HERE, "names.txt"), "the twin board", names_entries(board))

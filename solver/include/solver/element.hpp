// Element records: the thirteen device kinds an elaborated circuit is made of.
//
// Every element is a plain record of node numbers and doubles, so lists of
// elements copy by value. Currents are counted as leaving a node through the
// element (the residual's sign convention). Noise samples (xc, xb, xn, x and
// the 1/f section states) are state written by the per-sample noise update.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "solver/circuit.hpp"

namespace solver {

enum class ElementKind : std::uint8_t {
    R = 0, Diode, Bjt, Pmos, DiodeRs, Njfet, OpAmp, OpAmp2, Isrc, Noise, Noise1f, Gyr, NlCap,
};

// Linear conductance g [S]: g·(va − vb) leaves a and enters b.
struct R {
    Node a = 0, b = 0;
    double g = 0.0;
};

// Junction diode, anode a, cathode k; junction uses n·Vt; vz adds reverse breakdown.
struct Diode {
    Node a = 0, k = 0;
    double is_ = 0.0;
    double n = 0.0;
    std::optional<double> vz;
};

// Bipolar transistor. nq > 0 switches on shot noise scaled by xc and xb; `lin`,
// when present with both values finite, freezes the device at (vbe, vbc).
struct Bjt {
    Node c = 0, b = 0, e = 0;
    double is_ = 0.0, nf = 0.0, bf = 0.0, br = 0.0;
    bool npn = true;
    double nq = 0.0, xc = 0.0, xb = 0.0;
    std::optional<std::pair<double, double>> lin;
};

// P-channel MOS transistor (drain and source swap roles by voltage).
struct Pmos {
    Node d = 0, g = 0, s = 0;
    double kp = 0.0, vt = 0.0, lambda = 0.0;
};

// Diode with series resistance rs [Ω], solved in closed form.
struct DiodeRs {
    Node a = 0, k = 0;
    double is_ = 0.0, n = 0.0, rs = 0.0;
};

// N-channel JFET; ns [V] is the overdrive smoothing width (at least 0.001).
struct Njfet {
    Node d = 0, g = 0, s = 0;
    double beta = 0.0, vp = 0.0, lambda = 0.0, ns = 0.0, nb = 0.0, xn = 0.0;
};

// Single-stage op-amp: vmax·tanh(gain·(vp − vm)/vmax) behind conductance gout.
struct OpAmp {
    Node p = 0, m = 0, o = 0;
    double gain = 0.0, vmax = 0.0, gout = 0.0;
};

// Two-stage op-amp with internal node x.
struct OpAmp2 {
    Node p = 0, m = 0, x = 0, o = 0;
    double gm = 0.0, ilim = 0.0, vmax = 0.0, gout = 0.0, voff = 0.0, vdb = 0.0, kdb = 0.0, vn2 = 0.0, xn = 0.0,
           inj = 0.0;
};

// Current source: i (scaled by the source factor) driven into a, drawn from b.
struct Isrc {
    Node a = 0, b = 0;
    double i = 0.0;
};

// White-noise current source of one-sided density s2 [A²/Hz], present sample x.
struct Noise {
    Node a = 0, b = 0;
    double s2 = 0.0, x = 0.0;
};

// 1/f noise current source: six first-order sections at 1 Hz … 100 kHz.
struct Noise1f {
    Node a = 0, b = 0;
    double amp2 = 0.0, dt = 0.0, a0 = 0.0;
    std::array<double, 6> y{};
    double x = 0.0;
};

// Gyrator: g·(vc − vd) leaves a and enters b; −g·(va − vb) leaves c and enters d.
struct Gyr {
    Node a = 0, b = 0, c = 0, d = 0;
    double g = 0.0;
};

// Nonlinear capacitor in companion form.
struct NlCap {
    Node a = 0, b = 0;
    double c0 = 0.0, q_sat = 0.0, q_prev = 0.0, i_prev = 0.0, k = 0.0;
};

// The variant index is the kind: keep the order of ElementKind.
using Element = std::variant<R, Diode, Bjt, Pmos, DiodeRs, Njfet, OpAmp, OpAmp2, Isrc, Noise, Noise1f, Gyr, NlCap>;

inline ElementKind kind_of(const Element& element) noexcept { return static_cast<ElementKind>(element.index()); }

std::vector<Element> clone_elements(const std::vector<Element>& elements);

// "R { a: 3, b: 0, g: 0.001 }": the text form used in messages.
std::string element_text(const Element& element);

// Current and slope of a diode branch.
struct DioCurrent {
    double i = 0.0;  // [A]
    double g = 0.0;  // di/dv [S]
};

// A diode in series with a resistance, solved in closed form through the Wright
// omega function (interpolated in the process-wide OMEGA_TABLE).
struct Dio {
    double is = 0.0;       // saturation current [A]
    double nvt = 0.0;      // n·Vt [V]
    double rs = 0.0;       // total series resistance [Ω]
    double ln_term = 0.0;  // ln(is·rs/nvt), kept with rs

    // A branch with its logarithm term computed.
    static Dio with_law(double is, double nvt, double rs) noexcept;
    // The same diode with `ohms` more in series.
    [[nodiscard]] Dio with_series(double ohms) const noexcept;
    // Current through diode and resistance at voltage v across both. Allocates nothing.
    [[nodiscard]] DioCurrent current(double v) const noexcept;
};
std::string dio_text(const Dio& dio);

}  // namespace solver

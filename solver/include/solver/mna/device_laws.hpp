// The device laws: terminal currents of every element kind and their
// derivatives, added into a residual and a Jacobian.
//
// Every stamp skips ground rows and columns silently. f[k] accumulates the
// current leaving node k into the device; jm[r][c] = ∂f[r]/∂v(c).
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "solver/element.hpp"

namespace solver {

// Where a law reads node voltages and adds its currents and derivatives.
struct StampTarget {
    const double* x;  // n unknowns: x[k − 1] is node k
    double* jm;       // n·n row-major
    double* f;        // n
    std::size_t n;

    double v(Node k) const noexcept { return k == 0 ? 0.0 : x[k - 1]; }
    void add_f(Node k, double i) const noexcept {
        if (k != 0) f[k - 1] += i;
    }
    void add_jm(Node r, Node c, double g) const noexcept {
        if (r != 0 && c != 0) jm[(r - 1) * n + (c - 1)] += g;
    }
    // The current i leaves a and enters b; g = ∂i/∂(va − vb).
    void two_terminal(Node a, Node b, double i, double g) const noexcept {
        add_f(a, i);
        add_f(b, -i);
        add_jm(a, a, g);
        add_jm(b, b, g);
        add_jm(a, b, -g);
        add_jm(b, a, -g);
    }
};

// Resistor: i = g·(v(a) − v(b)), conductance g.
inline void stamp_resistor(const R& r, const StampTarget& t) noexcept {
    t.two_terminal(r.a, r.b, r.g * (t.v(r.a) - t.v(r.b)), r.g);
}

// A current x delivered into a and drawn from b.
inline void stamp_injection(const StampTarget& t, Node a, Node b, double x) noexcept {
    t.add_f(a, -x);
    t.add_f(b, x);
}

// Law switches of a system (see `MnaSystem`).
struct LawFlags {
    bool fast = false;
    bool pmos_symmetric = false;
    bool njfet_gate_drain = false;
};

struct BranchEval {
    double i;  // current from the first terminal to the second
    double g;  // its derivative by the branch voltage
};

// Diode at branch voltage v, linearised at the evaluation point v_star: the
// current is the tangent through v_star (with the breakdown branch when vz is set).
BranchEval diode_law(const Diode& d, double v, double v_star) noexcept;

// Diode with series resistance, in closed form through ω (table when `fast`).
BranchEval diode_rs_law(const DiodeRs& d, double v, bool fast) noexcept;

struct PmosEval {
    Node high, low;  // terminal playing the source, terminal playing the drain
    bool swapped;    // the drain terminal plays the source
    double u;        // v(high) − v(low), never negative
    double vsg;      // v(high) − v(g)
    double i, gm, gds;
};

// Pmos roles and law at the present terminal voltages.
PmosEval pmos_law(const Pmos& p, double vd, double vg, double vs, bool symmetric) noexcept;

// The Pmos stamp: I leaves `high` and enters `low`.
void stamp_pmos(const StampTarget& t, Node high, Node gate, Node low, double i, double gm, double gds) noexcept;

// The one-stage op-amp, its tanh taken at the drive `u_at` (the present drive when absent).
void stamp_opamp(const OpAmp& op, const StampTarget& t, std::optional<double> u_at) noexcept;

// The op-amp's normalised drive u = gain·(v(p) − v(m))/vmax.
double opamp_drive(const OpAmp& op, const StampTarget& t) noexcept;

// The junction voltage a Diode is evaluated at without limiting.
inline double diode_voltage(const Diode& d, const StampTarget& t) noexcept { return t.v(d.a) - t.v(d.k); }

// Stamps element `e` with its law. `eval_point` is the limited evaluation
// point of a Diode (junction voltage) or an OpAmp (drive); other kinds ignore
// it. Isrc is scaled by `lambda`.
void stamp_element(const Element& e, const StampTarget& t, const LawFlags& flags, double lambda,
                   std::optional<double> eval_point = std::nullopt) noexcept;

}  // namespace solver

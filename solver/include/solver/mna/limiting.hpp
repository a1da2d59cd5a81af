// Newton step limiting of junction voltages and op-amp drives.
#pragma once

namespace solver {

// Junction-voltage limiting after Berkeley SPICE's pnjlim: above the critical
// voltage nVt·ln(nVt/(√2·is)) a jump of more than 2·nVt from `v_old` is
// replaced by a logarithmic step. Returns the voltage to evaluate at.
double junction_limit(double v, double v_old, double nvt, double is) noexcept;

struct DriveLimit {
    double u;      // drive to evaluate at
    bool limited;  // whether the step was really held back
};

// Op-amp drive limiting: a jump across saturation goes to 0, other steps are
// held to ½·|u_old| + 4; a held step that changes nothing visible through the
// tanh (both ends deep in saturation) is released again and not reported.
DriveLimit drive_limit(double u, double u_old) noexcept;

}  // namespace solver

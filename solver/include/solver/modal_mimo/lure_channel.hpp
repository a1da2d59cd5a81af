// One static nonlinearity of a modal Lur'e model and its linearisation at the operating point.
#pragma once

namespace solver {

// Element law g(e) = conductance·(e − depth·knee·tanh(e/knee)),
// slope g′(e) = conductance·(1 − depth·(1 − tanh²(e/knee))).
struct LureChannel {
    double conductance = 0.0;  // [S]
    double knee = 0.0;         // [V]
    double depth = 0.0;
    double e_op = 0.0;      // channel input at the operating point [V]
    double g_op = 0.0;      // g(e_op) [A]
    double slope_op = 0.0;  // g′(e_op) [S]
};

// The parameters of one channel as a caller gives them: (conductance, knee, depth).
struct LureChannelParams {
    double conductance = 0.0;
    double knee = 0.0;
    double depth = 0.0;
};

}  // namespace solver

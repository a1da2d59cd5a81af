// The constants of the output transformer: windings, core, losses, load.
//
// All secondary quantities are referred to the primary side. The values come
// from a parameter text (see param_text.hpp); two such texts are built in.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace trafo {

struct TrafoModel {
    double n1 = 0.0;     // primary turns
    double ratio = 0.0;  // turns ratio (kept, not used by the step)
    double ae = 0.0;     // core cross-section [m²]
    double le = 0.0;     // magnetic path length in iron [m]
    double lg = 0.0;     // air-gap length [m]
    double rp = 0.0;     // primary winding resistance [Ω]
    double rsec = 0.0;   // secondary branch series resistance [Ω]
    double rl = 0.0;     // load resistance [Ω]
    double llk = 0.0;    // leakage inductance [H]
    double cs = 0.0;     // stray capacitance across the load [F]
    double rc = 0.0;     // core-loss resistance across the winding [Ω]
    double rs = 0.0;     // nominal source resistance [Ω] (kept; the state carries its own)
    double ms = 0.0;     // saturation magnetisation [A/m]
    double a = 0.0;      // anhysteretic shape parameter [A/m]
    double k = 0.0;      // pinning parameter [A/m]
    double c = 0.0;      // reversible fraction

    // One of the built-in parameter sets: B when `use_set_b`, else A. The
    // plug-in uses set B. Both texts hold every key, so this cannot fail.
    static TrafoModel embedded(bool use_set_b);
};

// The 16 keys in the order of the fields above.
inline constexpr std::string_view TRAFO_PARAM_KEYS[16] = {"n1", "ratio", "ae", "le", "lg", "rp", "rsec", "rl",
                                                          "llk", "cs", "rc", "rs", "ms", "a", "k", "c"};

// Reads all 16 keys from a parameter text; the first missing key gives
// "params.txt: chýba `<key>`", the first value that is not finite (or, for a key
// the core step divides by, not positive) "params.txt: neplatná hodnota `<key>`".
std::expected<TrafoModel, std::string> parse_trafo_params(std::string_view text);

}  // namespace trafo

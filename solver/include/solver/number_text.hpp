// Number texts for messages: shortest round-trip forms of doubles.
#pragma once

#include <string>

namespace solver {

// Shortest text that reads back to `value`: exponent form ("1e-9", "1.5e16")
// for magnitudes from 1e16 up and below 1e-4 (zero excepted), otherwise plain
// decimals with whole numbers ending in ".0"; "NaN", "inf", "-inf".
std::string debug_double(double value);

// Shortest round-trip text in exponent form: "1e-14", "2.5e-9", "0e0".
std::string exp_double(double value);

// Shortest round-trip text in plain decimal form, whole numbers without ".0": "20", "0.0258".
std::string plain_double(double value);

}  // namespace solver

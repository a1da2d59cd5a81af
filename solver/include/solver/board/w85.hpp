// Parameter builders of the JFET stage (the W85 board): base, stage and unit records,
// the flicker-noise assignment from an operating point, and the insert re-wiring.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "solver/circuit.hpp"
#include "solver/model_params.hpp"

namespace solver::board {

// The stage's JFET constants; W85_JFET_BVP ("beta in mA/V², pinch-off in V") may replace them.
inline constexpr double kW85JfetBeta = 8.93e-4;
inline constexpr double kW85JfetVp = -2.8;
inline constexpr double kW85JfetLambda = 0.02;

// Transistor part of the flicker assignment: sources only when enabled, amplitude I^af · kf.
struct FlickerBjt {
    bool enabled = false;
    double kf = 0.0;
    double af = 1.0;
};

ModelParams build_w85_base();
ModelParams build_w85_params(bool env_override);
ModelParams build_w85_params_from_env();
ModelParams build_w85_unit(std::uint32_t unit);

// (beta A/V², pinch-off V) from a W85_JFET_BVP text: exactly two leading comma-separated
// numbers, both finite, beta > 0 and pinch-off < 0; anything else gives nothing.
std::optional<std::pair<double, double>> parse_w85_jfet_bvp(std::string_view text);

// Fills `flicker` from the DC operating point of `circuit` under `p`. Errors: the
// operating point's, unchanged (flicker then empty), and "{ref}: hodnota" for a
// resistor whose value does not read (the sources found before it stay).
std::expected<void, std::string> assign_flicker_sources(ModelParams& p, const Circuit& circuit, double c_lo,
                                                        double c_hi, double c_tight, const FlickerBjt& bjt);

// Moves the insert pins to the insert net and makes that net a termination (on), or undoes it (off).
void set_w85_rewire(ModelParams& p, bool on);

// The seeded draw of the unit spread and of the flicker coefficients: u in [0, 1).
double w85_draw(std::uint64_t seed, std::string_view key) noexcept;

}  // namespace solver::board

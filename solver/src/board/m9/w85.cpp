// The JFET stage's records, its flicker-noise assignment and the insert re-wiring.
#include "solver/board/w85.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "solver/board/m3.hpp"
#include "solver/board/w85_store.hpp"
#include "solver/dc_start.hpp"
#include "solver/fnv.hpp"
#include "solver/hash_uniform.hpp"
#include "solver/part_table.hpp"
#include "solver/sections.hpp"
#include "solver/utf8.hpp"
#include "solver/value/rkm_value.hpp"
#include "solver/value/unit_table.hpp"

namespace solver::board {
namespace {

// Matched by index to w85_stage_pot_names, and only as many are applied as both lists hold.
constexpr double kStagePositions[9] = {0.0004, 0.002, 0.0014, 0.9998, 0.649, 0.5, 0.3991, 0.2443, 0.02};
// Positions for the three pots of unit 1, then for unit 2 on the next line.
constexpr double kUnit1Positions[3] = {0.2152, 0.2909, 0.651};
constexpr double kUnit2Positions[3] = {0.4326, 0.0887, 0.327};
// Resistor flicker threshold: 4kT/100 over the band 0.01 … 20 kHz (19980 Hz wide).
constexpr double kFlickerFloor = 1.6567788e-22 * 19980.0;

// insert_or_assign makes a later position replace an earlier one.
void set_pot(ModelParams& p, std::string_view name, double x) { p.pot_positions.insert_or_assign(std::string(name), x); }

// Copies the names into owned strings for the record.
std::vector<std::string> owned(std::span<const std::string_view> names) { return {names.begin(), names.end()}; }

bool listed(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// True when the reference has a row of the default table with an upper deviation of at most 0.021.
bool tight_tolerance(std::string_view ref) {
    // The first row with a matching name decides the result, and a reference with no row counts as
    // not tight.
    for (const ToleranceRow& row : m3_tolerance_table()) {
        if (row.name == ref) return row.upper <= 0.021;
    }
    return false;
}

// A string made only of whitespace, or an empty one, gives an empty view.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

// Gives the same value for the same seed and key, which is why unit and flicker draws can be
// repeated.
double w85_draw(std::uint64_t seed, std::string_view key) noexcept { return hash_uniform(mixed_seed(seed), key); }

// Every W85 pot starts at 0.5, the switch is on, and the supplies are +15 V and −15 V.
ModelParams build_w85_base() {
    ModelParams p = ModelParams::defaults();
    p.pot_positions.clear();
    for (std::string_view pot : w85_pot_names()) set_pot(p, pot, 0.5);
    p.switch_states.clear();
    p.switch_states.insert_or_assign(std::string(w85_switch_name()), true);
    p.opamp_gain = 200000.0;
    p.dc_shorted_caps = owned(w85_dc_shorted_names());
    p.input1_net = std::string(w85_input_1_net());
    p.input2_net = std::string(w85_input_2_net());
    p.supplies = {{std::string(w85_supply_1_net()), 15.0}, {std::string(w85_supply_2_net()), -15.0}};
    p.jfet_a_beta = 0.002;
    p.jfet_a_vp = -2.0;
    p.jfet_a_lambda = 0.02;
    return p;
}

// Splits the text on commas and stops at the first piece that is not a complete number. Exactly
// two numbers must be read. Beta is given in thousandths. For example, "2.5,-2" gives (0.0025,
// −2), while "2,-2,3" or "2,,-2" gives nullopt. Text that is not valid UTF-8 is rejected.
std::optional<std::pair<double, double>> parse_w85_jfet_bvp(std::string_view text) {
    if (first_invalid_utf8(text)) return std::nullopt;
    std::vector<double> numbers;
    while (true) {
        const auto comma = text.find(',');
        std::string_view piece = text.substr(0, comma);
        // A decimal number may carry a plus sign.
        if (piece.size() > 1 && piece[0] == '+' && piece[1] != '-' && piece[1] != '+') piece.remove_prefix(1);
        double v = 0.0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
        // A piece must be read in full. An empty piece ends the loop.
        if (ec != std::errc() || end != piece.data() + piece.size() || piece.empty()) break;
        numbers.push_back(v);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (numbers.size() != 2) return std::nullopt;
    const double beta = numbers[0] * 0.001;
    const double vp = numbers[1];
    // Values the JFET law cannot use keep the defaults.
    if (!std::isfinite(beta) || !std::isfinite(vp) || !(beta > 0.0) || !(vp < 0.0)) return std::nullopt;
    return std::pair{beta, vp};
}

// Replaces the base JFET values with the W85 constants. The environment variable is read only when
// env_override is set, and a missing or unusable value keeps the constants.
ModelParams build_w85_params(bool env_override) {
    ModelParams p = build_w85_base();
    p.opamp_gain = 200000.0;
    p.diode_rs = 0.66;
    p.jfet_a_beta = kW85JfetBeta;
    p.jfet_a_vp = kW85JfetVp;
    p.jfet_a_lambda = kW85JfetLambda;
    if (env_override) {
        if (const char* value = std::getenv("W85_JFET_BVP")) {
            if (const auto bvp = parse_w85_jfet_bvp(value)) {
                p.jfet_a_beta = bvp->first;
                p.jfet_a_vp = bvp->second;
                p.jfet_a_lambda = kW85JfetLambda;
            }
        }
    }
    // Set after any override, so the emission coefficient is always 3.2.
    p.jfet_a_ns = 3.2;
    const auto stage = w85_stage_pot_names();
    for (std::size_t i = 0; i < stage.size() && i < std::size(kStagePositions); ++i) {
        set_pot(p, stage[i], kStagePositions[i]);
    }
    // Replaces any excluded list with the W85 left-out names.
    p.excluded_components = owned(w85_left_out_names());
    return p;
}

ModelParams build_w85_params_from_env() { return build_w85_params(true); }

// Never reads the environment. The unit number seeds the draws, so each unit gets the same spread
// every time. Beta varies by up to ±5 % and Vp by up to ±3 %. For example, a draw of 1 gives beta
// × 1.05.
ModelParams build_w85_unit(std::uint32_t unit) {
    ModelParams p = build_w85_params(false);
    p.two_stage_opamps = true;
    p.diode_is_spread = 0.3;
    const double u1 = w85_draw(unit, w85_spread_key_1());
    const double u2 = w85_draw(unit, w85_spread_key_2());
    p.jfet_a_beta *= 1.0 + 0.05 * (2.0 * u1 - 1.0);
    p.jfet_a_vp *= 1.0 + 0.03 * (2.0 * u2 - 1.0);
    p.spread_on = true;
    p.spread_excluded = owned(w85_spread_exclusion_names());
    p.noise_on = true;
    const auto set_unit = [&p](std::span<const std::string_view> pots, const double (&values)[3]) {
        for (std::size_t i = 0; i < pots.size() && i < 3; ++i) set_pot(p, pots[i], values[i]);
    };
    // Only units 1 and 2 get pot settings and keep spread on. Any other unit turns spread off, but
    // its JFET values are still varied.
    if (unit == 1) {
        set_unit(w85_unit1_pot_names(), kUnit1Positions);
    } else if (unit == 2) {
        set_unit(w85_unit2_pot_names(), kUnit2Positions);
    } else {
        p.spread_on = false;
    }
    return p;
}

// Clears the list, finds the DC operating point, and returns its error if it fails. Non-excluded
// resistors then get a flicker term from the voltage across them. BJTs of part rows 7 or 8 get one
// from an estimated current, but only when bjt.enabled is set. Parts missing from the table, and
// pins with no voltage, are skipped.
std::expected<void, std::string> assign_flicker_sources(ModelParams& p, const Circuit& circuit, double c_lo,
                                                        double c_hi, double c_tight, const FlickerBjt& bjt) {
    p.flicker_noise.clear();
    const auto op = operating_point_ladder(circuit, p, std::nullopt);
    if (!op) return std::unexpected(op.error());
    // Looks up the voltage of the named pin as "<ref>.<pin>".
    const auto voltage = [&](const NetlistComponent& c, std::string_view pin) {
        return resolve_named_value(circuit, op->voltages, c.ref + "." + std::string(pin));
    };
    for (const NetlistComponent& c : circuit.netlist.components) {
        if (listed(p.excluded_components, c.ref)) continue;
        const auto part = find_part(fnv1a64(c.part));
        if (!part) continue;
        if (part->cls == PartClass::Resistor) {
            const auto v1 = voltage(c, "1");
            const auto v2 = voltage(c, "2");
            if (!v1 || !v2) continue;
            // Only the text before the first '/' is parsed, so "10k / 1%" is read as "10k".
            const std::string_view text = trim(std::string_view(c.value).substr(0, c.value.find('/')));
            const auto value = parse_rkm_value(text, RES_UNITS);
            // A value that cannot be parsed stops the whole pass with an error naming the
            // reference.
            if (!value) return std::unexpected(c.ref + ": hodnota");
            // The parsed resistance is scaled by the record's spread factor for this reference.
            const double r = *value * p.spread_factor(c.ref);
            // Tight parts use c_tight. The others get x = c_lo + (c_hi − c_lo) × draw, because (w
            // + 1)/2 gives back the draw, and the draw is keyed by the seed and "flick." + ref.
            double x = c_tight;
            if (!tight_tolerance(c.ref)) {
                const double w = 2.0 * w85_draw(p.seed, "flick." + c.ref) - 1.0;
                x = c_lo + (c_hi - c_lo) * (w + 1.0) / 2.0;
            }
            const double y = std::abs(*v1 - *v2) * x;
            const double ln10 = std::log(10.0);
            // Since ln 1000 / ln 10 = 3, the test keeps a term only when 3y²/r² > kFlickerFloor/r.
            // The stored value leaves out the factor of 3.
            if (y * y * std::log(1000.0) / (ln10 * r * r) > kFlickerFloor / r) {
                p.flicker_noise.emplace_back(c.ref, y * y / (ln10 * r * r));
            }
        } else if (part->cls == PartClass::Bjt && (part->bjt_row == 7 || part->bjt_row == 8) && bjt.enabled) {
            const auto v2 = voltage(c, "2");
            const auto v3 = voltage(c, "3");
            if (!v2 || !v3) continue;
            // The current is estimated from the voltage between pins 3 and 2. A negative result is
            // raised to 0 before the power, so pow never gets a negative base.
            const double i = std::expm1((*v3 - *v2) / 0.032315) * 1.25e-12 / 290.0;
            p.flicker_noise.emplace_back(c.ref, std::pow(std::max(i, 0.0), bjt.af) * bjt.kf);
        }
    }
    return {};
}

// First removes any remap of either pin and every termination on the rewire net, so calling it
// twice with on = true adds no duplicates. When on, it then remaps both pins to the net and
// appends one termination after the existing ones.
void set_w85_rewire(ModelParams& p, bool on) {
    const std::string_view pin1 = w85_rewire_pin_1();
    const std::string_view pin2 = w85_rewire_pin_2();
    const std::string_view net = w85_rewire_net();
    std::erase_if(p.pin_remap, [&](const auto& entry) { return entry.first == pin1 || entry.first == pin2; });
    // A termination and its resistance are index-matched: remove both, so that the
    // terminations after it keep their own resistances.
    for (std::size_t k = p.extra_inputs.size(); k-- > 0;) {
        // The loop runs from the end, so erasing entry k does not move any entry still to be
        // checked.
        if (p.extra_inputs[k] != net) continue;
        p.extra_inputs.erase(p.extra_inputs.begin() + static_cast<std::ptrdiff_t>(k));
        if (k < p.extra_input_resistances.size()) {
            p.extra_input_resistances.erase(p.extra_input_resistances.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    if (on) {
        p.pin_remap.emplace_back(std::string(pin1), std::string(net));
        p.pin_remap.emplace_back(std::string(pin2), std::string(net));
        p.extra_inputs.emplace_back(net);
    }
}

}  // namespace solver::board

// Test tooling: board variants as SPICE decks, run in batch by ngspice.
#include "spice_deck.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <numbers>
#include <random>
#include <set>
#include <sstream>

#include "rkm_text.hpp"
#include "solver/board/elaboration_lists.hpp"
#include "solver/board/part_names.hpp"
#include "solver/fnv.hpp"
#include "solver/part_table.hpp"
#include "solver/circuit.hpp"
#include "solver/sections.hpp"

namespace solver::board::test_tools {
namespace {

// Switch contacts become plain resistors so a switch changes only element values, never the
// circuit's topology; this lets changes_for and run's alter lines flip switches between cases.
constexpr double kOpen = 1e15;  // an open switch contact
constexpr double kClosed = 0.1;

// Seventeen significant digits with %g let a double be written to the deck and read back without
// losing precision.
std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Gives the mapped value as an optional double, so a bool map entry comes back as 1.0 or 0.0.
// Callers fall back with value_or when the key is absent.
template <class Map>
std::optional<double> lookup(const Map& map, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

struct Bjt {
    double is, nf, bf;
    bool npn;
};
// BJT parameters by the part table's row: rows 2 and 3 share one set, rows 7 and 8 are PNP, and
// any other unlisted row falls to a PNP default.
Bjt bjt_row(std::uint8_t row) {
    switch (row) {
        case 1: return {1.1e-11, 1.33, 162, true};
        case 2:
        case 3: return {1e-14, 1.0, 300, true};
        case 4: return {8e-13, 1.18, 315, true};
        case 5: return {1e-14, 1.0, 60, true};
        case 6: return {1e-14, 1.0, 100, true};
        case 7:
        case 8: return {1.25e-12, 1.25, 290, false};
        default: return {1e-14, 1.0, 100, false};
    }
}

// References of the components an op-amp module absorbs (its section), as the solver finds them.
std::set<std::string> section_members(const Netlist& netlist) {
    // The circuit is renumbered on every call, and build and elements_of each call this once per
    // pass.
    const Circuit circuit = number_nodes(netlist);
    std::set<std::string> out;
    for (const Section& section : collect_sections(circuit)) out.insert(section.members.begin(), section.members.end());
    return out;
}

// The capacitance that sets a module's speed: the last capacitor of part "C" on its pin-12 net.
std::optional<double> module_speed_cap(const Netlist& netlist, const NetlistComponent& module) {
    // Returns the capacitance of the first section whose owner is this module; none means no
    // section claims the module, which build reports as an error.
    const Circuit circuit = number_nodes(netlist);
    for (const Section& section : collect_sections(circuit)) {
        if (section.owner == module.ref) return section.c;
    }
    return std::nullopt;
}

// Typed op-amps: transconductance, internal capacitance, DC gain at full gain, output conductance.
struct TypedOpAmp {
    // The fields are the op-amp's transconductance, internal capacitance, DC gain at full gain and
    // output conductance. text() turns them into RX = a0·gain_ramp_/gm, CX = cx and RO = 1/gout.
    // The unity-gain frequency is gm/(2π·cx); for the first row that is 2π·5e-5/(2π·1e-11) = 5
    // MHz.
    double gm, cx, a0, gout;
};
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr TypedOpAmp kTyped[] = {{kTwoPi * 5e-5, 1e-11, 45000.0, 1.0 / 150.0},
                                 {kTwoPi * 5e-5, 1e-11, 300000.0, 1.0 / 50.0},
                                 {kTwoPi * 3e-5, 3e-11, 160000.0, 1.0 / 75.0},
                                 {kTwoPi * 3e-5, 3e-11, 200000.0, 1.0 / 75.0}};

// The values of the two-terminal elements of a variant at a record, in a fixed order.
std::expected<std::vector<SpiceElement>, std::string> elements_of(
    const Netlist& netlist, const ModelParams& p, const std::function<std::string(const std::string&)>& node) {
    // Both build and changes_for depend on this order following netlist.components. Two records of
    // the same netlist then give element lists that line up index by index.
    std::vector<SpiceElement> out;
    // Each pin resolves through this lookup, and build's pin lambda does the same. A pin_remap
    // entry is searched first and the first match wins; after that comes the netlist's own
    // pin_to_net. An unconnected pin yields nullopt.
    const auto net = [&](const NetlistComponent& c, std::string_view pin) -> std::optional<std::string> {
        const auto key = pin_key(c.ref, pin);
        for (const auto& [k, n] : p.pin_remap) {
            if (k == key) return node(n);
        }
        const auto it = netlist.pin_to_net.find(key);
        if (it == netlist.pin_to_net.end()) return std::nullopt;
        return node(it->second);
    };
    // Drops an element when either end is unconnected or both ends land on one node. A record that
    // shorts or opens a pin differently therefore changes the element count, which changes_for
    // rejects.
    const auto add = [&](std::string name, char kind, const std::optional<std::string>& a,
                         const std::optional<std::string>& b, double value) {
        if (a && b && *a != *b) out.push_back({std::move(name), kind, *a, *b, value});
    };
    // Components absorbed into an op-amp module's section are written by the module's macro, so
    // they are skipped here and in build.
    const auto members = section_members(netlist);
    for (const NetlistComponent& c : netlist.components) {
        if (contains(p.excluded_components, c.ref) || members.contains(c.ref)) continue;
        // Parts are found by the FNV-1a hash of the part name; a part missing from the table is
        // skipped silently.
        const auto part = find_part(fnv1a64(c.part));
        if (!part) continue;
        // Value precedence is the record's override for this reference, then the component's RKM
        // value text; if neither gives a number, the reference is reported.
        const auto value = [&](const auto& overrides) -> std::expected<double, std::string> {
            if (auto v = lookup(overrides, c.ref)) return *v;
            if (auto v = rkm_value(c.value)) return *v;
            return std::unexpected(c.ref + ": value '" + c.value + "'");
        };
        switch (part->cls) {
            case PartClass::Resistor: {
                auto v = value(p.value_overrides);
                if (!v) return std::unexpected(v.error());
                add("R" + c.ref, 'R', net(c, "1"), net(c, "2"), *v);
                break;
            }
            case PartClass::Capacitor: {
                auto v = value(p.capacitance_overrides);
                if (!v) return std::unexpected(v.error());
                add("C" + c.ref, 'C', net(c, "1"), net(c, "2"), *v);
                break;
            }
            case PartClass::Potentiometer: {
                auto v = value(p.value_overrides);
                if (!v) return std::unexpected(v.error());
                // The wiper position defaults to 0.5 and is clamped away from 0 and 1 so neither
                // half becomes a zero-ohm element. For example, 10 kΩ at 0.3 gives 3 kΩ from pin 1
                // to the wiper and 7 kΩ from the wiper to pin 3.
                const double x = std::clamp(lookup(p.pot_positions, c.ref).value_or(0.5), 1e-6, 0.999999);
                add("R" + c.ref + "_a", 'R', net(c, "1"), net(c, "2"), *v * x);
                add("R" + c.ref + "_b", 'R', net(c, "2"), net(c, "3"), *v * (1.0 - x));
                break;
            }
            case PartClass::Fixed1k: add("R" + c.ref, 'R', net(c, "1"), net(c, "2"), 1000.0); break;
            case PartClass::SwitchOnOff: {
                // A missing switch state counts as off; a stored true reads back as 1.0 and
                // converts to on.
                const bool on = lookup(p.switch_states, c.ref).value_or(false);
                add("R" + c.ref, 'R', net(c, "1"), net(c, "2"), on ? kClosed : kOpen);
                break;
            }
            case PartClass::SwitchChangeover: {
                const bool on = lookup(p.switch_states, c.ref).value_or(false);
                // On closes the 2–1 contact and opens 2–3; off does the opposite. Both resistors
                // are always present, so flipping the switch only changes their values.
                add("R" + c.ref + "_1", 'R', net(c, "2"), net(c, "1"), on ? kClosed : kOpen);
                add("R" + c.ref + "_3", 'R', net(c, "2"), net(c, "3"), on ? kOpen : kClosed);
                break;
            }
            default: break;
        }
    }
    return out;
}

}  // namespace

// Builds the deck in one pass. Two-terminal R and C values go to elements_, so later records can
// alter them. All other devices, sources, terminations and loads become text lines in
// other_lines_. Every net named on the way gets a SPICE node.
std::expected<SpiceDeck, std::string> SpiceDeck::build(const Netlist& netlist, const ModelParams& p,
                                                       std::span<const BlockDesc> blocks, AcSource input1,
                                                       AcSource input2) {
    SpiceDeck deck;
    // Only the address of the netlist is kept; changes_for reads it later, so the netlist must
    // outlive the deck.
    deck.netlist_ = &netlist;
    deck.opamp_gain_ = p.opamp_gain;
    deck.opamp_gbw_ = p.opamp_gbw;
    // The share of full DC gain given to typed op-amps is reached at a gain of 200000 and capped
    // at 1. For example, a gain of 100000 gives 0.5.
    deck.gain_ramp_ = std::min(p.opamp_gain / 200000.0, 1.0);
    // SPICE nodes are named in first-use order: after the emplace the map size counts the new net,
    // so the first net becomes n1, the next n2. GND maps to 0 and is never stored, so it gets no
    // RG tie in text().
    const auto node = [&deck](const std::string& net) -> std::string {
        if (net == "GND") return "0";
        auto [it, fresh] = deck.nodes_.emplace(net, "");
        if (fresh) it->second = "n" + std::to_string(deck.nodes_.size());
        return it->second;
    };
    auto elements = elements_of(netlist, p, node);
    if (!elements) return std::unexpected(elements.error());
    // elements_of is run before the loop below, so R and C nets are numbered first. Nodes created
    // later, such as inductor inner nodes, come after them.
    deck.elements_ = std::move(*elements);

    auto& lines = deck.other_lines_;
    const auto pin = [&](const NetlistComponent& c, std::string_view name) -> std::optional<std::string> {
        const auto key = pin_key(c.ref, name);
        for (const auto& [k, n] : p.pin_remap) {
            if (k == key) return node(n);
        }
        const auto it = netlist.pin_to_net.find(key);
        if (it == netlist.pin_to_net.end()) return std::nullopt;
        return node(it->second);
    };
    const auto ideal_diodes = ideal_law_diodes();
    const auto members = section_members(netlist);
    for (const NetlistComponent& c : netlist.components) {
        if (contains(p.excluded_components, c.ref) || members.contains(c.ref)) continue;
        const auto part = find_part(fnv1a64(c.part));
        if (!part) continue;
        switch (part->cls) {
            case PartClass::Resistor:
            case PartClass::Capacitor:
            case PartClass::Potentiometer:
            case PartClass::Fixed1k:
            case PartClass::SwitchOnOff:
            // These classes were already written into elements_ by elements_of.
            case PartClass::SwitchChangeover: break;
            case PartClass::Diode: {
                // Pin 1 is taken as the cathode and pin 2 as the anode; the SPICE D line wants the
                // anode first.
                const auto k = pin(c, "1");
                const auto a = pin(c, "2");
                if (!a || !k) break;
                if (c.value == kValueDiodeSeriesRs) {
                    // The series-resistance law: (Is, n) chosen by the record's series resistance.
                    const bool low = p.diode_rs < 5.0;
                    lines.push_back("D" + c.ref + " " + *a + " " + *k + " DM_" + c.ref);
                    lines.push_back(".model DM_" + c.ref + " D(IS=" + number(low ? 4.1e-9 : 2.5e-9) +
                                    " N=" + number(low ? 1.93 : 1.75) + " RS=" + number(p.diode_rs) + ")");
                    break;
                }
                double is = 2.5e-9, n = 1.75;
                // Membership in the ideal-law list takes precedence over the component's value
                // text; any other value keeps the default pair.
                if (std::find(ideal_diodes.begin(), ideal_diodes.end(), c.ref) != ideal_diodes.end()) {
                    is = 1e-14, n = 1.0;
                } else if (c.value == kValueDiodeTypeA || c.value == kValueDiodeTypeC) {
                    is = 1e-9, n = 1.9;
                } else if (c.value == kValueDiodeTypeB) {
                    is = 2e-6, n = 1.3;
                }
                lines.push_back("D" + c.ref + " " + *a + " " + *k + " DM_" + c.ref);
                lines.push_back(".model DM_" + c.ref + " D(IS=" + number(is) + " N=" + number(n) + ")");
                break;
            }
            case PartClass::Bjt: {
                const auto col = pin(c, "1");
                const auto base = pin(c, "2");
                const auto em = pin(c, "3");
                if (!col || !base || !em) break;
                const Bjt t = bjt_row(part->bjt_row);
                lines.push_back("Q" + c.ref + " " + *col + " " + *base + " " + *em + " QM_" + c.ref);
                lines.push_back(".model QM_" + c.ref + (t.npn ? " NPN(" : " PNP(") + "IS=" + number(t.is) +
                                " NF=" + number(t.nf) + " BF=" + number(t.bf) + " BR=5)");
                break;
            }
            case PartClass::OpAmpGeneric: {
                // One subcircuit instance is written per unit whose three pins all connect, named
                // by the reference and the unit's output pin so units of one package stay
                // distinct.
                for (const OpAmpUnit& unit : units_of(*part->units)) {
                    const auto plus = pin(c, unit.plus);
                    const auto minus = pin(c, unit.minus);
                    const auto out = pin(c, unit.out);
                    if (plus && minus && out) {
                        lines.push_back("X" + c.ref + "_" + std::string(unit.out) + " " + *plus + " " + *minus + " " +
                                        *out + " opamp");
                    }
                }
                break;
            }
            case PartClass::NjfetA:
            case PartClass::NjfetB: {
                const auto d = pin(c, "1");
                const auto g = pin(c, "2");
                const auto src = pin(c, "3");
                if (!d || !g || !src) break;
                const bool a = part->cls == PartClass::NjfetA;
                const double beta = a ? p.jfet_a_beta : p.jfet_b_beta;
                const double vp = a ? p.jfet_a_vp : p.jfet_b_vp;
                const double lambda = a ? p.jfet_a_lambda : p.jfet_b_lambda;
                // The width of the softplus knee comes from the record only for type A, floored at
                // 0.001. Type B uses a fixed width.
                const double w = a ? std::max(p.jfet_a_ns * 0.025852, 0.001) : 0.038778;
                // The solver's law: a softplus overdrive, square law in saturation, drain above source.
                const std::string vgs = "(v(" + *g + ")-v(" + *src + "))";
                const std::string u = "(v(" + *d + ")-v(" + *src + "))";
                // Softplus w·ln(1+exp((vgs−vp)/w)) approaches vgs−vp well above pinch-off and
                // decays smoothly toward zero below it, so the current has no hard turn-off
                // corner.
                const std::string veff = "(" + number(w) + "*ln(1+exp((" + vgs + "-(" + number(vp) + "))/" + number(w) + ")))";
                const std::string m = "(1+" + number(lambda) + "*" + u + ")";
                // Below u = veff it uses the triode form 2β(veff·u − u²/2)·m, and above it the
                // saturation form β·veff²·m. At u = veff both give β·veff²·m, so the current is
                // continuous across the switch.
                lines.push_back("B" + c.ref + " " + *d + " " + *src + " I = " + u + " < " + veff + " ? " +
                                number(2 * beta) + "*(" + veff + "*" + u + "-0.5*" + u + "*" + u + ")*" + m + " : " +
                                number(beta) + "*" + veff + "*" + veff + "*" + m);
                break;
            }
            case PartClass::Inductor:
            case PartClass::InductorRs1:
            case PartClass::InductorRs2: {
                const auto n1 = pin(c, "1");
                const auto n2 = pin(c, "2");
                if (!n1 || !n2) break;
                double henries = 0.0, ohms = 0.0;
                // A plain inductor takes its henries from the value text. The two
                // series-resistance variants have fixed defaults picked by the value text, and a
                // value override sets their ohms. An inductance override applies to all three.
                if (part->cls == PartClass::Inductor) {
                    const auto v = rkm_value(c.value);
                    if (!v) return std::unexpected(c.ref + ": value '" + c.value + "'");
                    henries = *v;
                } else {
                    const bool small = c.value == kValueInductorRs2Small;
                    henries = small ? 0.012 : 0.1;
                    ohms = small ? 5.0 : 25.0;
                    if (auto o = lookup(p.value_overrides, c.ref)) ohms = *o;
                }
                if (auto h = lookup(p.inductance_overrides, c.ref)) henries = *h;
                if (part->cls == PartClass::Inductor) {
                    lines.push_back("L" + c.ref + " " + *n1 + " " + *n2 + " " + number(henries));
                } else if (part->cls == PartClass::InductorRs1) {
                    // This inner node is created here in nodes_, so it also receives an RG tie in
                    // text().
                    const std::string m = node(c.ref + "_m");
                    lines.push_back("RL" + c.ref + " " + *n1 + " " + m + " " + number(ohms));
                    lines.push_back("L" + c.ref + " " + m + " " + *n2 + " " + number(henries));
                } else {
                    // The inner node "_e" between the winding and its resistor; a termination there
                    // takes the resistor's place.
                    const std::string e = node(c.ref + "_e");
                    lines.push_back("L" + c.ref + " " + e + " " + *n1 + " " + number(henries));
                    // A termination on the inner node replaces the winding's resistor, so the
                    // resistor is left out when the termination is listed.
                    if (!contains(p.extra_inputs, c.ref + "_e")) {
                        lines.push_back("RL" + c.ref + " " + e + " " + *n2 + " " + number(ohms));
                    }
                }
                break;
            }
            case PartClass::OpAmpModule: {
                const auto speed = module_speed_cap(netlist, c);
                if (!speed) return std::unexpected(c.ref + ": module without its speed capacitor");
                // With CX fixed at 3e-11, the unity-gain frequency gm/(2π·3e-11) works out to
                // 0.003/speed Hz. For example, a 1 nF speed capacitor gives 3 MHz. RX = gain/gm
                // makes the DC gain equal to gain.
                const double gm = (0.003 / *speed) * kTwoPi * 3e-11;
                const double gain = 45000.0 * std::min(p.opamp_gain / 200000.0, 1.0);
                const auto plus = pin(c, "5");
                const auto minus = pin(c, "4");
                const auto out = pin(c, "10");
                if (!plus || !minus || !out) break;
                const std::string x = "x_" + c.ref;
                // The transconductance drives current into x from the plus/minus difference. A
                // unity buffer then copies x to e, which reaches the output through 150 Ω, and 250
                // kΩ sits across the inputs.
                lines.push_back("G" + c.ref + " 0 " + x + " " + *plus + " " + *minus + " " + number(gm));
                lines.push_back("RX" + c.ref + " " + x + " 0 " + number(gain / gm));
                lines.push_back("CX" + c.ref + " " + x + " 0 3e-11");
                lines.push_back("E" + c.ref + " e_" + c.ref + " 0 " + x + " 0 1");
                lines.push_back("RO" + c.ref + " e_" + c.ref + " " + *out + " 150");
                lines.push_back("RI" + c.ref + " " + *plus + " " + *minus + " 250000");
                break;
            }
            case PartClass::OpAmpTyped: {
                // The typed set is range-checked against kTyped before use. Every set that is used
                // is recorded so text() writes one subcircuit per set.
                const auto set = static_cast<std::size_t>(*part->typed_set);
                if (set >= std::size(kTyped)) return std::unexpected(c.ref + ": the deck writer has no model for " + c.part);
                deck.typed_sets_used_.insert(set);
                for (const OpAmpUnit& unit : units_of(*part->units)) {
                    const auto plus = pin(c, unit.plus);
                    const auto minus = pin(c, unit.minus);
                    const auto out = pin(c, unit.out);
                    if (plus && minus && out) {
                        lines.push_back("X" + c.ref + "_" + std::string(unit.out) + " " + *plus + " " + *minus + " " +
                                        *out + " opamp_t" + std::to_string(set));
                    }
                }
                break;
            }
            // A known part class with no case here makes the whole build fail instead of leaving
            // the part out.
            default: return std::unexpected(c.ref + ": the deck writer has no model for part " + c.part);
        }
    }
    // Supplies, inputs (a source behind the record's input resistance) and block loads.
    if (p.supplies_on) {
        // Supply sources are numbered only over nets present in the netlist, so skipped supplies
        // leave no gaps in VSUP names.
        int k = 0;
        for (const auto& [net, volts] : p.supplies) {
            if (netlist.nets.contains(net)) lines.push_back("VSUP" + std::to_string(++k) + " " + node(net) + " 0 dc " + number(volts));
        }
    }
    const std::pair<const std::string*, AcSource> inputs[] = {{&p.input1_net, input1}, {&p.input2_net, input2}};
    // k counts both input slots even when one net is missing, so input 2 is always VIN2/RIN2. The
    // source is DC 0 with an AC magnitude and phase, followed by any transient waveform text.
    int k = 0;
    for (const auto& [net, ac] : inputs) {
        ++k;
        if (!netlist.nets.contains(*net)) continue;
        const std::string src = "src" + std::to_string(k);
        lines.push_back("VIN" + std::to_string(k) + " " + src + " 0 dc 0 ac " + number(ac.magnitude) + " " +
                        number(ac.phase_deg) + " " + ac.waveform);
        lines.push_back("RIN" + std::to_string(k) + " " + src + " " + node(*net) + " " + number(p.input_resistance));
    }
    // Terminations: each existing net tied to ground through its resistance (100 ohm when unlisted);
    // an inductor's inner node is known to the deck only once its inductor is written.
    for (std::size_t t = 0; t < p.extra_inputs.size(); ++t) {
        const std::string& net = p.extra_inputs[t];
        const bool inner = deck.nodes_.contains(net);
        if (!netlist.nets.contains(net) && !inner) continue;
        // Resistances pair with extra_inputs by index, and a missing entry gives 100 Ω.
        const double ohms = t < p.extra_input_resistances.size() ? p.extra_input_resistances[t] : 100.0;
        lines.push_back("RTERM" + std::to_string(t + 1) + " " + node(net) + " 0 " + number(ohms));
    }
    int load = 0;
    for (const BlockDesc& block : blocks) {
        for (const BlockLoad& l : block.loads) {
            // A load with an empty target goes to ground; named nets get nodes here even if no
            // component touched them.
            const std::string target = l.target.empty() ? "0" : node(std::string(l.target));
            lines.push_back("RLOAD" + std::to_string(++load) + " " + node(std::string(l.name)) + " " + target + " " +
                            number(l.value));
        }
    }
    return deck;
}

// Unlike build's lambda, this never creates a node: an unknown net yields an empty string.
std::string SpiceDeck::node(std::string_view net) const {
    if (net == "GND") return "0";
    const auto it = nodes_.find(std::string(net));
    return it == nodes_.end() ? std::string() : it->second;
}

std::expected<std::map<std::string, double>, std::string> SpiceDeck::changes_for(const ModelParams& other) const {
    const auto node_of = [this](const std::string& net) { return node(net); };
    // The other record is re-elaborated using this deck's existing node names. A net that would
    // need a new node gets an empty name here.
    auto elements = elements_of(*netlist_, other, node_of);
    if (!elements) return std::unexpected(elements.error());
    // The circuit must be the same size and in the same order for alter statements to make sense.
    // Values are compared exactly, and only those that differ are returned, keyed by element name,
    // ready to use as SpiceCase::changes.
    if (elements->size() != elements_.size()) return std::unexpected("the other record changes the circuit's elements");
    std::map<std::string, double> changes;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        if ((*elements)[i].name != elements_[i].name) return std::unexpected("element order differs");
        if ((*elements)[i].value != elements_[i].value) changes.emplace(elements_[i].name, (*elements)[i].value);
    }
    return changes;
}

std::string SpiceDeck::text() const {
    std::ostringstream out;
    // The generic macro uses a fixed gm of 0.01: RX = gain/gm makes the DC gain equal to
    // opamp_gain_, and CX = gm/(2π·gbw) puts the unity-gain frequency at opamp_gbw_.
    const double gm = 0.01;
    out << "* board variant\n"
        << ".options temp=26.85 tnom=26.85\n"
        << ".subckt opamp p m o\n"
        << "G1 0 x p m " << number(gm) << "\n"
        << "RX x 0 " << number(opamp_gain_ / gm) << "\n"
        << "CX x 0 " << number(gm / (2.0 * std::numbers::pi * opamp_gbw_)) << "\n"
        << "EO e 0 x 0 1\nRO e o 100\n.ends\n";
    for (const std::size_t set : typed_sets_used_) {
        const TypedOpAmp& t = kTyped[set];
        out << ".subckt opamp_t" << set << " p m o\n"
            << "G1 0 x p m " << number(t.gm) << "\n"
            << "RX x 0 " << number(t.a0 * gain_ramp_ / t.gm) << "\n"
            << "CX x 0 " << number(t.cx) << "\n"
            << "EO e 0 x 0 1\nRO e o " << number(1.0 / t.gout) << "\n.ends\n";
    }
    for (const SpiceElement& e : elements_) out << e.name << " " << e.a << " " << e.b << " " << number(e.value) << "\n";
    for (const std::string& line : other_lines_) out << line << "\n";
    // The solver ties every node to ground through 1 GΩ.
    for (const auto& [net, n] : nodes_) out << "RG" << n << " " << n << " 0 1e9\n";
    return out.str();
}

std::expected<std::vector<Trace>, std::string> SpiceDeck::run(std::span<const SpiceCase> cases) const {
    std::random_device seed;
    // Two random numbers in the directory name keep concurrent runs from sharing files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kuv-board-spice-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(dir);
    // The deck's own element values, used to undo each case's alter statements.
    const auto values = [this] {
        std::map<std::string, double> v;
        for (const SpiceElement& e : elements_) v.emplace(e.name, e.value);
        return v;
    }();
    std::ostringstream deck;
    deck << text() << ".control\nset noaskquit\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SpiceCase& c = cases[i];
        // Each case applies its changes, runs its analysis, stores the expression as vector t<i>
        // and writes it to its own file. It then restores the altered elements so the next case
        // starts from the deck's values. A change naming an element outside elements_ makes
        // values.at throw.
        for (const auto& [name, v] : c.changes) deck << "alter " << name << " = " << number(v) << "\n";
        deck << c.analysis << "\n"
             << "let t" << i << " = " << c.expression << "\n"
             << "wrdata " << (dir / ("case" + std::to_string(i) + ".txt")).string() << " t" << i << "\n";
        for (const auto& [name, v] : c.changes) deck << "alter " << name << " = " << number(values.at(name)) << "\n";
    }
    deck << "quit\n.endc\n.end\n";
    const auto deck_path = dir / "deck.cir";
    std::ofstream(deck_path) << deck.str();
    const std::string command = "ngspice -b " + deck_path.string() + " > " + (dir / "log.txt").string() + " 2>&1";
    // The exit status is not checked; a failure shows up as a missing result file, and the first
    // 4000 characters of ngspice's log are returned with the error.
    std::system(command.c_str());
    std::vector<Trace> traces;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::ifstream in(dir / ("case" + std::to_string(i) + ".txt"));
        if (!in) {
            std::ifstream log(dir / "log.txt");
            std::ostringstream text;
            text << log.rdbuf();
            return std::unexpected("ngspice wrote no result for case " + std::to_string(i) + " (" + cases[i].analysis +
                                   "); its output:\n" + text.str().substr(0, 4000));
        }
        Trace trace;
        double x = 0.0, y = 0.0;
        while (in >> x >> y) trace.emplace_back(x, y);
        traces.push_back(std::move(trace));
    }
    std::filesystem::remove_all(dir);
    return traces;
}

}  // namespace solver::board::test_tools

// Netlist scans for the passive networks that op-amp models absorb.
#include "solver/sections.hpp"

#include "solver/fnv.hpp"
#include "solver/part_table.hpp"
#include "solver/value/rkm_value.hpp"

namespace solver {
namespace {

// Hashes the part text with fnv1a64 and looks the hash up in the part table; parts missing from
// the table give nullopt.
std::optional<PartInfo> part_of(const NetlistComponent& component) { return find_part(fnv1a64(component.part)); }

// Part text of the ordinary capacitor that compensates an external-compensation op-amp.
constexpr std::uint64_t kCompensationCapPart = fnv1a64("C");

}  // namespace

// The key is built by pin_key from the component's ref and the pin name; a pin with no entry in
// pin_to_net gives nullopt.
std::optional<std::string> pin_net(const Circuit& circuit, const NetlistComponent& component, std::string_view pin) {
    const auto it = circuit.netlist.pin_to_net.find(pin_key(component.ref, pin));
    if (it == circuit.netlist.pin_to_net.end()) return std::nullopt;
    return it->second;
}

// Takes a pin key that is already built, maps it to its net, then maps that net name to a value; a
// miss at either step gives nullopt.
std::optional<double> resolve_named_value(const Circuit& circuit, const std::unordered_map<std::string, double>& values,
                                          std::string pin_key) {
    const auto net = circuit.netlist.pin_to_net.find(pin_key);
    if (net == circuit.netlist.pin_to_net.end()) return std::nullopt;
    const auto value = values.find(net->second);
    if (value == values.end()) return std::nullopt;
    return value->second;
}

// Each op-amp module is compared with every other component, so the cost grows with the square of
// the component count.
std::vector<Section> collect_sections(const Circuit& circuit) {
    std::vector<Section> sections;
    const auto& components = circuit.netlist.components;
    for (const NetlistComponent& owner : components) {
        const auto owner_part = part_of(owner);
        // Components with an unknown part, or of any class other than OpAmpModule, own no section.
        if (!owner_part || owner_part->cls != PartClass::OpAmpModule) continue;
        const auto net3 = pin_net(circuit, owner, "3");
        const auto net12 = pin_net(circuit, owner, "12");
        const auto net9 = pin_net(circuit, owner, "9");

        // A section starts with the owner's ref, no members, zero capacitance and no capacitor
        // ref.
        Section section{owner.ref, {}, 0.0, {}};
        bool ok = false;
        for (const NetlistComponent& x : components) {
            // The owner never becomes a member of its own section.
            if (x.ref == owner.ref) continue;
            const auto part = part_of(x);
            if (!part) continue;
            const auto a = pin_net(circuit, x, "1");
            const auto b = pin_net(circuit, x, "2");
            // Only pins 1 and 2 of the candidate are compared, and a missing owner net never
            // matches.
            const auto touches = [&](const std::optional<std::string>& net) {
                return net && ((a && *a == *net) || (b && *b == *net));
            };
            bool member = false;
            // When the owner has no pin-3 net, a resistor falls through to the capacitor test and
            // counts only if its part is also flagged section_capacitor.
            if (net3 && part->cls == PartClass::Resistor) {
                member = touches(net3);
            } else if (part->section_capacitor) {
                const bool on12 = touches(net12);
                member = on12 || touches(net9);
                if (on12) {
                    // The last capacitor on pin 12 in netlist order decides.
                    const auto c = parse_capacitance(x.value);
                    // Each later pin-12 capacitor overwrites ok, c and c_ref. If a later value
                    // fails to parse, ok becomes false and c becomes 0, even when an earlier
                    // capacitor parsed.
                    ok = c.has_value();
                    section.c = c.value_or(0.0);
                    section.c_ref = x.ref;
                }
            }
            // A component is listed once even when both of its pins touch owner nets, and members
            // keep netlist order.
            if (member) section.members.push_back(x.ref);
        }
        // Sections whose pin-12 capacitor value did not parse are dropped, together with their
        // members.
        if (ok) sections.push_back(std::move(section));
    }
    return sections;
}

// Each T5 op-amp with both pin 1 and pin 8 connected is paired with every capacitor between those
// two nets, so one op-amp can produce several pairs.
std::vector<CompensationPair> pair_compensation_caps(const Circuit& circuit) {
    std::vector<CompensationPair> pairs;
    const auto& components = circuit.netlist.components;
    for (const NetlistComponent& opamp : components) {
        const auto part = part_of(opamp);
        if (!part || part->typed_set != TypedOpAmpSet::T5) continue;
        const auto a = pin_net(circuit, opamp, "1");
        const auto b = pin_net(circuit, opamp, "8");
        if (!a || !b) continue;
        for (const NetlistComponent& x : components) {
            // The comparison is between hashes of the part text, not between the strings
            // themselves.
            if (fnv1a64(x.part) != kCompensationCapPart) continue;
            const auto p1 = pin_net(circuit, x, "1");
            const auto p2 = pin_net(circuit, x, "2");
            if (!p1 || !p2) continue;
            // The capacitor may sit in either orientation across the two nets.
            if (!((*p1 == *a && *p2 == *b) || (*p1 == *b && *p2 == *a))) continue;
            // Capacitors whose value does not parse are skipped without an error.
            if (const auto c = parse_capacitance(x.value)) pairs.push_back(CompensationPair{opamp.ref, x.ref, *c});
        }
    }
    return pairs;
}

}  // namespace solver

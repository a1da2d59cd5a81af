// Board check: every count, identity and membership rule that the engines rely on.
// A broken edit of tools/board-data fails here with the name of what is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "rkm_text.hpp"
#include "solver/board/block_descriptors.hpp"
#include "solver/board/board_store.hpp"
#include "solver/board/elaboration_lists.hpp"
#include "solver/board/m11.hpp"
#include "solver/board/part_names.hpp"
#include "solver/circuit.hpp"
#include "solver/fnv.hpp"
#include "solver/part_table.hpp"

namespace solver::board {
namespace {

using Names = std::set<std::string, std::less<>>;

// Parses the board netlist once for the whole suite and numbers its nodes; every test reads the
// shared circuit_ through the static helpers below.
class BoardCheck : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        auto parsed = parse_netlist(board_netlist_text());
        ASSERT_TRUE(parsed) << "the board netlist does not parse: " << parsed.error();
        circuit_ = new Circuit(number_nodes(std::move(*parsed)));
    }
    static void TearDownTestSuite() {
        delete circuit_;
        circuit_ = nullptr;
    }
    static const Netlist& netlist() { return circuit_->netlist; }

    // Linear search by reference; it returns nullptr when the ref is absent, so tests ASSERT on it
    // before dereferencing.
    static const NetlistComponent* component(std::string_view ref) {
        for (const auto& c : netlist().components) {
            if (c.ref == ref) return &c;
        }
        return nullptr;
    }
    // nullopt covers both a missing component and a part the table does not know.
    static std::optional<PartClass> class_of(std::string_view ref) {
        const auto* c = component(ref);
        if (!c) return std::nullopt;
        const auto part = find_part(fnv1a64(c->part));
        if (!part) return std::nullopt;
        return part->cls;
    }
    // Looks up the net of one pin by the key that pin_key builds; nullopt for an unconnected or
    // unknown pin.
    static std::optional<std::string> pin(std::string_view ref, std::string_view name) {
        const auto it = netlist().pin_to_net.find(pin_key(ref, name));
        if (it == netlist().pin_to_net.end()) return std::nullopt;
        return it->second;
    }
    static std::vector<std::string> nets_of(std::string_view ref) {
        std::vector<std::string> nets;
        const std::string prefix = std::string(ref) + ".";
        for (const auto& [key, net] : netlist().pin_to_net) {
            // The prefix includes the dot, so R1 does not collect R10's pins, and keys with a
            // second dot after the prefix are left out.
            if (key.starts_with(prefix) && key.find('.', prefix.size()) == std::string::npos) nets.push_back(net);
        }
        return nets;
    }
    // Common nets are allowed to every variant and lie in no block, so the checks below treat them
    // apart.
    static Names common() { return Names(common_nets().begin(), common_nets().end()); }
    // Union of the nets of every block of variant v.
    static Names variant_nets(std::uint8_t v) {
        Names nets;
        for (const BlockDesc& b : block_descriptors(v)) nets.insert(b.nets.begin(), b.nets.end());
        return nets;
    }
    // References of the components that a variant keeps.
    static Names members(std::uint8_t v) {
        // The list names the components the variant leaves out; binary_search needs it sorted, and
        // every ref not in it counts as kept.
        const auto out = m11_variant_components(v);
        Names kept;
        for (const auto& c : netlist().components) {
            if (!std::binary_search(out.begin(), out.end(), c.ref)) kept.insert(c.ref);
        }
        return kept;
    }
    // Output nets (and inner nodes) of the connected op-amp units of a component.
    static std::vector<std::pair<std::string, std::string>> opamp_outputs(const NetlistComponent& c) {
        std::vector<std::pair<std::string, std::string>> out;
        // Parts without an op-amp unit table give no outputs; for each unit whose output pin is
        // connected, the pair holds the net and the inner node name formatted from ref and pin.
        const auto table = opamp_unit_table(fnv1a64(c.part));
        if (!table) return out;
        for (const OpAmpUnit& unit : units_of(*table)) {
            if (auto net = pin(c.ref, unit.out)) out.emplace_back(*net, format_opamp_node(c.ref, unit.out));
        }
        return out;
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline Circuit* circuit_ = nullptr;
};

TEST_F(BoardCheck, EveryComponentIsAKnownPartWithAReadableValue) {
    for (const auto& c : netlist().components) {
        const auto part = find_part(fnv1a64(c.part));
        ASSERT_TRUE(part) << c.ref << ": part '" << c.part << "' is not one the solver knows";
        // Only resistors, capacitors and potentiometers must carry a value that reads as a
        // schematic code.
        const bool valued = part->cls == PartClass::Resistor || part->cls == PartClass::Capacitor ||
                            part->cls == PartClass::Potentiometer;
        if (valued) {
            EXPECT_TRUE(test_tools::rkm_value(c.value)) << c.ref << ": value '" << c.value << "' does not read";
        }
        EXPECT_FALSE(nets_of(c.ref).empty()) << c.ref << " has no connected pin";
    }
    std::set<std::string> refs;
    // set::insert reports false for a reference already seen, which flags the duplicate.
    for (const auto& c : netlist().components) EXPECT_TRUE(refs.insert(c.ref).second) << c.ref << " given twice";
}

// Each case pairs a list's length with its expected count, which is 101 for the tolerance names.
TEST_F(BoardCheck, ListCounts) {
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t want;
        std::set<std::string_view> distinct;
    };
    // A list repeats a name exactly when its set of distinct names is smaller than the list.
    const auto distinct = [](std::span<const std::string_view> l) { return std::set<std::string_view>(l.begin(), l.end()); };
    const Case cases[] = {
        {"band pot list", band_pot_names().size(), kBandCount, distinct(band_pot_names())},
        {"trim A list", trim_a_pot_names().size(), kBandCount, distinct(trim_a_pot_names())},
        {"trim B list", trim_b_pot_names().size(), kBandCount, distinct(trim_b_pot_names())},
        {"capacitor list", band_capacitor_names().size(), kBandCapacitorCount, distinct(band_capacitor_names())},
        {"tolerance name list", tolerance_names().size(), 101, distinct(tolerance_names())},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.size, c.want) << c.what;
        EXPECT_EQ(c.distinct.size(), c.size) << c.what << " repeats a name";
    }
    EXPECT_EQ(slow_block_nets().size(), 1u) << "the clip node text must be one net name";
}

// Each named net must appear among the netlist's nets; the label says which role failed.
TEST_F(BoardCheck, NamedNetsExist) {
    const std::pair<const char*, std::string_view> nets[] = {
        {"input net", input_net_name()},
        {"common second input", second_input_net_name()},
        {"positive supply", positive_supply_net_name()},
        {"negative supply", negative_supply_net_name()},
        {"third common net", third_common_net_name()},
        {"en node", en_node_name()},
        {"sw node", sw_node_name()},
        {"positive output", out_plus_node_name()},
        {"negative output", out_minus_node_name()},
        {"clip node", pk_node_name()},
    };
    for (const auto& [what, name] : nets) {
        EXPECT_TRUE(netlist().nets.contains(std::string(name))) << what << " '" << name << "' is no net of the netlist";
    }
    EXPECT_EQ(third_common_net_name(), "GND") << "ground must be kept by every variant";
}

// The master blocks are indexed by role: 0 input stage, 1 equalizer network, 2 output stage, 3 the
// clip node alone; the supply names of the base record must match common nets 1 and 2.
TEST_F(BoardCheck, CrossEntryIdentities) {
    const auto master = m11_master_blocks();
    const auto has = [](const BlockDesc& b, std::string_view net) {
        return std::find(b.nets.begin(), b.nets.end(), net) != b.nets.end();
    };
    EXPECT_TRUE(has(master[0], en_node_name())) << "en must be solved by the input-stage block";
    EXPECT_TRUE(has(master[0], input_net_name())) << "the input net must be in the input-stage block";
    EXPECT_TRUE(has(master[0], second_input_net_name())) << "the second input must be in the input-stage block";
    EXPECT_TRUE(has(master[1], sw_node_name())) << "sw must be in the network block (it carries the load)";
    EXPECT_FALSE(has(master[1], en_node_name())) << "en is prepended to the network set, not listed in it";
    EXPECT_FALSE(has(master[2], sw_node_name())) << "sw is prepended to the output set, not listed in it";
    EXPECT_TRUE(has(master[2], out_plus_node_name()) && has(master[2], out_minus_node_name()))
        << "both output nodes must be in the output block";
    EXPECT_EQ(master[3].nets, std::vector<std::string_view>{pk_node_name()});
    const ModelParams base = build_m11_base();
    EXPECT_EQ(common_nets()[1], base.supplies[0].first);
    EXPECT_EQ(common_nets()[2], base.supplies[1].first);
}

// Within each block set, a net may be owned by one block only, must be a node of the circuit and
// must not be a common net.
TEST_F(BoardCheck, NoNetInTwoBlocksAndEveryBlockNetIsANode) {
    Names supplies = common();
    const std::pair<const char*, std::span<const BlockDesc>> sets[] = {
        {"whole board", m11_master_blocks()}, {"input stage", block_descriptors(0)},
        {"equalizer network", block_descriptors(1)}, {"output stage", block_descriptors(2)}};
    for (const auto& [what, blocks] : sets) {
        std::map<std::string_view, std::string_view> owner;
        for (const BlockDesc& b : blocks) {
            for (std::string_view net : b.nets) {
                // emplace leaves the first owner in place and returns it, so the message names
                // both blocks.
                const auto [it, fresh] = owner.emplace(net, b.name);
                EXPECT_TRUE(fresh) << what << ": net " << net << " is in block " << it->second << " and " << b.name;
                EXPECT_TRUE(circuit_->nodes.contains(std::string(net)))
                    << what << ": block " << b.name << " names " << net << ", which is no node of the circuit";
                EXPECT_FALSE(supplies.contains(net)) << what << ": block " << b.name << " names common net " << net;
            }
        }
    }
}

// Across the whole board every non-common net of the netlist, and every inner node of a connected
// op-amp unit, must be in exactly one master block.
TEST_F(BoardCheck, EveryNetAndInnerNodeHasOneMasterBlock) {
    const Names commons = common();
    std::map<std::string, int> count;
    for (const BlockDesc& b : m11_master_blocks()) {
        for (std::string_view net : b.nets) ++count[std::string(net)];
    }
    for (const auto& [net, pins] : netlist().nets) {
        if (commons.contains(net)) continue;
        // operator[] starts an unseen net at 0, so a net in no block is reported with a count of
        // 0.
        EXPECT_EQ(count[net], 1) << "net " << net << " is in " << count[net] << " blocks of the whole board";
    }
    for (const auto& c : netlist().components) {
        for (const auto& [out, inner] : opamp_outputs(c)) {
            EXPECT_EQ(count[inner], 1) << "inner node " << inner << " of " << c.ref << " is in " << count[inner]
                                       << " blocks of the whole board";
        }
    }
}

// For variants 0 to 2, each kept component may touch only its variant's block nets or common nets,
// and its op-amp inner nodes must lie in the variant's blocks; then every component must be in
// some variant, and one kept by several may touch only common nets.
TEST_F(BoardCheck, VariantMembership) {
    const Names commons = common();
    std::map<std::string, int> variants_of;
    // variants_of counts, per reference, how many of the three variants keep it.
    for (std::uint8_t v = 0; v < 3; ++v) {
        const Names nets = variant_nets(v);
        for (const std::string& ref : members(v)) {
            ++variants_of[ref];
            for (const std::string& net : nets_of(ref)) {
                EXPECT_TRUE(nets.contains(net) || commons.contains(net))
                    << "variant " << int(v) << ": " << ref << " touches " << net << " outside the variant";
            }
            for (const auto& [out, inner] : opamp_outputs(*component(ref))) {
                EXPECT_TRUE(nets.contains(inner))
                    << "variant " << int(v) << ": inner node " << inner << " of " << ref << " is in no block";
            }
        }
    }
    for (const auto& c : netlist().components) {
        const int n = variants_of[c.ref];
        EXPECT_GE(n, 1) << c.ref << " belongs to no variant";
        if (n > 1) {
            for (const std::string& net : nets_of(c.ref)) {
                EXPECT_TRUE(commons.contains(net)) << c.ref << " is in " << n << " variants but touches " << net;
            }
        }
    }
}

// Each boundary net of a variant must be the output of an op-amp unit among that variant's own
// components.
TEST_F(BoardCheck, VariantBoundariesAreOpAmpOutputs) {
    struct Case {
        std::uint8_t variant;
        std::string_view net;
        const char* what;
    };
    const Case cases[] = {{0, en_node_name(), "en"},
                          {1, sw_node_name(), "sw"},
                          {2, out_plus_node_name(), "positive output"},
                          {2, out_minus_node_name(), "negative output"}};
    for (const Case& c : cases) {
        bool driven = false;
        for (const std::string& ref : members(c.variant)) {
            // out is the net the unit drives; one match anywhere among the members is enough.
            for (const auto& [out, inner] : opamp_outputs(*component(ref))) driven |= out == c.net;
        }
        EXPECT_TRUE(driven) << c.what << " must be an op-amp output of variant " << int(c.variant);
    }
}

// For each band the fader must be the fader part, sit in the network and have all three pins
// connected, with pins 1 and 3 matching the first fader's; wipers must be distinct, both trims
// must be network potentiometers, and the trim settings must lie strictly between 0 and 1.
TEST_F(BoardCheck, BandsFadersTrimsAndCapacitors) {
    const Names network = members(1);
    std::optional<std::string> side1, side3;
    std::set<std::string> wipers;
    for (std::size_t i = 0; i < kBandCount; ++i) {
        const std::string_view fader = band_pot_names()[i];
        ASSERT_TRUE(component(fader)) << "band pot " << fader << " is not in the netlist";
        EXPECT_EQ(component(fader)->part, kPartFader) << fader;
        EXPECT_TRUE(network.contains(fader)) << fader << " is not in the equalizer network";
        const auto p1 = pin(fader, "1");
        const auto p3 = pin(fader, "3");
        ASSERT_TRUE(p1 && p3 && pin(fader, "2")) << fader << " has an unconnected pin";
        // The comma operator sets both sides from the first fader only; later faders are compared
        // with them.
        if (!side1) side1 = p1, side3 = p3;
        EXPECT_EQ(*p1, *side1) << fader << ": every fader runs between the same two amplifier sides";
        EXPECT_EQ(*p3, *side3) << fader << ": every fader runs between the same two amplifier sides";
        // insert fails when a wiper net is already taken by an earlier fader.
        EXPECT_TRUE(wipers.insert(*pin(fader, "2")).second) << fader << " shares its wiper net";
        for (std::string_view trim : {trim_a_pot_names()[i], trim_b_pot_names()[i]}) {
            ASSERT_TRUE(component(trim)) << "trim " << trim << " is not in the netlist";
            EXPECT_EQ(class_of(trim), PartClass::Potentiometer) << trim;
            EXPECT_TRUE(network.contains(trim)) << trim << " is not in the equalizer network";
        }
        EXPECT_GT(kTrimA[i], 0.0);
        EXPECT_LT(kTrimA[i], 1.0);
        EXPECT_GT(kTrimB[i], 0.0);
        EXPECT_LT(kTrimB[i], 1.0);
    }
    // Maps every net a band capacitor touches to the band indices of the capacitors on it; a net
    // may carry capacitors of one band only.
    std::map<std::string, std::set<int>> bands_of_net;
    for (std::size_t k = 0; k < kBandCapacitorCount; ++k) {
        const std::string_view cap = band_capacitor_names()[k];
        ASSERT_TRUE(component(cap)) << "capacitor " << cap << " is not in the netlist";
        EXPECT_EQ(class_of(cap), PartClass::Capacitor) << cap;
        EXPECT_TRUE(network.contains(cap)) << cap << " is not in the equalizer network";
        const auto value = test_tools::rkm_value(component(cap)->value);
        ASSERT_TRUE(value) << cap;
        // The netlist value must equal the nominal table value to a relative 1e-12.
        EXPECT_NEAR(*value / kCapNominal[k], 1.0, 1e-12) << cap << " is not the nominal value of capacitor " << k;
        for (const std::string& net : nets_of(cap)) bands_of_net[net].insert(kCapBand[k]);
    }
    for (const auto& [net, bands] : bands_of_net) {
        EXPECT_EQ(bands.size(), 1u) << "net " << net << " joins capacitors of several bands";
    }
    // Each fader's wiper net must reach at least one capacitor whose band index is the fader's
    // own.
    for (std::size_t i = 0; i < kBandCount; ++i) {
        const std::string wiper = *pin(band_pot_names()[i], "2");
        EXPECT_TRUE(bands_of_net.contains(wiper) && bands_of_net[wiper].contains(static_cast<int>(i)))
            << "band " << i << ": the fader's wiper feeds no capacitor of its band";
    }
}

// The level pot must be a 47 kΩ potentiometer of the output stage, the further pot a
// potentiometer, and the EQ switch either switch class within the equalizer network.
TEST_F(BoardCheck, ControlsAndSpecialParts) {
    ASSERT_TRUE(component(level_pot_name())) << "level pot";
    EXPECT_EQ(class_of(level_pot_name()), PartClass::Potentiometer);
    EXPECT_EQ(test_tools::rkm_value(component(level_pot_name())->value), 47000.0) << "the level pot is 47 kΩ";
    EXPECT_TRUE(members(2).contains(level_pot_name())) << "the level pot belongs to the output stage";
    ASSERT_TRUE(component(further_pot_name())) << "further pot";
    EXPECT_EQ(class_of(further_pot_name()), PartClass::Potentiometer);
    ASSERT_TRUE(component(eq_switch_name())) << "EQ switch";
    const auto sw = class_of(eq_switch_name());
    EXPECT_TRUE(sw == PartClass::SwitchChangeover || sw == PartClass::SwitchOnOff);
    EXPECT_TRUE(members(1).contains(eq_switch_name())) << "the EQ switch belongs to the equalizer network";

    // The network is linear only when every op-amp in it is in the ideal list, and nowhere else.
    Names network_opamps;
    // A network member counts as an op-amp when its unit table gives at least one connected
    // output.
    for (const std::string& ref : members(1)) {
        if (!opamp_outputs(*component(ref)).empty()) network_opamps.insert(ref);
    }
    // Set equality makes the ideal list match the network's op-amps in both directions.
    EXPECT_EQ(Names(ideal_opamp_names().begin(), ideal_opamp_names().end()), network_opamps);
    // Followers must be transistors of the input stage, and the ideal-law diodes, capped-gain
    // op-amps and tolerance rows must name existing parts of the right class.
    for (std::string_view q : follower_names()) {
        EXPECT_EQ(class_of(q), PartClass::Bjt) << q << " in the follower list is no transistor";
        EXPECT_TRUE(members(0).contains(q)) << q << " is a follower outside the input stage";
    }
    for (std::string_view d : ideal_law_diodes()) EXPECT_EQ(class_of(d), PartClass::Diode) << d;
    for (std::string_view u : capped_gain_opamps()) EXPECT_EQ(class_of(u), PartClass::OpAmpSingleStage) << u;
    for (std::string_view name : tolerance_names()) EXPECT_TRUE(component(name)) << name << " has a tolerance row but no part";
}

TEST_F(BoardCheck, NetworkStateDimensionIgnoresFadersAndSwitch) {
    // Every capacitor of the network variant is a band capacitor on block nets, so
    // its companion count is fixed by the netlist, whatever the faders or the switch do.
    const Names commons = common();
    // Only components that the network variant keeps are counted.
    const Names network = members(1);
    std::size_t caps = 0;
    for (const std::string& ref : network) {
        if (class_of(ref) != PartClass::Capacitor) continue;
        const auto nets = nets_of(ref);
        // Capacitors touching only common nets are left out of the count.
        if (std::all_of(nets.begin(), nets.end(), [&](const std::string& n) { return commons.contains(n); })) continue;
        ++caps;
    }
    EXPECT_EQ(caps, kBandCapacitorCount);
    EXPECT_TRUE(network.contains(eq_switch_name()));
}

}  // namespace
}  // namespace solver::board

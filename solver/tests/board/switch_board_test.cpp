// The switch board: its data, the second tolerance table, the stepped settings and the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "other_boards.hpp"
#include "rkm_text.hpp"
#include "solver/board/m5.hpp"
#include "solver/board/path_block.hpp"
#include "solver/board/switch_board.hpp"
#include "solver/board/switch_store.hpp"
#include "solver/fnv.hpp"
#include "solver/hash_uniform.hpp"
#include "solver/part_table.hpp"

namespace solver::board {
namespace {

using test_tools::switch_board_circuit;

// Searches the switch board netlist by reference and returns a pointer into the netlist that
// switch_board_circuit() returns, or nullptr when no component has that reference.
const NetlistComponent* component(std::string_view ref) {
    for (const auto& c : switch_board_circuit().netlist.components) {
        if (c.ref == ref) return &c;
    }
    return nullptr;
}

// Returns nullopt in two cases: the reference is not in the netlist, or its part name's fnv1a64
// hash has no entry in the part table. Callers can therefore ASSERT on the result before they
// dereference component() for the same name.
std::optional<PartClass> class_of(std::string_view ref) {
    const auto* c = component(ref);
    if (!c) return std::nullopt;
    const auto part = find_part(fnv1a64(c->part));
    return part ? std::optional(part->cls) : std::nullopt;
}

// A switch reads as on only when switch_states holds its name with a true value. A missing entry
// reads as off, so this helper cannot tell an unwritten contact from one set off.
bool on(const ModelParams& p, const std::string& name) {
    const auto it = p.switch_states.find(name);
    return it != p.switch_states.end() && it->second;
}

// Row classes of the second tolerance table, as (first row, last row, lower, upper).
struct RowRange {
    // first and last are inclusive, 1-based row numbers. lower and upper are relative deviations,
    // so a factor of 1 + lower up to 1 + upper applies to the part.
    int first, last;
    double lower, upper;
};
// These are the bounds ±1 %, ±5 %, ±10 %, ±6.098 % and ±2 %. The −0.1 / +1.0 rows (−10 / +100 %)
// are written as literals in the table below.
constexpr double kA = 0.01, kB = 0.05, kC = 0.1, kE = 0.06098, kF = 0.02;
// The ranges run in order with no gap or overlap from row 1 to row 123. Every row in a range
// shares its bounds; for example, {67, 105} gives 39 rows of ±1 %.
constexpr RowRange kRowRanges[] = {
    {1, 1, -kB, kB},      {2, 2, -kC, kC},      {3, 3, -kB, kB},      {4, 4, -kC, kC},      {5, 5, -kB, kB},
    {6, 6, -kC, kC},      {7, 7, -kB, kB},      {8, 10, -kC, kC},     {11, 11, -0.1, 1.0},  {12, 12, -kC, kC},
    {13, 13, -kE, kE},    {14, 14, -kC, kC},    {15, 15, -kB, kB},    {16, 16, -kC, kC},    {17, 17, -kB, kB},
    {18, 18, -kC, kC},    {19, 19, -kB, kB},    {20, 20, -kC, kC},    {21, 21, -kB, kB},    {22, 22, -kC, kC},
    {23, 23, -kB, kB},    {24, 24, -kC, kC},    {25, 25, -kB, kB},    {26, 26, -kE, kE},    {27, 27, -kB, kB},
    {28, 28, -kC, kC},    {29, 29, -kB, kB},    {30, 37, -kC, kC},    {38, 38, -kE, kE},    {39, 40, -0.1, 1.0},
    {41, 42, -kB, kB},    {43, 43, -0.1, 1.0},  {44, 45, -kB, kB},    {46, 46, -0.1, 1.0},  {47, 48, -kB, kB},
    {49, 49, -0.1, 1.0},  {50, 51, -kC, kC},    {52, 53, -0.1, 1.0},  {54, 54, -kB, kB},    {55, 57, -kC, kC},
    {58, 58, -0.1, 1.0},  {59, 59, -kB, kB},    {60, 60, -kA, kA},    {61, 61, -kF, kF},    {62, 65, -kA, kA},
    {66, 66, -kB, kB},    {67, 105, -kA, kA},   {106, 106, -kB, kB},  {107, 115, -kA, kA},  {116, 121, -kB, kB},
    {122, 123, -0.1, 1.0},
};

// Bounds are compared with EXPECT_EQ on doubles, so the table must hold exactly these constants.
// Row r sits at index r − 1 of both the table and the name list.
TEST(SecondToleranceTable, RowsByClass) {
    const auto table = m5_tolerance_table();
    ASSERT_EQ(table.size(), 123u);
    int counts[6] = {};
    for (const RowRange& r : kRowRanges) {
        for (int row = r.first; row <= r.last; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(table[row - 1].lower, r.lower);
            EXPECT_EQ(table[row - 1].upper, r.upper);
            EXPECT_EQ(table[row - 1].name, m5_tolerance_names()[row - 1]);
            const double u = r.upper;
            // The index is the class, A to F, chosen by the upper bound. The last bucket takes kF
            // and any bound that matches nothing else, so a stray bound shows up as a class F
            // count above 1.
            ++counts[u == kA ? 0 : u == kB ? 1 : u == kC ? 2 : u == 1.0 ? 3 : u == kE ? 4 : 5];
        }
    }
    // The totals follow from kRowRanges; for example, class A is 1 + 4 + 39 + 9 = 53 rows (60,
    // 62–65, 67–105, 107–115). The six totals sum to 123.
    const int want[6] = {53, 28, 27, 11, 3, 1};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(counts[k], want[k]) << "class " << char('A' + k);
}

// Each table name must appear once, be a component of the switch board with a known part, and
// carry a part that fits its bound class.
TEST(SecondToleranceTable, EveryNameIsASwitchBoardPartFittingItsRow) {
    const auto table = m5_tolerance_table();
    std::set<std::string_view> seen;
    for (const ToleranceRow& row : table) {
        SCOPED_TRACE(std::string(row.name));
        // insert returns false in .second when the name is already in the set, which marks a
        // duplicate row.
        EXPECT_TRUE(seen.insert(row.name).second) << "named twice";
        const auto cls = class_of(row.name);
        // ASSERT rather than EXPECT, because a non-empty class proves that component(row.name) is
        // non-null for the dereference on the next line.
        ASSERT_TRUE(cls) << "no part of the switch board";
        const std::string& part = component(row.name)->part;
        // The electrolytic rows are recognised by the part name string, not by PartClass.
        if (row.upper == 1.0) {
            EXPECT_EQ(part, "C_Polarized") << "the −10/+100 % rows are electrolytics";
        } else if (row.upper == kA || row.upper == kE) {
            EXPECT_EQ(*cls, PartClass::Resistor) << "the ±1 % and ±6.098 % rows are resistors";
        } else if (row.upper == kB || row.upper == kF) {
            EXPECT_EQ(*cls, PartClass::Capacitor) << "the ±5 % and ±2 % rows are film capacitors";
        } else {
            EXPECT_TRUE(*cls == PartClass::Capacitor || *cls == PartClass::Resistor);
        }
    }
}

TEST(SecondToleranceTableDeath, NameListOfTheWrongLength) {
    const auto names = m5_tolerance_names();
    // A list one name short must abort the process. The expected text carries the failed length
    // check's two sides, 122 and 123.
    EXPECT_DEATH(init_m5_tolerances(names.first(122)), "left: 122\n right: 123");
}

// Checks the board data against the netlist: every part is known, resistor and capacitor values
// parse as RKM text, the three named nets exist, the ideal op-amps are typed, and the flag,
// gain-base and capacitor-group lists have their sizes.
TEST(SwitchBoardCheck, NetlistStoreAndGroups) {
    const Circuit& c = switch_board_circuit();
    for (const auto& comp : c.netlist.components) {
        const auto part = find_part(fnv1a64(comp.part));
        ASSERT_TRUE(part) << comp.ref << ": " << comp.part;
        if (part->cls == PartClass::Resistor || part->cls == PartClass::Capacitor) {
            EXPECT_TRUE(test_tools::rkm_value(comp.value)) << comp.ref << ": " << comp.value;
        }
    }
    for (std::string_view net : {switch_input_1_net(), switch_input_2_net(), switch_output_net()}) {
        EXPECT_TRUE(c.netlist.nets.contains(std::string(net))) << net;
    }
    for (std::string_view ref : switch_ideal_opamp_names()) {
        EXPECT_EQ(class_of(ref), PartClass::OpAmpTyped) << ref << ": typed op-amps carry no crossover dead band";
    }
    EXPECT_EQ(switch_flag_names().size(), 5u);
    for (std::string_view f : switch_flag_names()) EXPECT_TRUE(component(f)) << f;
    EXPECT_EQ(switch_gain_bases().size(), 3u);
    // The groups hold 11 + 11 + 12 + 5 = 39 capacitors, the same count PrewarpGroups expects to be
    // written.
    const std::size_t sizes[] = {11, 11, 12, 5};
    for (std::size_t g = 0; g < 4; ++g) {
        ASSERT_EQ(switch_capacitor_group(g).size(), sizes[g]) << "group " << g;
        for (const auto& [name, nominal] : switch_capacitor_group(g)) {
            ASSERT_EQ(class_of(name), PartClass::Capacitor) << name;
            // The netlist value and the group's nominal are compared as a ratio, so the 1e-9
            // tolerance is relative whatever the magnitude.
            EXPECT_NEAR(*test_tools::rkm_value(component(name)->value) / nominal, 1.0, 1e-9) << name;
        }
    }
    // Every contact the settings write is a switch of the board, and every switch is written.
    const ModelParams p = build_switch_board();
    for (const auto& [name, state] : p.switch_states) EXPECT_TRUE(component(name)) << name << " is no part";
    for (const auto& comp : c.netlist.components) {
        const auto cls = class_of(comp.ref);
        if (cls == PartClass::SwitchOnOff || cls == PartClass::SwitchChangeover) {
            EXPECT_TRUE(p.switch_states.contains(comp.ref)) << comp.ref << " is never set";
        }
    }
}

TEST(SwitchSettings, ClampAndSelectors) {
    // The flags (7, 8, 9) pass through unchanged, while selector positions of 0 rise to 1.
    W85Settings s{7, 8, 9, 0, 0, 0, 0, 0, 0, 0};
    W85Settings c = s.clamped();
    EXPECT_EQ(c.flag_a, 7);
    EXPECT_EQ(c.flag_b, 8);
    EXPECT_EQ(c.flag_c, 9);
    for (std::uint8_t p : {c.freq_low, c.freq_mid, c.freq_high, c.pos_a, c.pos_b, c.pos_c, c.freq_cut}) EXPECT_EQ(p, 1);
    // A position of 200 falls to each selector's top: low 5, mid 6, high 5, the three gains 11,
    // cut 5. A pos_a of 12 falls to 11, and a pos_b of 11 stays 11.
    s = W85Settings{0, 0, 0, 200, 200, 200, 200, 12, 11, 200};
    c = s.clamped();
    EXPECT_EQ(c.freq_low, 5);
    EXPECT_EQ(c.freq_mid, 6);
    EXPECT_EQ(c.freq_high, 5);
    EXPECT_EQ(c.pos_a, 11);
    EXPECT_EQ(c.pos_b, 11);
    EXPECT_EQ(c.pos_c, 11);
    EXPECT_EQ(c.freq_cut, 5);
    struct Case {
        std::uint8_t p;
        double low, mid, high, cut;
    };
    // The Hz getters clamp by themselves without clamped(). Position 0 reads like 1, and 6 and 9
    // read like 5 for low, high and cut, but like 6 (4000 Hz) for mid. The cut frequency falls as
    // its position rises.
    const Case cases[] = {{0, 63, 700, 2800, 44800},  {1, 63, 700, 2800, 44800},    {2, 125, 1000, 4000, 12500},
                          {3, 250, 1400, 5600, 8000}, {4, 500, 2000, 8000, 6300},  {5, 1000, 2800, 11000, 4000},
                          {6, 1000, 4000, 11000, 4000}, {9, 1000, 4000, 11000, 4000}};
    for (const Case& k : cases) {
        W85Settings t;
        // Only the four frequency fields are set, and the rest keep their default values.
        t.freq_low = t.freq_mid = t.freq_high = t.freq_cut = k.p;
        EXPECT_EQ(t.freq_low_hz(), k.low) << int(k.p);
        EXPECT_EQ(t.freq_mid_hz(), k.mid) << int(k.p);
        EXPECT_EQ(t.freq_high_hz(), k.high) << int(k.p);
        EXPECT_EQ(t.freq_cut_hz(), k.cut) << int(k.p);
    }
}

// Checks the default record: no pots, supplies or shorted caps, and ideal op-amps at a gain of
// 200000. It also checks the shared tolerance table, compared by data() pointer, no capacitance
// overrides (no rate was given), and the contacts of the default positions.
TEST(SwitchBoard, Record) {
    const ModelParams p = build_switch_board();
    EXPECT_TRUE(p.pot_positions.empty());
    EXPECT_TRUE(p.dc_shorted_caps.empty());
    EXPECT_TRUE(p.supplies.empty());
    EXPECT_EQ(p.input1_net, switch_input_1_net());
    EXPECT_EQ(p.input2_net, switch_input_2_net());
    EXPECT_EQ(p.opamp_gain, 200000.0);
    EXPECT_TRUE(p.two_stage_opamps);
    EXPECT_EQ(p.seed, 0u);
    EXPECT_TRUE(p.sw_topology);
    EXPECT_FALSE(p.spread_on);
    EXPECT_EQ(p.unlimited_opamps.size(), switch_ideal_opamp_names().size());
    ASSERT_TRUE(p.tolerance_table);
    EXPECT_EQ(p.tolerance_table->data(), m5_tolerance_table().data());
    EXPECT_TRUE(p.capacitance_overrides.empty()) << "no model rate, no prewarping";
    const auto flags = switch_flag_names();
    EXPECT_TRUE(on(p, std::string(flags[0])) && on(p, std::string(flags[1])) && on(p, std::string(flags[2])));
    EXPECT_FALSE(on(p, std::string(flags[3])));
    EXPECT_TRUE(on(p, std::string(flags[4])));
    EXPECT_TRUE(on(p, std::string(switch_freq_low_base()) + "A_3"));
    EXPECT_TRUE(on(p, std::string(switch_freq_mid_base()) + "B_3"));
    EXPECT_TRUE(on(p, std::string(switch_gain_bases()[1]) + "_6"));
    EXPECT_TRUE(on(p, std::string(switch_cut_base_1()) + "1"));
    EXPECT_TRUE(on(p, std::string(switch_cut_base_2()) + "1"));

    // Seed 0 leaves the spread off, while seed 7 turns it on and keeps the seed in the record.
    const ModelParams s0 = build_switch_board_seeded(0);
    EXPECT_FALSE(s0.spread_on);
    const ModelParams s7 = build_switch_board_seeded(7);
    EXPECT_TRUE(s7.spread_on);
    EXPECT_EQ(s7.seed, 7u);
}

// freq_mid 0 and pos_a 15 are clamped before any contact is written, so they land on contacts 1
// and 11. Fields left at their defaults are expected on contact 1, and freq_cut 4 on contact 4 of
// both cut sets.
TEST(SwitchBoard, EachSelectorHasExactlyOnePositionOn) {
    W85Settings s;
    s.freq_mid = 0;  // becomes 1
    s.pos_a = 15;    // becomes 11
    s.freq_cut = 4;
    ModelParams p = build_switch_board();
    apply_switch_settings(p, s, std::nullopt);
    struct Row {
        std::string prefix;
        int count;
        int want;
    };
    const std::string low(switch_freq_low_base()), mid(switch_freq_mid_base()), high(switch_freq_high_base());
    // Each row gives a contact name prefix, the number of contacts in that set, and the one index
    // expected on. The low, mid and high selectors each have an A and a B set.
    const Row rows[] = {{low + "A_", 5, 1},  {low + "B_", 5, 1},  {mid + "A_", 6, 1},
                        {mid + "B_", 6, 1},  {high + "A_", 5, 1}, {high + "B_", 5, 1},
                        {std::string(switch_gain_bases()[0]) + "_", 11, 11},
                        {std::string(switch_gain_bases()[1]) + "_", 11, 1},
                        {std::string(switch_gain_bases()[2]) + "_", 11, 1},
                        {std::string(switch_cut_base_1()), 5, 4},
                        {std::string(switch_cut_base_2()), 5, 4}};
    for (const Row& r : rows) {
        // Every other index of the set must read off, so exactly one contact per set is on.
        for (int i = 1; i <= r.count; ++i) EXPECT_EQ(on(p, r.prefix + std::to_string(i)), i == r.want) << r.prefix << i;
    }
}

TEST(SwitchBoard, PrewarpGroups) {
    // At w = π·44800 / 48000 = 2.932 the factor stays 1, matching the 1.4 limit the test itself
    // uses below.
    EXPECT_NEAR(switch_prewarp_factor(44800.0, 48000.0), 1.0, 0.0) << "w = 2.932 keeps the nominal values";
    EXPECT_NEAR(std::numbers::pi * 250.0 / 48000.0, 0.016362, 1e-6);
    // The factor is w / tan w, about 1 − w² / 3 for small w. At w = 0.016362 that gives 1 −
    // 0.0000892 ≈ 0.99991.
    EXPECT_NEAR(switch_prewarp_factor(250.0, 48000.0), 0.99991, 1e-5);
    // Zero, negative, NaN and infinite rates each give a factor of 1.
    for (double bad : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(switch_prewarp_factor(1000.0, bad), 1.0) << bad;
    }
    W85Settings s;
    // Positions low 3, mid 5, high 2 and cut 1 map to 250, 2800, 4000 and 44800 Hz, the four
    // entries of freqs. Groups 0 to 3 follow that order.
    s.freq_low = 3;
    s.freq_mid = 5;
    s.freq_high = 2;
    s.freq_cut = 1;
    ModelParams p = build_switch_board();
    apply_switch_settings(p, s, 48000.0);
    const double freqs[] = {250.0, 2800.0, 4000.0, 44800.0};
    std::size_t written = 0;
    for (std::size_t g = 0; g < 4; ++g) {
        const double w = std::numbers::pi * freqs[g] / 48000.0;
        // The test's own copy of the rule: below w = 1.4 the factor is w / tan w, otherwise 1.
        // Group 3 at w = 2.932 keeps its nominals.
        const double factor = w < 1.4 ? w / std::tan(w) : 1.0;
        for (const auto& [name, nominal] : switch_capacitor_group(g)) {
            // at() throws for a name that was never written, so a missing override fails the test.
            EXPECT_DOUBLE_EQ(p.capacitance_overrides.at(std::string(name)), nominal * factor) << name;
            ++written;
        }
    }
    // Every capacitor of the four groups must have been written: 11 + 11 + 12 + 5 = 39.
    EXPECT_EQ(written, 39u);
    ModelParams q = build_switch_board();
    // With a NaN rate, the overrides are still written, equal to the nominals.
    apply_switch_settings(q, s, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t g = 0; g < 4; ++g) {
        for (const auto& [name, nominal] : switch_capacitor_group(g)) {
            EXPECT_EQ(q.capacitance_overrides.at(std::string(name)), nominal) << "a NaN rate prewarps with 1";
        }
    }
}

// The same seed must draw identical factors, and each factor must lie in [1 + lower, 1 + upper) of
// its row. Seed 12 must differ from seed 11 in more than 100 of the 123 rows.
TEST(SwitchBoard, SeededSpreadStaysInItsRowsAndRepeats) {
    const ModelParams a = build_switch_board_seeded(11);
    const ModelParams b = build_switch_board_seeded(11);
    const ModelParams c = build_switch_board_seeded(12);
    int differ = 0;
    for (const ToleranceRow& row : m5_tolerance_table()) {
        const double f = a.spread_factor(row.name);
        EXPECT_EQ(f, b.spread_factor(row.name)) << row.name;
        EXPECT_GE(f, 1.0 + row.lower) << row.name;
        EXPECT_LT(f, 1.0 + row.upper) << row.name;
        differ += f != c.spread_factor(row.name);
    }
    EXPECT_GT(differ, 100) << "another seed draws other factors";
    // A name absent from the tolerance table keeps a factor of exactly 1.
    EXPECT_EQ(a.spread_factor("SW601"), 1.0) << "a part without a row keeps its value";
}

// The path block is one block named "cesta", with no loads and sorted nets. GND is left out, the
// input net is listed, and inner op-amp node names such as U201_x6 are included.
TEST(PathBlock, ListsTheUsedNodesWithoutGroundAndSupplies) {
    const Circuit& c = switch_board_circuit();
    ModelParams p = build_switch_board();
    auto blocks = build_path_block(c, p);
    ASSERT_TRUE(blocks) << blocks.error();
    ASSERT_EQ(blocks->size(), 1u);
    const BlockDesc& b = (*blocks)[0];
    EXPECT_EQ(b.name, "cesta");
    EXPECT_FALSE(b.slow);
    EXPECT_FALSE(b.theta);
    EXPECT_TRUE(b.loads.empty());
    EXPECT_TRUE(std::is_sorted(b.nets.begin(), b.nets.end()));
    EXPECT_TRUE(std::find(b.nets.begin(), b.nets.end(), "GND") == b.nets.end());
    EXPECT_TRUE(std::find(b.nets.begin(), b.nets.end(), switch_input_1_net()) != b.nets.end());
    EXPECT_TRUE(std::find(b.nets.begin(), b.nets.end(), "U201_x6") != b.nets.end()) << "inner op-amp nodes count";
    // A net reached only through a left-out part is not listed.
    p.excluded_components.emplace_back("R706");
    p.excluded_components.emplace_back("C706");
    blocks = build_path_block(c, p);
    ASSERT_TRUE(blocks);
    const auto& nets = (*blocks)[0].nets;
    EXPECT_TRUE(std::find(nets.begin(), nets.end(), "OUT_N") == nets.end());
    // Supply nets stay out even though elements touch them.
    p.supplies = {{"OUT_P", 5.0}};
    // Rebuilds with OUT_P declared a supply at 5.0, while R706 and C706 stay excluded.
    blocks = build_path_block(c, p);
    ASSERT_TRUE(blocks);
    EXPECT_TRUE(std::find((*blocks)[0].nets.begin(), (*blocks)[0].nets.end(), "OUT_P") == (*blocks)[0].nets.end());
}

}  // namespace
}  // namespace solver::board

// The part table against its fixed shape: classes, transistor rows, op-amp sets and unit tables.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "solver/board/part_names.hpp"
#include "solver/fnv.hpp"
#include "solver/part_table.hpp"

namespace solver {
namespace {

using namespace solver::board;

// Every part name the board supplies.
const std::vector<std::string_view> kAllParts = {
    kPartResistor,   kPartCapacitor,  kPartCapacitorPolarised, kPartInductor,  kPartInductorRs2,
    kPartInductorRs1, kPartPot,       kPartPotTrim,            kPartFader,     kPartFixed1k,
    kPartSwitchSpst, kPartSwitchSpdt, kPartDiode,              kPartZener,     kPartLed,
    kPartBjtRow1,    kPartBjtRow2,    kPartBjtRow3,            kPartBjtRow4,   kPartBjtRow5,
    kPartBjtRow6,    kPartBjtRow7,    kPartBjtRow8,            kPartBjtRow9,   kPartBjtRow10,
    kPartJfetA,      kPartJfetB,      kPartPmosArray,          kPartOpAmpSingleStage, kPartOpAmpQuad,
    kPartOpAmpDual,  kPartOpAmpT1,    kPartOpAmpT2,            kPartOpAmpT3D,  kPartOpAmpT3C,
    kPartOpAmpT4,    kPartOpAmpT5,    kPartOpAmpModule,
};

// find_part is keyed by the fnv1a64 hash alone, so each name must hash uniquely before the
// per-class counts are checked; 38 parts land in twenty classes, with ten BJT rows and six typed
// op-amps.
TEST(PartTable, ThirtyEightDistinctPartsInTwentyClasses) {
    ASSERT_EQ(kAllParts.size(), 38u);
    std::set<std::uint64_t> hashes;
    std::map<PartClass, int> per_class;
    for (std::string_view name : kAllParts) {
        EXPECT_TRUE(hashes.insert(fnv1a64(name)).second) << name << " repeats a hash";
        const auto part = find_part(fnv1a64(name));
        ASSERT_TRUE(part) << name;
        ++per_class[part->cls];
    }
    const std::map<PartClass, int> expected = {
        {PartClass::Resistor, 1},         {PartClass::Capacitor, 2},   {PartClass::Inductor, 1},
        {PartClass::InductorRs2, 1},      {PartClass::InductorRs1, 1}, {PartClass::Potentiometer, 3},
        {PartClass::Fixed1k, 1},          {PartClass::SwitchOnOff, 1}, {PartClass::SwitchChangeover, 1},
        {PartClass::Diode, 1},            {PartClass::Zener, 1},       {PartClass::Led, 1},
        {PartClass::Bjt, 10},             {PartClass::NjfetA, 1},      {PartClass::NjfetB, 1},
        {PartClass::PmosArray, 1},        {PartClass::OpAmpSingleStage, 1}, {PartClass::OpAmpGeneric, 2},
        {PartClass::OpAmpTyped, 6},       {PartClass::OpAmpModule, 1},
    };
    EXPECT_EQ(per_class, expected);
    // Names outside the table, the empty one included, must not resolve to a part.
    EXPECT_FALSE(find_part(fnv1a64("")));
    EXPECT_FALSE(find_part(fnv1a64("NoSuchPart")));
}

// One pass gathers BJT rows, typed sets with their unit tables, generic and module tables, every
// unit table present and the section-capacitor flags, then compares each against its fixed shape.
TEST(PartTable, RowsSetsAndUnitTables) {
    std::multiset<int> bjt_rows;
    std::map<TypedOpAmpSet, std::multiset<UnitTable>> typed;
    std::multiset<UnitTable> generic;
    std::multiset<UnitTable> with_units;
    int section_caps = 0;
    for (std::string_view name : kAllParts) {
        const auto part = find_part(fnv1a64(name));
        ASSERT_TRUE(part) << name;
        if (part->cls == PartClass::Bjt) bjt_rows.insert(part->bjt_row);
        if (part->cls == PartClass::OpAmpTyped) {
            // A typed op-amp needs both a set and a unit table; asserting first keeps the
            // dereferences below from touching an empty optional.
            ASSERT_TRUE(part->typed_set && part->units) << name;
            typed[*part->typed_set].insert(*part->units);
        }
        // value() throws if a generic part lacks a unit table, failing the test instead of reading
        // an empty optional.
        if (part->cls == PartClass::OpAmpGeneric) generic.insert(part->units.value());
        if (part->cls == PartClass::OpAmpModule) {
            EXPECT_EQ(part->units, UnitTable::SingleB);
        }
        if (part->units) with_units.insert(*part->units);
        // The hash-only lookup must agree with the part row for every name, empty where the part
        // has no units.
        EXPECT_EQ(opamp_unit_table(fnv1a64(name)), part->units) << name;
        if (part->section_capacitor) {
            ++section_caps;
            EXPECT_EQ(part->cls, PartClass::Capacitor) << name;
        }
    }
    // Rows 1 to 10 each occur exactly once among the ten BJT parts.
    EXPECT_EQ(bjt_rows, (std::multiset<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    using enum UnitTable;
    EXPECT_EQ(typed[TypedOpAmpSet::T1], std::multiset<UnitTable>{SingleA});
    EXPECT_EQ(typed[TypedOpAmpSet::T2], std::multiset<UnitTable>{SingleA});
    // T3 is the only set with two parts, one on table C and one on D.
    EXPECT_EQ(typed[TypedOpAmpSet::T3], (std::multiset<UnitTable>{SingleC, SingleD}));
    EXPECT_EQ(typed[TypedOpAmpSet::T4], std::multiset<UnitTable>{SingleA});
    EXPECT_EQ(typed[TypedOpAmpSet::T5], std::multiset<UnitTable>{SingleA});
    EXPECT_EQ(generic, (std::multiset<UnitTable>{Dual, Quad}));
    // Nine op-amp parts get inner nodes: four on single A, one on each other table.
    EXPECT_EQ(with_units, (std::multiset<UnitTable>{SingleA, SingleA, SingleA, SingleA, SingleB, SingleC, SingleD,
                                                    Dual, Quad}));
    // Exactly one part carries a section capacitor and it is a capacitor.
    EXPECT_EQ(section_caps, 1);
    // The single-stage op-amp has no unit table, which is why it is absent from with_units.
    EXPECT_FALSE(find_part(fnv1a64(kPartOpAmpSingleStage))->units);
}

// Each unit becomes "plus,minus,out" in table order, so a reordered table fails the comparison
// too.
std::vector<std::string> unit_texts(UnitTable table) {
    std::vector<std::string> out;
    for (const OpAmpUnit& u : units_of(table)) {
        out.push_back(std::string(u.plus) + "," + std::string(u.minus) + "," + std::string(u.out));
    }
    return out;
}

TEST(PartTable, UnitPinsAndInductorKinds) {
    using V = std::vector<std::string>;
    // SingleA places plus on pin 3, minus on 2 and output on 6, matching how typed_board wires A1.
    EXPECT_EQ(unit_texts(UnitTable::SingleA), V{"3,2,6"});
    EXPECT_EQ(unit_texts(UnitTable::SingleB), V{"5,4,10"});
    EXPECT_EQ(unit_texts(UnitTable::SingleC), V{"3,2,1"});
    EXPECT_EQ(unit_texts(UnitTable::SingleD), V{"5,6,7"});
    EXPECT_EQ(unit_texts(UnitTable::Dual), (V{"3,2,1", "5,6,7"}));
    // The quad's four units run 3,2,1 then 5,6,7 then 10,9,8 then 12,13,14, its first two matching
    // the dual.
    EXPECT_EQ(unit_texts(UnitTable::Quad), (V{"3,2,1", "5,6,7", "10,9,8", "12,13,14"}));

    // Only inductor parts yield a kind; the three found must be one each of Plain, SeriesPin2 and
    // SeriesPin1, and the last two checks tie each series kind to its part.
    std::multiset<InductorKind> kinds;
    for (std::string_view name : kAllParts) {
        if (const auto kind = inductor_kind(fnv1a64(name))) kinds.insert(*kind);
    }
    EXPECT_EQ(kinds, (std::multiset<InductorKind>{InductorKind::Plain, InductorKind::SeriesPin2,
                                                  InductorKind::SeriesPin1}));
    EXPECT_EQ(inductor_kind(fnv1a64(kPartInductorRs2)), InductorKind::SeriesPin2);
    EXPECT_EQ(inductor_kind(fnv1a64(kPartInductorRs1)), InductorKind::SeriesPin1);
}

// Value types of one class must be told apart, and none may be the empty text.
TEST(PartTable, ValueTypeTextsAreDistinct) {
    // Uniqueness is judged on fnv1a64 hashes, so two texts that differ but collide would also
    // fail.
    const std::vector<std::string_view> diode = {kValueDiodeSeriesRs, kValueDiodeTypeA, kValueDiodeTypeB,
                                                 kValueDiodeTypeC};
    std::set<std::uint64_t> hashes;
    for (std::string_view v : diode) EXPECT_TRUE(hashes.insert(fnv1a64(v)).second) << v;
    EXPECT_NE(fnv1a64(kValueLedTypeA), fnv1a64(kValueLedTypeB));
    for (std::string_view v : {kValueInductorRs2Small, kValueDiodeSeriesRs, kValueDiodeTypeA, kValueDiodeTypeB,
                               kValueDiodeTypeC, kValueZener11, kValueLedTypeA, kValueLedTypeB}) {
        EXPECT_FALSE(v.empty());
    }
}

}  // namespace
}  // namespace solver

// The table of recognised part hashes.
#include "solver/part_table.hpp"

#include <array>

#include "solver/board/part_names.hpp"
#include "solver/fnv.hpp"

namespace solver {
namespace {

using namespace solver::board;

// One lookup entry: the fnv1a64 hash of a part name and the PartInfo returned for it.
struct Row {
    std::uint64_t hash;
    PartInfo info;
};

// The helpers fill PartInfo in field order: class, unit table, transistor row, typed set and a
// final flag. plain() leaves every field but the class empty or zero.
constexpr PartInfo plain(PartClass cls) { return PartInfo{cls, std::nullopt, 0, std::nullopt, false}; }
constexpr PartInfo bjt(std::uint8_t row) { return PartInfo{PartClass::Bjt, std::nullopt, row, std::nullopt, false}; }
constexpr PartInfo opamp(PartClass cls, UnitTable units) { return PartInfo{cls, units, 0, std::nullopt, false}; }
constexpr PartInfo typed(TypedOpAmpSet set, UnitTable units) {
    return PartInfo{PartClass::OpAmpTyped, units, 0, set, false};
}

// Hashes are computed at compile time from the board's part names, and lookup compares only
// hashes, so two names with equal hashes would resolve to the earlier row. Several names share one
// class; for example, three names map to Potentiometer. Only the plain capacitor row sets the
// final flag, and the polarised capacitor row is otherwise identical to it.
constexpr std::array kRows{
    Row{fnv1a64(kPartResistor), plain(PartClass::Resistor)},
    Row{fnv1a64(kPartCapacitor), PartInfo{PartClass::Capacitor, std::nullopt, 0, std::nullopt, true}},
    Row{fnv1a64(kPartCapacitorPolarised), plain(PartClass::Capacitor)},
    Row{fnv1a64(kPartInductor), plain(PartClass::Inductor)},
    Row{fnv1a64(kPartInductorRs2), plain(PartClass::InductorRs2)},
    Row{fnv1a64(kPartInductorRs1), plain(PartClass::InductorRs1)},
    Row{fnv1a64(kPartPot), plain(PartClass::Potentiometer)},
    Row{fnv1a64(kPartPotTrim), plain(PartClass::Potentiometer)},
    Row{fnv1a64(kPartFader), plain(PartClass::Potentiometer)},
    Row{fnv1a64(kPartFixed1k), plain(PartClass::Fixed1k)},
    Row{fnv1a64(kPartSwitchSpst), plain(PartClass::SwitchOnOff)},
    Row{fnv1a64(kPartSwitchSpdt), plain(PartClass::SwitchChangeover)},
    Row{fnv1a64(kPartDiode), plain(PartClass::Diode)},
    Row{fnv1a64(kPartZener), plain(PartClass::Zener)},
    Row{fnv1a64(kPartLed), plain(PartClass::Led)},
    Row{fnv1a64(kPartBjtRow1), bjt(1)},
    Row{fnv1a64(kPartBjtRow2), bjt(2)},
    Row{fnv1a64(kPartBjtRow3), bjt(3)},
    Row{fnv1a64(kPartBjtRow4), bjt(4)},
    Row{fnv1a64(kPartBjtRow5), bjt(5)},
    Row{fnv1a64(kPartBjtRow6), bjt(6)},
    Row{fnv1a64(kPartBjtRow7), bjt(7)},
    Row{fnv1a64(kPartBjtRow8), bjt(8)},
    Row{fnv1a64(kPartBjtRow9), bjt(9)},
    Row{fnv1a64(kPartBjtRow10), bjt(10)},
    Row{fnv1a64(kPartJfetA), plain(PartClass::NjfetA)},
    Row{fnv1a64(kPartJfetB), plain(PartClass::NjfetB)},
    Row{fnv1a64(kPartPmosArray), plain(PartClass::PmosArray)},
    Row{fnv1a64(kPartOpAmpSingleStage), plain(PartClass::OpAmpSingleStage)},
    Row{fnv1a64(kPartOpAmpQuad), opamp(PartClass::OpAmpGeneric, UnitTable::Quad)},
    Row{fnv1a64(kPartOpAmpDual), opamp(PartClass::OpAmpGeneric, UnitTable::Dual)},
    Row{fnv1a64(kPartOpAmpT1), typed(TypedOpAmpSet::T1, UnitTable::SingleA)},
    Row{fnv1a64(kPartOpAmpT2), typed(TypedOpAmpSet::T2, UnitTable::SingleA)},
    Row{fnv1a64(kPartOpAmpT3D), typed(TypedOpAmpSet::T3, UnitTable::SingleD)},
    Row{fnv1a64(kPartOpAmpT3C), typed(TypedOpAmpSet::T3, UnitTable::SingleC)},
    Row{fnv1a64(kPartOpAmpT4), typed(TypedOpAmpSet::T4, UnitTable::SingleA)},
    Row{fnv1a64(kPartOpAmpT5), typed(TypedOpAmpSet::T5, UnitTable::SingleA)},
    Row{fnv1a64(kPartOpAmpModule), opamp(PartClass::OpAmpModule, UnitTable::SingleB)},
};
// Fixes the row count, so adding or removing a part must also update this number.
static_assert(kRows.size() == 38);

// Pin triples are given in the order plus, minus, out, matching the OpAmpUnit fields read by the
// recipes; for example, kSingleA uses pins 3, 2 and 6.
constexpr std::array kSingleA{OpAmpUnit{"3", "2", "6"}};
constexpr std::array kSingleB{OpAmpUnit{"5", "4", "10"}};
constexpr std::array kSingleC{OpAmpUnit{"3", "2", "1"}};
constexpr std::array kSingleD{OpAmpUnit{"5", "6", "7"}};
// Each table lists every unit that an op-amp recipe tries, in order. A dual tries two units and a
// quad tries four, and the quad reuses the dual's two triples first.
constexpr std::array kDual{OpAmpUnit{"3", "2", "1"}, OpAmpUnit{"5", "6", "7"}};
constexpr std::array kQuad{OpAmpUnit{"3", "2", "1"}, OpAmpUnit{"5", "6", "7"}, OpAmpUnit{"10", "9", "8"},
                           OpAmpUnit{"12", "13", "14"}};

}  // namespace

// Linear search over the rows. It returns a copy of the first matching row's info, or nothing for
// an unknown hash.
std::optional<PartInfo> find_part(std::uint64_t part_hash) noexcept {
    for (const Row& row : kRows) {
        if (row.hash == part_hash) return row.info;
    }
    return std::nullopt;
}

// The returned span views namespace-scope constexpr arrays, so it stays valid for the whole run.
std::span<const OpAmpUnit> units_of(UnitTable table) noexcept {
    switch (table) {
        case UnitTable::SingleA: return kSingleA;
        case UnitTable::SingleB: return kSingleB;
        case UnitTable::SingleC: return kSingleC;
        case UnitTable::SingleD: return kSingleD;
        case UnitTable::Dual: return kDual;
        case UnitTable::Quad: return kQuad;
    }
    // Only a value outside the enumerators reaches this line; the empty span makes the op-amp
    // recipe loops run zero times.
    return {};
}

// Gives nothing both for an unknown hash and for a known part without a unit table, such as the
// resistor or the single-stage op-amp.
std::optional<UnitTable> opamp_unit_table(std::uint64_t part_hash) noexcept {
    const auto part = find_part(part_hash);
    if (!part || !part->units) return std::nullopt;
    return part->units;
}

// Only the three inductor classes map to a kind. Every other known part and every unknown hash
// gives nothing.
std::optional<InductorKind> inductor_kind(std::uint64_t part_hash) noexcept {
    const auto part = find_part(part_hash);
    if (!part) return std::nullopt;
    switch (part->cls) {
        case PartClass::Inductor: return InductorKind::Plain;
        case PartClass::InductorRs2: return InductorKind::SeriesPin2;
        case PartClass::InductorRs1: return InductorKind::SeriesPin1;
        default: return std::nullopt;
    }
}

}  // namespace solver

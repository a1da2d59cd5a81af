// Recognition of parts by the FNV-1a-64 hash of their part text.
//
// The table maps 38 part hashes to their class; op-amp parts also carry their
// unit table (pin triples), transistors their type row, typed op-amps their
// parameter set. The names behind the hashes are board data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace solver {

enum class PartClass : std::uint8_t {
    Resistor,
    Capacitor,
    Inductor,
    InductorRs2,  // series resistor on the pin-2 side, inner nodes "_e" and "_xl"
    InductorRs1,  // series resistor on the pin-1 side, inner nodes "_m" and "_xl"
    Potentiometer,
    Fixed1k,
    SwitchOnOff,
    SwitchChangeover,
    Diode,
    Zener,
    Led,
    Bjt,
    NjfetA,
    NjfetB,
    PmosArray,
    OpAmpSingleStage,
    OpAmpGeneric,
    OpAmpTyped,
    OpAmpModule,
};

// One op-amp unit: pin names of the non-inverting input, inverting input and output.
struct OpAmpUnit {
    std::string_view plus;
    std::string_view minus;
    std::string_view out;
};

enum class UnitTable : std::uint8_t { SingleA, SingleB, SingleC, SingleD, Dual, Quad };

// Parameter sets of the typed op-amps.
enum class TypedOpAmpSet : std::uint8_t { T1, T2, T3, T4, T5 };

struct PartInfo {
    PartClass cls;
    std::optional<UnitTable> units;          // op-amp parts with internal unit nodes
    std::uint8_t bjt_row = 0;                // 1 … 10 for bipolar transistors
    std::optional<TypedOpAmpSet> typed_set;  // typed op-amps
    bool section_capacitor = false;          // the capacitor name the section rules recognise
};

// The part with this hash, or nothing for an unknown part (which stays silent).
std::optional<PartInfo> find_part(std::uint64_t part_hash) noexcept;

std::span<const OpAmpUnit> units_of(UnitTable table) noexcept;

// Unit table of one of the nine op-amp parts that get internal nodes, else nothing.
std::optional<UnitTable> opamp_unit_table(std::uint64_t part_hash) noexcept;

enum class InductorKind : std::uint8_t { Plain, SeriesPin2, SeriesPin1 };

// Kind of one of the three inductor parts, else nothing.
std::optional<InductorKind> inductor_kind(std::uint64_t part_hash) noexcept;

}  // namespace solver

// Board data: the part names and value texts that the solver recognises.
//
// These names are supplied with the board netlist; the solver itself only ever
// compares FNV-1a-64 hashes of them (see part_table.hpp), so everything that
// names a concrete part lives here and in the board data store.
#pragma once

#include <string_view>

namespace solver::board {

// Passives.
inline constexpr std::string_view kPartResistor = "R";
inline constexpr std::string_view kPartCapacitor = "C";
inline constexpr std::string_view kPartCapacitorPolarised = "C_Polarized";
inline constexpr std::string_view kPartInductor = "L";
inline constexpr std::string_view kPartInductorRs2 = "L_Rser2";  // series resistor on the pin-2 side
inline constexpr std::string_view kPartInductorRs1 = "L_Rser1";  // series resistor on the pin-1 side
inline constexpr std::string_view kPartPot = "R_Potentiometer";
inline constexpr std::string_view kPartPotTrim = "R_Potentiometer_Trim";
inline constexpr std::string_view kPartFader = "R_Potentiometer_Slide";
inline constexpr std::string_view kPartFixed1k = "R_1k_Network";
inline constexpr std::string_view kPartSwitchSpst = "SW_SPST";
inline constexpr std::string_view kPartSwitchSpdt = "SW_SPDT";

// Diodes.
inline constexpr std::string_view kPartDiode = "D";
inline constexpr std::string_view kPartZener = "D_Zener";
inline constexpr std::string_view kPartLed = "LED";

// Bipolar transistors, by type row of the transistor table (1 … 10).
inline constexpr std::string_view kPartBjtRow1 = "BC550C";
inline constexpr std::string_view kPartBjtRow2 = "2N3904";
inline constexpr std::string_view kPartBjtRow3 = "BC547B";
inline constexpr std::string_view kPartBjtRow4 = "2N5089";
inline constexpr std::string_view kPartBjtRow5 = "MPSA06";
inline constexpr std::string_view kPartBjtRow6 = "BC337";
inline constexpr std::string_view kPartBjtRow7 = "BC560C";
inline constexpr std::string_view kPartBjtRow8 = "2N5087";
inline constexpr std::string_view kPartBjtRow9 = "2N3906";
inline constexpr std::string_view kPartBjtRow10 = "BC327";

// Field-effect transistors.
inline constexpr std::string_view kPartJfetA = "J201";
inline constexpr std::string_view kPartJfetB = "2N5457";
inline constexpr std::string_view kPartPmosArray = "CD4007_PMOS";

// Op-amps. Unit tables: single A (3,2,6), single B (5,4,10), single C (3,2,1),
// single D (5,6,7), dual (3,2,1)(5,6,7), quad (3,2,1)(5,6,7)(10,9,8)(12,13,14).
inline constexpr std::string_view kPartOpAmpSingleStage = "uA741_Simple";  // single-stage model, pins 3,2,6
inline constexpr std::string_view kPartOpAmpQuad = "TL074";                // generic, quad table
inline constexpr std::string_view kPartOpAmpDual = "TL072";                // generic, dual table
inline constexpr std::string_view kPartOpAmpT1 = "TL071";                  // typed set T1, single A
inline constexpr std::string_view kPartOpAmpT2 = "NE5534";                 // typed set T2, single A
inline constexpr std::string_view kPartOpAmpT3D = "RC4558_B";              // typed set T3, single D
inline constexpr std::string_view kPartOpAmpT3C = "RC4558_A";              // typed set T3, single C
inline constexpr std::string_view kPartOpAmpT4 = "OP27";                   // typed set T4, single A
inline constexpr std::string_view kPartOpAmpT5 = "LM301A";                 // typed set T5 (external compensation), single A
inline constexpr std::string_view kPartOpAmpModule = "OA_Module_10";       // op-amp module, single B


}  // namespace solver::board

namespace solver::board {

// Value texts that select a value type of their class (matched by hash of the whole text).
inline constexpr std::string_view kValueInductorRs2Small = "12mH";    // (0.012 H, 5 Ω) instead of (0.1 H, 25 Ω)
inline constexpr std::string_view kValueDiodeSeriesRs = "1N4004";     // series-resistance diode law
inline constexpr std::string_view kValueDiodeTypeA = "1N4148";
inline constexpr std::string_view kValueDiodeTypeB = "1N34A";
inline constexpr std::string_view kValueDiodeTypeC = "1N914";
inline constexpr std::string_view kValueZener11 = "BZX79-C11";        // breakdown 11.221 V instead of 15.7 V
inline constexpr std::string_view kValueLedTypeA = "LED_Red";
inline constexpr std::string_view kValueLedTypeB = "LED_Green";

}  // namespace solver::board

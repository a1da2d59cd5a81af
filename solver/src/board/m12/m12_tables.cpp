// The twin's band table: octave centres and capacitors.
#include "solver/board/m12.hpp"

namespace solver::board {

// Ten centre frequencies in Hz, indexed by band 0 to 9, which prewarp_twin_capacitors reaches
// through kTwinCapBand.
const std::array<double, kTwinBandCount> kTwinBandFreqs{31.5,   63.0,   125.0,  250.0,  500.0,
                                                        1000.0, 2000.0, 4000.0, 8000.0, 16000.0};

// Gives each capacitor's band, in the same order as kTwinCapNominal and the capacitor name list.
// For example, entries 0 and 1 are in band 0 (31.5 Hz).
const std::array<std::uint8_t, kTwinCapacitorCount> kTwinCapBand{0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4,
                                                                 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9};

// Nominal values that prewarp_twin_capacitors multiplies by the band's prewarp factor.
const std::array<double, kTwinCapacitorCount> kTwinCapNominal{
    3.3e-07, 3.3e-07, 1.5e-07, 1.5e-08, 1.5e-07, 6.8e-08, 1.5e-08, 6.8e-08, 3.3e-08,
    1e-08,   4.7e-08, 1e-08,   1e-08,   2.2e-08, 1e-08,   1e-08,   4.7e-09, 4.7e-10,
    4.7e-09, 2.2e-09, 3.3e-10, 2.2e-09, 1e-09,   2.2e-10, 1e-09,   6.8e-10, 6.8e-10};

}  // namespace solver::board

// Stepped settings: clamping and the selector tables.
#include "solver/board/w85_settings.hpp"

#include <algorithm>
#include <span>

namespace solver::board {
namespace {

// Maps stepped control positions to values. clamped() returns a copy with each stepped field
// pulled into 1..its last step, and the *_hz accessors look a position up in its table so that
// position p reads entry p-1.
std::uint8_t clamp_position(std::uint8_t p, std::uint8_t last) {
    return std::clamp<std::uint8_t>(p, 1, last);
}

double select(std::span<const double> table, std::uint8_t p) {
    // Position 0 reads the first entry and positions past the end read the last, so unclamped
    // settings still index in range. With 5 entries, p=0 gives index 0, p=3 gives 2 and p=9 gives
    // 4.
    const std::size_t index = p == 0 ? 0 : std::min<std::size_t>(p, table.size()) - 1;
    return table[index];
}

}  // namespace

// Works on a copy, so the original keeps its raw positions. The three pos_* fields allow 1..11,
// freq_mid allows 1..6 and the other freq fields allow 1..5. Fields not listed here keep their
// values, and a 0 becomes 1.
W85Settings W85Settings::clamped() const noexcept {
    W85Settings s = *this;
    s.freq_low = clamp_position(freq_low, 5);
    s.freq_mid = clamp_position(freq_mid, 6);
    s.freq_high = clamp_position(freq_high, 5);
    s.pos_a = clamp_position(pos_a, 11);
    s.pos_b = clamp_position(pos_b, 11);
    s.pos_c = clamp_position(pos_c, 11);
    s.freq_cut = clamp_position(freq_cut, 5);
    return s;
}

double W85Settings::freq_low_hz() const noexcept { return select(kFreqLowTable, freq_low); }
double W85Settings::freq_mid_hz() const noexcept { return select(kFreqMidTable, freq_mid); }
double W85Settings::freq_high_hz() const noexcept { return select(kFreqHighTable, freq_high); }
double W85Settings::freq_cut_hz() const noexcept { return select(kFreqCutTable, freq_cut); }

}  // namespace solver::board

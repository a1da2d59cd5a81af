// Stepped settings of the switch-driven boards: three flags and seven selector positions.
#pragma once

#include <array>
#include <cstdint>

namespace solver::board {

// Frequencies (Hz) the selectors pick, position 1 first.
inline constexpr std::array<double, 5> kFreqLowTable{63.0, 125.0, 250.0, 500.0, 1000.0};
inline constexpr std::array<double, 6> kFreqMidTable{700.0, 1000.0, 1400.0, 2000.0, 2800.0, 4000.0};
inline constexpr std::array<double, 5> kFreqHighTable{2800.0, 4000.0, 5600.0, 8000.0, 11000.0};
inline constexpr std::array<double, 5> kFreqCutTable{44800.0, 12500.0, 8000.0, 6300.0, 4000.0};

struct W85Settings {
    std::uint8_t flag_a = 0;
    std::uint8_t flag_b = 0;
    std::uint8_t flag_c = 0;
    std::uint8_t freq_low = 1;   // 1 … 5
    std::uint8_t freq_mid = 1;   // 1 … 6
    std::uint8_t freq_high = 1;  // 1 … 5
    std::uint8_t pos_a = 1;      // 1 … 11
    std::uint8_t pos_b = 1;
    std::uint8_t pos_c = 1;
    std::uint8_t freq_cut = 1;   // 1 … 5

    // Flags copied; a position 0 becomes 1, one above its range its last position.
    [[nodiscard]] W85Settings clamped() const noexcept;
    // Position 0 and 1 give the first entry, positions past the table its last.
    [[nodiscard]] double freq_low_hz() const noexcept;
    [[nodiscard]] double freq_mid_hz() const noexcept;
    [[nodiscard]] double freq_high_hz() const noexcept;
    [[nodiscard]] double freq_cut_hz() const noexcept;
};

}  // namespace solver::board

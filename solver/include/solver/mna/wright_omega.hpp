// The Wright omega function and its process-wide interpolation table.
#pragma once

#include <array>
#include <cstddef>

namespace solver {

// ω(x): the solution w > 0 of w + ln w = x; e^x below −25; never below 1e-300.
double wright_omega(double x) noexcept;

// ω at x_i = −24 + i/32 for i = 0 … 3073, each row {ω, ω/(1 + ω)/32}: the value
// and its derivative scaled by the row spacing, ready for cubic Hermite steps.
struct OmegaTable {
    static constexpr std::size_t kRows = 3074;
    static constexpr double kStart = -24.0;
    static constexpr double kRowsPerUnit = 32.0;
    std::array<std::array<double, 2>, kRows> rows;
};

// The process-wide table, built once on first use under a thread-safe guard
// (3074 evaluations of `wright_omega`) and read-only afterwards.
struct OmegaTableHandle {
    const OmegaTable& get() const noexcept;
    const std::array<double, 2>& operator[](std::size_t row) const noexcept { return get().rows[row]; }
};
inline constexpr OmegaTableHandle OMEGA_TABLE{};

// Cubic Hermite interpolation of ω in `OMEGA_TABLE` for −24 ≤ x < 72;
// `wright_omega` outside that range and for NaN.
double omega_table_lookup(double x) noexcept;

}  // namespace solver

// The op-amp gain ladder of the DC start: low gains first, each rung warm-starting the next.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace solver {

// 3, 10, 30, 100, 300, 1000, 3000, 10000, 20000 (those not above `opamp_gain`), then `opamp_gain`.
std::vector<double> gain_ladder_rungs(double opamp_gain);

// Runs `rung(gain, start)` for every rung, start being the last solution found (none at first).
// A rung returns a solution, nothing (it did not converge: the previous solution is kept), or an
// error text that ends the climb. The result is the last solution, nothing when no rung converged.
template <class Rung>
std::expected<std::optional<std::vector<double>>, std::string> climb_gain_ladder(double opamp_gain, Rung&& rung) {
    std::optional<std::vector<double>> x;
    for (double gain : gain_ladder_rungs(opamp_gain)) {
        std::expected<std::optional<std::vector<double>>, std::string> r = rung(gain, x);
        if (!r) return std::unexpected(std::move(r.error()));
        if (*r) x = std::move(**r);
    }
    return x;
}

}  // namespace solver

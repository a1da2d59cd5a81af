// DC operating point: plain Newton, then source stepping.
#include <algorithm>
#include <cmath>

#include "solver/dc_start.hpp"
#include "solver/mna/newton.hpp"
#include "solver/number_text.hpp"

namespace solver {
namespace {

bool all_finite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

}  // namespace

MnaSystem dc_system(std::vector<Element> elements, std::uint64_t node_count) {
    MnaSystem sys;
    sys.elements = std::move(elements);
    sys.n = node_count > 0 ? node_count - 1 : 0;
    return sys;
}

std::expected<std::vector<double>, std::string> dc_operating_point(const MnaSystem& sys,
                                                                  std::optional<std::span<const double>> start) {
    // Each index i of `x` holds node i+1, because ground (node 0) is not an unknown.
    const std::size_t n = sys.n;
    std::vector<double> x(n, 0.0);
    // A shorter start fills only its prefix and leaves the rest at zero. A longer start has its
    // extra values ignored.
    if (start) std::copy_n(start->begin(), std::min(n, start->size()), x.begin());

    // Tries a plain solve first, with sources at full strength (1.0) and up to 300 iterations. An
    // error result is a hard failure, while a false value means no convergence.
    auto r = newton_entry(sys, x, 1.0, 300);
    if (!r) return std::unexpected(r.error().text());
    // A converged but non-finite solution is treated like nonconvergence and falls through to
    // stepping.
    if (*r && all_finite(x)) return x;

    // Source stepping from the circuit with every source off; the failed iterate is dropped.
    std::vector<double> x_good(n, 0.0);
    std::vector<double> x_try;
    double lambda_good = 0.0;
    double h = 0.1;
    double lambda = 0.0;
    // Each try starts from the last accepted solution. Success grows the step by 1.5, capped at
    // 0.25, and failure halves it. For example, h 0.1 gives λ 0.1; on success h becomes 0.15 and λ
    // 0.25.
    for (;;) {
        lambda = std::min(lambda + h, 1.0);
        x_try = x_good;
        auto step = newton_entry(sys, x_try, lambda, 200);
        if (!step) return std::unexpected(step.error().text());
        if (*step && all_finite(x_try)) {
            x_good = x_try;
            lambda_good = lambda;
            h = std::min(1.5 * h, 0.25);
            if (lambda >= 1.0) return x_good;
        } else {
            h *= 0.5;
            if (h < 1e-4) return std::unexpected("source stepping zlyhal pri λ=" + plain_double(lambda_good));
            // Rewinding λ makes the next pass retry from the last accepted value with the halved
            // step.
            lambda = lambda_good;
        }
    }
}

}  // namespace solver

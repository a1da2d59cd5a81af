// A dense square matrix of doubles, row-major, for the eigen-decomposition steps.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace solver {

// Signed indices keep the count-down loops of the QR routines readable.
class SquareMatrix {
public:
    SquareMatrix() = default;
    explicit SquareMatrix(std::ptrdiff_t n) : n_(n), a_(static_cast<std::size_t>(n * n), 0.0) {}
    SquareMatrix(std::span<const double> a, std::ptrdiff_t n) : n_(n), a_(a.begin(), a.begin() + n * n) {}

    static SquareMatrix identity(std::ptrdiff_t n) {
        SquareMatrix m(n);
        for (std::ptrdiff_t i = 0; i < n; ++i) m(i, i) = 1.0;
        return m;
    }

    std::ptrdiff_t size() const noexcept { return n_; }
    double& operator()(std::ptrdiff_t r, std::ptrdiff_t c) noexcept { return a_[static_cast<std::size_t>(r * n_ + c)]; }
    double operator()(std::ptrdiff_t r, std::ptrdiff_t c) const noexcept {
        return a_[static_cast<std::size_t>(r * n_ + c)];
    }
    const std::vector<double>& values() const noexcept { return a_; }
    std::vector<double> take_values() && noexcept { return std::move(a_); }

private:
    std::ptrdiff_t n_ = 0;
    std::vector<double> a_;
};

}  // namespace solver

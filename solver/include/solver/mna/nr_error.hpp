// The failure of a Newton solve, shared by the Newton solvers and the dense LU.
#pragma once

#include <cstdint>
#include <string>

namespace solver {

struct NrError {
    enum class Kind : std::uint8_t {
        Singular,      // the dense LU met a column without a usable pivot
        NotConverged,  // a caller that requires convergence did not get it
    };
    Kind kind = Kind::NotConverged;
    std::uint64_t column = 0;  // 0-based column of a Singular error

    static NrError singular(std::uint64_t col) noexcept { return {Kind::Singular, col}; }
    static NrError not_converged() noexcept { return {Kind::NotConverged, 0}; }

    // "singulárna matica v stĺpci {}" or "NR nekonvergovala".
    std::string text() const;

    friend bool operator==(const NrError&, const NrError&) = default;
};

}  // namespace solver

// Broken caller contracts inside the solver (array lengths, index ranges): a bug, never an input condition.
#pragma once

namespace solver {

// Prints "solver: internal error: <what>" to standard error and aborts the process.
[[noreturn]] void contract_violation(const char* what) noexcept;

}  // namespace solver

// Aborts on a broken caller contract.
#include "solver/mna/contract.hpp"

#include <cstdio>
#include <cstdlib>

namespace solver {

void contract_violation(const char* what) noexcept {
    std::fprintf(stderr, "solver: internal error: %s\n", what);
    std::abort();
}

}  // namespace solver

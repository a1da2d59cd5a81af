// Display texts of Newton failures.
#include "solver/mna/nr_error.hpp"

namespace solver {

std::string NrError::text() const {
    if (kind == Kind::Singular) return "singulárna matica v stĺpci " + std::to_string(column);
    return "NR nekonvergovala";
}

}  // namespace solver

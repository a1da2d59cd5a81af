// KUV_NOFAST, read once per process.
#include "solver/mna/fast_path.hpp"

#include <cstdlib>
#include <string_view>

#include "solver/utf8.hpp"

namespace solver {

// The fast path stays on when the variable is unset or not valid UTF-8. A valid UTF-8 value
// disables it.
bool fast_path_allowed_from(const char* kuv_nofast_value) noexcept {
    if (kuv_nofast_value == nullptr) return true;
    return first_invalid_utf8(std::string_view(kuv_nofast_value)).has_value();
}

bool FastPathPermission::get() const noexcept {
    // Read on the first call, so later environment changes are ignored.
    static const bool allowed = fast_path_allowed_from(std::getenv("KUV_NOFAST"));
    return allowed;
}

}  // namespace solver

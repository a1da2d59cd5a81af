// The process-wide permission for the blocks' fast path (off with KUV_NOFAST).
#pragma once

namespace solver {

// The permission an environment value gives: allowed when the variable is
// absent (nullptr) or its value is not valid UTF-8 text; forbidden for any
// text, the empty text included.
bool fast_path_allowed_from(const char* kuv_nofast_value) noexcept;

// Read once per process from KUV_NOFAST, on first use, under a thread-safe guard.
struct FastPathPermission {
    bool get() const noexcept;
    explicit operator bool() const noexcept { return get(); }
};
inline constexpr FastPathPermission FAST_PATH_ALLOWED{};

}  // namespace solver

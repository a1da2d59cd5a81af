// The process-wide registry of generated LU kernels.
#include "solver/mna/kernel_registry.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace solver {
namespace {

struct Registry {
    std::mutex mutex;
    bool poisoned = false;  // set when a holder failed half-way; never read or written again
    std::vector<std::pair<std::uint64_t, LuKernel>> entries;
};

// The one process-wide value of this module: kernels are shared by every solver instance.
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void KernelRegistry::register_kernel(std::uint64_t fingerprint, LuKernel kernel) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.poisoned) return;
    for (const auto& entry : r.entries) {
        if (entry.first == fingerprint) return;
    }
    try {
        r.entries.emplace_back(fingerprint, kernel);
    } catch (...) {
        r.poisoned = true;
        throw;
    }
}

std::optional<LuKernel> KernelRegistry::try_lookup(const FixedLu& plan) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex, std::try_to_lock);
    if (!lock.owns_lock() || r.poisoned || r.entries.empty()) return std::nullopt;
    const std::uint64_t fp = plan.fingerprint();
    for (const auto& entry : r.entries) {
        if (entry.first == fp) return entry.second;
    }
    return std::nullopt;
}

}  // namespace solver

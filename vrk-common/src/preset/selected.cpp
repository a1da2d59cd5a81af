// Finding a persisted selection in the preset list.
#include "vrk-common/preset/selected.hpp"

namespace vrk {

std::optional<std::size_t> find_preset_entry(const Selected& selected, std::span<const PresetEntry> entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.user == selected.user && e.category == selected.category && e.name == selected.name) return i;
    }
    return std::nullopt;
}

}  // namespace vrk

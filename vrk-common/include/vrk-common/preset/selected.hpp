// The identity of the chosen preset, persisted with the plug-in's state.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>

#include "vrk-common/preset/preset_store.hpp"

namespace vrk {

// Category, name and user flag of the chosen entry; empty texts mean no preset is chosen.
struct Selected {
    std::string category;
    std::string name;
    bool user = false;

    static Selected from_entry(const PresetEntry& entry) { return {entry.category, entry.name, entry.user}; }
    bool operator==(const Selected&) const = default;  // texts byte-wise
};

// The first entry whose user flag, category and name equal `selected`.
std::optional<std::size_t> find_preset_entry(const Selected& selected, std::span<const PresetEntry> entries);

// The `Selected` shared between the editor and the state save and restore, behind a
// reader-writer lock that is held only while the three fields are copied.
class SharedSelected {
public:
    Selected read() const {
        std::shared_lock lock(mutex_);
        return value_;
    }
    void write(Selected value) {
        std::unique_lock lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::shared_mutex mutex_;
    Selected value_;
};

}  // namespace vrk

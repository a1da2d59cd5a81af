// The host's side of the editor's gestures, for the editor tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "pfw/gestures.hpp"
#include "vrk-h47-plugin/plugin_params.hpp"

namespace vrk_h47::editor {

// The host's side of the gestures: values land in the parameter set; the log keeps the order.
class HostLog final : public pfw::Gestures {
public:
    // Maps each parameter id to its Param, so the pointers in by_id stay valid only while params
    // lives.
    explicit HostLog(PluginParams& params) {
        for (const pfw::ParamEntry& e : params.parameter_list()) by_id[e.id] = e.param;
    }
    // Entries are tagged 'b' for begin, 's' for set and 'e' for end, in the order the editor calls
    // them.
    void begin(std::string_view id) override { entries.push_back({'b', std::string(id), 0}); }
    // Logs first, then moves the matching parameter; an unknown id is logged but changes nothing.
    void set_normalized(std::string_view id, double v) override {
        entries.push_back({'s', std::string(id), v});
        if (const auto it = by_id.find(std::string(id)); it != by_id.end()) it->second->set_normalized(v);
    }
    void end(std::string_view id) override { entries.push_back({'e', std::string(id), 0}); }

    struct Entry {
        char what;
        std::string id;
        double value;
    };
    std::vector<Entry> entries;
    std::map<std::string, pfw::Param*> by_id;

    // Ids of the begin entries, in order, duplicates kept.
    std::vector<std::string> gesture_ids() const {
        std::vector<std::string> out;
        for (const Entry& e : entries)
            if (e.what == 'b') out.push_back(e.id);
        return out;
    }
    ::testing::AssertionResult well_formed() const {
        // At most one gesture may be open; a set must carry the open gesture's id and a finite
        // value, and an end must close the open one. For example b x, s x, e x, b y, e y passes,
        // while b x, b y fails at index 1; an empty log passes.
        std::string open;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.what == 'b') {
                if (!open.empty()) return ::testing::AssertionFailure() << "nested begin on " << e.id << " at " << i;
                open = e.id;
            } else if (e.what == 's') {
                if (open != e.id) return ::testing::AssertionFailure() << "set outside its gesture at " << i;
                if (!std::isfinite(e.value)) return ::testing::AssertionFailure() << "non-finite value at " << i;
            } else {
                if (open != e.id) return ::testing::AssertionFailure() << "end on " << e.id << " at " << i;
                open.clear();
            }
        }
        // A gesture still open at the end of the log fails the check.
        if (!open.empty()) return ::testing::AssertionFailure() << "left open: " << open;
        return ::testing::AssertionSuccess();
    }
};

}  // namespace vrk_h47::editor

// A front panel over fake parameters, with a gesture log that writes values back as the host would.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui_test_support.hpp"
#include "vrk-h47/panel/panel_assets.hpp"
#include "vrk-h47/panel/panel_params.hpp"
#include "vrk-h47/panel/side_panel.hpp"

namespace vrk::panel::testing {

using gui::testing::FakeParam;

// Every gesture call in order; set values land in the parameter.
class ParamLog final : public pfw::Gestures {
public:
    // what is 'b' for begin, 's' for a set and 'e' for end; value stays 0 except on sets.
    struct Entry {
        char what;  // 'b', 's', 'e'
        std::string id;
        double value;
    };
    // Non-owning pointers into ParamSet::owned, keyed by full id. ParamSet fills this map.
    std::map<std::string, FakeParam*> params;
    std::vector<Entry> entries;

    void begin(std::string_view id) override {
        entries.push_back({'b', std::string(id), 0});
        open.push_back(std::string(id));
    }
    // The value is logged first, then written into the matching fake parameter, so the next frame
    // draws it as a host would. An id the map lacks is logged but changes nothing.
    void set_normalized(std::string_view id, double v) override {
        entries.push_back({'s', std::string(id), v});
        if (auto it = params.find(std::string(id)); it != params.end()) it->second->set(v);
    }
    void end(std::string_view id) override { entries.push_back({'e', std::string(id), 0}); }
    // One letter per entry in call order; a press, three moves and a release on one fader read
    // "bssse".
    std::string shape() const {
        std::string s;
        for (const Entry& e : entries) s.push_back(e.what);
        return s;
    }
    // Only the log is emptied; parameter values keep whatever the sets wrote.
    void clear() { entries.clear(); }
    // Every begin has exactly one end on the same id, no gestures nest, every value is finite.
    ::testing::AssertionResult well_formed() const {
        std::string open_id;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.what == 'b') {
                // Any begin while a gesture is open fails, even on the same id.
                if (!open_id.empty()) return ::testing::AssertionFailure() << "nested begin at " << i << " on " << e.id;
                open_id = e.id;
            } else if (e.what == 's') {
                // With no gesture open, open_id is empty and differs from the set's id, so a stray
                // set fails here too.
                if (open_id != e.id) return ::testing::AssertionFailure() << "set outside its gesture at " << i;
                if (!std::isfinite(e.value)) return ::testing::AssertionFailure() << "non-finite value at " << i;
            } else {
                if (open_id != e.id) return ::testing::AssertionFailure() << "end on " << e.id << " at " << i;
                open_id.clear();
            }
        }
        // A log that stops mid-gesture, for example before the release frame, is not well formed.
        if (!open_id.empty()) return ::testing::AssertionFailure() << "gesture left open on " << open_id;
        return ::testing::AssertionSuccess();
    }

private:
    std::vector<std::string> open;
};

// Each FakeParam lives behind a unique_ptr, so the raw pointers held in log.params and views stay
// valid while owned grows.
struct ParamSet {
    std::vector<std::unique_ptr<FakeParam>> owned;
    PanelParams views;
    ParamLog log;

    ParamSet() {
        // Each parameter is registered under its id in the log's map, and the raw pointer is
        // returned for the views. A repeated id would replace the earlier map entry.
        auto add = [&](std::string id, pfw::ParamKind kind, double v, double def, int steps) {
            owned.push_back(std::make_unique<FakeParam>(id, kind, v, def, steps));
            log.params[id] = owned.back().get();
            return owned.back().get();
        };
        for (Side s : {Side::Left, Side::Right}) {
            SideViews& sv = s == Side::Left ? views.left : views.right;
            // Bands are numbered from 1 and prefixed by side through full_param_id, giving ids
            // such as "l_band_15". They start at the 0.5 midpoint, which is also their default.
            for (std::size_t k = 0; k < BAND_COUNT; ++k)
                sv.bands[k] = add(full_param_id(s, "band_" + std::to_string(k + 1)), pfw::ParamKind::Float, 0.5, 0.5, 0);
            sv.level = add(full_param_id(s, "level"), pfw::ParamKind::Float, 0.5514, 0.5514, 0);
            sv.eq_on = add(full_param_id(s, "eq_on"), pfw::ParamKind::Bool, 1.0, 1.0, 1);
        }
        // power and mode are shared by both sides and carry no side prefix; the tests treat mode 0
        // as LINK and 1 as STEREO.
        views.power = add("power", pfw::ParamKind::Bool, 1.0, 1.0, 1);
        views.mode = add("mode", pfw::ParamKind::Enum, 0.0, 0.0, 1);
    }
    // at() throws std::out_of_range for an id no parameter was made for.
    FakeParam& operator[](const std::string& id) { return *log.params.at(id); }
};

// Layout-only assets: textures invalid (drawn as nothing) unless a test uploads some.
inline PanelAssets layout_assets() {
    // Only the geometry from layout_of is copied. The default-constructed textures are left as
    // they are.
    PanelAssets a;
    for (Side s : {Side::Left, Side::Right}) {
        SideAssets& sa = s == Side::Left ? a.left_side : a.right_side;
        const SideLayout& l = layout_of(s);
        sa.layout = l.rows;
        sa.eq_rect = l.eq_rect;
        sa.clip_centre = l.clip_centre;
        sa.power_rect = l.power_rect;
        sa.logo_rect = l.logo_rect;
    }
    return a;
}

}  // namespace vrk::panel::testing

// The parameter set as the editor's pieces see it.
#include "vrk-h47-editor/plugin_views.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "vrk-common/preset/vrk_h47_factory_presets.hpp"
#include "vrk-h47-plugin/product_identity.hpp"

namespace vrk_h47::editor {
namespace {

// The views point into side, so they stay valid only as long as the parameter set does.
vrk::panel::SideViews side_views(const SideParams& side) {
    vrk::panel::SideViews v;
    for (std::size_t k = 0; k < kBandCount; ++k) v.bands[k] = &side.bands[k];
    v.level = &side.level;
    v.eq_on = &side.eq_on;
    return v;
}

// Enumeration variant ids by parameter id, kept alive for the spans the description hands out.
struct VariantTable {
    // Owns the variant id strings that the views below point into.
    std::map<std::string, std::vector<std::string>, std::less<>> ids;
    std::map<std::string, std::vector<std::string_view>, std::less<>> views;
};

}  // namespace

vrk::panel::PanelParams panel_views(const PluginParams& params) {
    vrk::panel::PanelParams p;
    p.left = side_views(params.eq.left);
    p.right = side_views(params.eq.right);
    p.power = &params.eq.power;
    p.mode = &params.eq.mode;
    return p;
}

vrk::PresetSpec product_preset_spec(PluginParams& params) {
    vrk::ParamValues defaults;
    auto table = std::make_shared<VariantTable>();
    // Records each parameter's default in tagged form; for enumerations it also collects the
    // variant ids.
    for (const pfw::ParamEntry& e : params.parameter_list()) {
        defaults.emplace(e.id, e.param->to_tagged(e.param->default_value()));
        if (e.param->kind() != pfw::ParamKind::Enum) continue;
        auto& ids = table->ids[e.id];
        for (const pfw::EnumVariant& v : e.param->def().variants) ids.push_back(v.id);
    }
    // The views are built only after every id list is complete. Growing a vector of strings could
    // move short strings and leave earlier string_views dangling.
    for (auto& [id, list] : table->ids) table->views[id] = std::vector<std::string_view>(list.begin(), list.end());

    vrk::PresetSpec preset_spec;
    preset_spec.plugin_id = kPluginId;
    preset_spec.folder = "VRK-H47";
    preset_spec.excluded_ids = {"power"};
    // The defaults are copied into the function, and the table is shared with the lookup, so the
    // returned spans stay valid as long as the spec's function lives.
    preset_spec.default_values = [defaults] { return defaults; };
    const auto texts = vrk::vrk_h47_factory_texts();
    preset_spec.factory_texts.assign(texts.begin(), texts.end());
    preset_spec.enum_variant_ids = [table](std::string_view id) -> std::span<const std::string_view> {
        const auto it = table->views.find(id);
        // An unknown id, or an id that is not an enumeration, gets an empty span.
        if (it == table->views.end()) return {};
        return it->second;
    };
    return preset_spec;
}

// Each view gets a pointer at the same index in pointers_, the span the preset browser reads
// through parameters().
PresetAccess::PresetAccess(PluginParams& params) : entries_(params.parameter_list()) {
    for (const pfw::ParamEntry& e : entries_) {
        views_.push_back(std::make_unique<FullIdView>(e.id, *e.param));
        pointers_.push_back(views_.back().get());
    }
}

vrk::ParamValues PresetAccess::current_values() const {
    vrk::ParamValues values;
    for (const pfw::ParamEntry& e : entries_) values.emplace(e.id, e.param->tagged());
    return values;
}

double PresetAccess::plain_to_normalized(const pfw::ParamView& view, double plain) const {
    // The cast requires view to be one of this object's FullIdViews, as handed out by
    // parameters().
    const pfw::Param& p = static_cast<const FullIdView&>(view).param();
    const double n = p.to_normalized(plain);
    // NaN maps to 0 and other values are clamped, so a plain value beyond the range gives 1.
    return std::isnan(n) ? 0.0 : std::clamp(n, 0.0, 1.0);
}

}  // namespace vrk_h47::editor

// The parameter set as the editor's pieces see it: the panel's views, the preset description and
// the preset browser's access to the current values and the gestures.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pfw/gestures.hpp"
#include "pfw/param.hpp"
#include "vrk-common/gui/preset_browser.hpp"
#include "vrk-common/preset/preset_spec.hpp"
#include "vrk-h47-plugin/plugin_params.hpp"
#include "vrk-h47/panel/panel_params.hpp"

namespace vrk_h47::editor {

vrk::panel::PanelParams panel_views(const PluginParams& params);

// The product's preset description: plug-in id, folder, defaults and enumeration ids taken from
// the parameter set, the embedded factory presets; "power" is never stored.
vrk::PresetSpec product_preset_spec(PluginParams& params);

// A parameter seen under its full id ("l_band_3"), for the preset browser's gestures.
class FullIdView final : public pfw::ParamView {
public:
    FullIdView(std::string id, const pfw::Param& param) : id_(std::move(id)), param_(&param) {}
    std::string_view id() const override { return id_; }
    pfw::ParamKind kind() const override { return param_->kind(); }
    double normalized() const override { return param_->normalized(); }
    double default_normalized() const override { return param_->default_normalized(); }
    int step_count() const override { return param_->step_count(); }
    std::string text_for_normalized(double n) const override { return param_->text_for_normalized(n); }
    const pfw::Param& param() const { return *param_; }

private:
    std::string id_;
    const pfw::Param* param_;
};

// What the preset browser reads and moves; the gestures are set per frame.
class PresetAccess final : public vrk::PresetEditorContext {
public:
    explicit PresetAccess(PluginParams& params);
    void use(pfw::Gestures& gestures) { gestures_ = &gestures; }

    vrk::ParamValues current_values() const override;
    std::span<const pfw::ParamView* const> parameters() const override { return pointers_; }
    double plain_to_normalized(const pfw::ParamView& param, double plain) const override;
    pfw::Gestures& gestures() override { return *gestures_; }

private:
    std::vector<pfw::ParamEntry> entries_;
    std::vector<std::unique_ptr<FullIdView>> views_;
    std::vector<const pfw::ParamView*> pointers_;
    pfw::Gestures* gestures_ = nullptr;
};

}  // namespace vrk_h47::editor

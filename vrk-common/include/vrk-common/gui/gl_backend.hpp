// The OpenGL 3.2 core renderer of a GUI context, on the toolkit's own OpenGL 3 backend.
//
// Create it, and destroy it, with its GUI context's GL context current and the GUI context made
// current (GuiContext::make_current); every call expects the same.
#pragma once

#include "vrk-common/gui/gui_backend.hpp"

namespace vrk::gui {

class GlBackend final : public GuiBackend {
public:
    // `imgui` is the toolkit context this renderer serves.
    explicit GlBackend(ImGuiContext* imgui);
    ~GlBackend() override;
    GlBackend(const GlBackend&) = delete;
    GlBackend& operator=(const GlBackend&) = delete;

    bool ok() const { return ok_; }
    ImTextureID upload_texture(const RgbaImage& image, std::string_view name) override;
    void release_texture(ImTextureID id) override;
    void fonts_changed(ImFontAtlas& atlas) override;
    void render(ImDrawData* data) override;

private:
    ImGuiContext* imgui_;
    bool ok_ = false;
};

}  // namespace vrk::gui

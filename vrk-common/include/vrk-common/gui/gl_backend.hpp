// The OpenGL 3.2 core renderer of a GUI context, on the toolkit's own OpenGL 3 backend.
//
// The GUI context calls it with its toolkit context current; the caller makes the GL context current
// around every frame and around destroying the GUI context. The toolkit's renderer is set up on
// first use and shut down when the GUI context goes.
#pragma once

#include "vrk-common/gui/gui_backend.hpp"

namespace vrk::gui {

class GlBackend final : public GuiBackend {
public:
    GlBackend() = default;
    ~GlBackend() override = default;
    GlBackend(const GlBackend&) = delete;
    GlBackend& operator=(const GlBackend&) = delete;

    // False until set up, or when the GL context cannot run the toolkit's renderer.
    bool ok() const { return ok_; }
    ImTextureID upload_texture(const RgbaImage& image, std::string_view name) override;
    void release_texture(ImTextureID id) override;
    void fonts_changed(ImFontAtlas& atlas) override;
    void render(ImDrawData* data) override;
    void context_destroyed() override;

private:
    bool ensure();
    ImGuiContext* imgui_ = nullptr;
    bool ok_ = false;
};

}  // namespace vrk::gui

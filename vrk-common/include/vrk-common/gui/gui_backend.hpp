// What a GUI context needs from its renderer: texture upload, the font atlas, drawing a frame.
#pragma once

#include <string_view>

#include <imgui.h>

#include "vrk-common/gui/rgba_image.hpp"

namespace vrk::gui {

class GuiBackend {
public:
    virtual ~GuiBackend() = default;
    // Uploads straight-alpha RGBA with linear filtering, clamp-to-edge and no mipmaps.
    // Returns nullptr when the picture cannot be uploaded.
    virtual ImTextureID upload_texture(const RgbaImage& image, std::string_view name) = 0;
    virtual void release_texture(ImTextureID id) = 0;
    // The atlas was rebuilt: upload it and set its texture id.
    virtual void fonts_changed(ImFontAtlas& atlas) = 0;
    // Draws a finished frame (the caller has made the GL context current).
    virtual void render(ImDrawData* data) = 0;
    // The toolkit context is about to be destroyed (it is current): free what belongs to it.
    virtual void context_destroyed() {}
};

// A backend that draws nothing: for tests of layout, input and gestures without a GL context.
class HeadlessBackend final : public GuiBackend {
public:
    ImTextureID upload_texture(const RgbaImage& image, std::string_view name) override;
    void release_texture(ImTextureID id) override;
    void fonts_changed(ImFontAtlas& atlas) override;
    void render(ImDrawData*) override {}
    int live_textures() const { return live_; }
    int uploads() const { return uploads_; }

private:
    int live_ = 0;
    int uploads_ = 0;
    std::intptr_t next_ = 1;
};

}  // namespace vrk::gui

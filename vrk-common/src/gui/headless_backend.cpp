// A backend that draws nothing: for tests of layout, input and gestures without a GL context.
#include "vrk-common/gui/gui_backend.hpp"

namespace vrk::gui {

ImTextureID HeadlessBackend::upload_texture(const RgbaImage& image, std::string_view) {
    if (image.empty()) return nullptr;
    ++live_;
    ++uploads_;
    return reinterpret_cast<ImTextureID>(next_++);
}

void HeadlessBackend::release_texture(ImTextureID id) {
    if (id != nullptr) --live_;
}

void HeadlessBackend::fonts_changed(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    atlas.SetTexID(reinterpret_cast<ImTextureID>(std::intptr_t{-1}));
}

}  // namespace vrk::gui

// A texture uploaded through a GUI context's backend; dropping the handle frees it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <imgui.h>

#include "vrk-common/gui/gui_backend.hpp"

namespace vrk::gui {

// Owns one backend texture. Copying is deleted and a move empties the source, so the texture is
// released only once.
class Texture {
public:
    Texture() = default;
    Texture(GuiBackend& backend, ImTextureID id, std::uint32_t width, std::uint32_t height, std::string name)
        : backend_(&backend), id_(id), width_(width), height_(height), name_(std::move(name)) {}
    ~Texture() { reset(); }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    // The members start at their defaults (null backend and id), so the assignment's reset
    // releases nothing here.
    Texture(Texture&& o) noexcept { *this = std::move(o); }
    Texture& operator=(Texture&& o) noexcept {
        if (this != &o) {
            // Releases the texture this handle held before taking over o's; the self-check keeps a
            // self-move from releasing its own texture.
            reset();
            backend_ = std::exchange(o.backend_, nullptr);
            // Nulling o's id makes o's later reset skip release_texture.
            id_ = std::exchange(o.id_, nullptr);
            width_ = std::exchange(o.width_, 0);
            height_ = std::exchange(o.height_, 0);
            name_ = std::move(o.name_);
        }
        return *this;
    }

    // False for a texture that failed to load; drawing it draws nothing.
    bool valid() const { return id_ != nullptr; }
    ImTextureID id() const { return id_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const std::string& name() const { return name_; }

private:
    void reset() {
        // Needs both a backend and an id, so default and moved-from handles release nothing;
        // width, height and name are left as they were.
        if (backend_ != nullptr && id_ != nullptr) backend_->release_texture(id_);
        backend_ = nullptr;
        id_ = nullptr;
    }
    GuiBackend* backend_ = nullptr;
    ImTextureID id_ = nullptr;
    std::uint32_t width_ = 0, height_ = 0;
    std::string name_;
};

}  // namespace vrk::gui

// The OpenGL 3.2 core renderer of a GUI context, on the toolkit's own OpenGL 3 backend.
#include "vrk-common/gui/gl_backend.hpp"

#include <cstdint>

#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace vrk::gui {

bool GlBackend::ensure() {
    // The renderer is initialised once, on the first call made while a toolkit context is current,
    // and tied to that context; GLSL 150 matches OpenGL 3.2 core. A failed init is not retried
    // until context_destroyed resets the state.
    if (imgui_ == nullptr && ImGui::GetCurrentContext() != nullptr) {
        imgui_ = ImGui::GetCurrentContext();
        ok_ = ImGui_ImplOpenGL3_Init("#version 150");
    }
    return ok_;
}

void GlBackend::context_destroyed() {
    // Shuts down only when the context it was initialised in is current, then forgets that context
    // so the next ensure starts over.
    if (ok_ && ImGui::GetCurrentContext() == imgui_) ImGui_ImplOpenGL3_Shutdown();
    ok_ = false;
    imgui_ = nullptr;
}

ImTextureID GlBackend::upload_texture(const RgbaImage& image, std::string_view) {
    if (!ensure() || image.empty()) return nullptr;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return nullptr;
    GLint previous = 0;
    // The previous binding is restored afterwards, so the host's texture state is left as it was
    // found.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows of 8-bit RGBA pixels are always a multiple of four bytes long, so this alignment never
    // adds padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    // Any error reported after the upload counts as failure. Both failures and empty images give a
    // null ID.
    const bool failed = glGetError() != GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (failed) {
        glDeleteTextures(1, &id);
        return nullptr;
    }
    // The GL texture name travels inside the pointer-sized texture ID; release_texture reverses
    // this cast.
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
}

void GlBackend::release_texture(ImTextureID id) {
    if (id == nullptr) return;
    const auto name = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
    glDeleteTextures(1, &name);
}

void GlBackend::fonts_changed(ImFontAtlas&) {
    if (!ensure()) return;
    // Rebuilds the toolkit's font texture from the atlas that was just built.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

void GlBackend::render(ImDrawData* data) {
    if (!ensure() || data == nullptr) return;
    ImGui_ImplOpenGL3_NewFrame();  // creates the device objects on first use
    ImGui_ImplOpenGL3_RenderDrawData(data);
}

}  // namespace vrk::gui

// An OpenGL 3.2 core-profile context for X windows, through GLX.
#pragma once

#include <GL/glx.h>

#include <expected>
#include <string>

namespace wsh {

class GlxContext {
public:
    // Picks a double-buffered 8-bit RGBA configuration; fails without GLX 1.3 or
    // without the core-profile context extension.
    static std::expected<GlxContext, std::string> choose(Display* display, int screen);

    GlxContext(GlxContext&& other) noexcept;
    GlxContext& operator=(GlxContext&&) = delete;
    GlxContext(const GlxContext&) = delete;
    ~GlxContext();

    XVisualInfo* visual() const { return visual_; }
    // Makes the context (once); false when the driver offers no 3.2 core context.
    bool make_context();
    bool make_current(Window window);
    void release();
    void swap(Window window);
    // Turns off waiting for the vertical blank on `window` (the host's timer paces frames).
    void no_vsync(Window window);

private:
    GlxContext(Display* display, GLXFBConfig config, XVisualInfo* visual);

    Display* display_;
    GLXFBConfig config_;
    XVisualInfo* visual_;
    GLXContext context_ = nullptr;
};

}  // namespace wsh

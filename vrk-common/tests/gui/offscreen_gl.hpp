// An OpenGL 3.2 core context for rendering tests: a private Xvfb server on a free display and a
// GLX pbuffer to draw into.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vrk-common/gui/rgba_image.hpp"

namespace vrk::gui::testing {

class OffscreenGl {
public:
    // Starts Xvfb and makes a width x height pbuffer context current. `ok()` tells whether it worked;
    // `why()` says what failed.
    OffscreenGl(int width, int height);
    ~OffscreenGl();
    OffscreenGl(const OffscreenGl&) = delete;
    OffscreenGl& operator=(const OffscreenGl&) = delete;

    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    void make_current();
    // The pbuffer's pixels, top row first.
    RgbaImage read_pixels() const;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int width_, height_;
    bool ok_ = false;
    std::string why_;
};

}  // namespace vrk::gui::testing

// A floating-point RGBA painting surface with anti-aliased shapes and FreeType text.
//
// The canvas covers a window [origin, origin + size) of a larger scene in pixels, so one scene can
// be painted whole or only where a cut-out is needed. Colours are straight RGBA in 0..1; the
// surface keeps premultiplied values and composites "over". Every operation is deterministic.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "vrk-common/gui/rgba_image.hpp"

namespace art {

struct Colour {
    float r, g, b, a = 1.0f;
};

Colour mix(Colour a, Colour b, float t);
Colour shade(Colour c, float factor);  // scales r, g, b

// Signed distances in pixels: negative inside.
float sd_round_rect(float px, float py, float x0, float y0, float x1, float y1, float radius);
float sd_circle(float px, float py, float cx, float cy, float r);
float sd_segment(float px, float py, float ax, float ay, float bx, float by, float half_width);

// A deterministic hash of two integers to 0..1.
float hash01(std::int64_t x, std::int64_t y, std::uint32_t salt = 0);

class Canvas {
public:
    Canvas(int origin_x, int origin_y, int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // Paints `paint(x, y)` (scene pixel centre) with coverage from `sd(x, y)` over the scene box.
    void fill(float x0, float y0, float x1, float y1, const std::function<float(float, float)>& sd,
              const std::function<Colour(float, float)>& paint);
    void fill(float x0, float y0, float x1, float y1, const std::function<float(float, float)>& sd, Colour c);
    // Soft shape: coverage falls from 1 to 0 over `softness` pixels outside the shape.
    void fill_soft(float x0, float y0, float x1, float y1, const std::function<float(float, float)>& sd,
                   float softness, Colour c);

    void rounded_rect(float x0, float y0, float x1, float y1, float radius, Colour c);
    void circle(float cx, float cy, float r, Colour c);
    void line(float ax, float ay, float bx, float by, float width, Colour c);

    vrk::gui::RgbaImage to_image() const;

private:
    void blend(int ix, int iy, Colour c, float coverage);
    int ox_, oy_, width_, height_;
    std::vector<float> px_;  // premultiplied RGBA
};

// One font face at one pixel size.
class TextFace {
public:
    explicit TextFace(const std::string& path);
    ~TextFace();
    TextFace(const TextFace&) = delete;
    TextFace& operator=(const TextFace&) = delete;
    bool ok() const { return face_ != nullptr; }
    // Width in pixels and the ascender-to-baseline height of a text at a pixel size.
    float measure(std::string_view utf8, float size_px);
    // Paints one line centred on (cx, cy) (scene pixels); the box is the ink's cap height.
    void draw_centred(Canvas& canvas, std::string_view utf8, float cx, float cy, float size_px, Colour c);

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace art

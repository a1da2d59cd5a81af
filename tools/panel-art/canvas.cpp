// A floating-point RGBA painting surface with anti-aliased shapes and FreeType text.
#include "canvas.hpp"

#include <algorithm>
#include <cmath>

namespace art {

// Each channel, alpha included, moves linearly from a at t = 0 to b at t = 1; t is not clamped.
Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Colour shade(Colour c, float f) {
    return {std::clamp(c.r * f, 0.0f, 1.0f), std::clamp(c.g * f, 0.0f, 1.0f), std::clamp(c.b * f, 0.0f, 1.0f), c.a};
}

// Signed distance, negative inside: the box shrinks by radius and the distance to that core minus
// radius rounds the corners. For 0..10 with radius 2 at (5,5), qx = qy = −3, giving −3 − 2 = −5,
// five units inside the edge.
float sd_round_rect(float px, float py, float x0, float y0, float x1, float y1, float radius) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    const float qx = std::fabs(px - cx) - hx, qy = std::fabs(py - cy) - hy;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

float sd_circle(float px, float py, float cx, float cy, float r) { return std::hypot(px - cx, py - cy) - r; }

float sd_segment(float px, float py, float ax, float ay, float bx, float by, float half_width) {
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    // The point is projected onto the segment with t clamped to [0, 1], giving rounded ends; a
    // zero-length segment measures from a alone, a dot.
    const float t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy)) - half_width;
}

float hash01(std::int64_t x, std::int64_t y, std::uint32_t salt) {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                      (std::uint64_t{salt} << 32);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    // The top 24 bits of the hash over 2^24 give a value from 0 up to just below 1.
    return static_cast<float>(h >> 40) / static_cast<float>(1ull << 24);
}

Canvas::Canvas(int origin_x, int origin_y, int width, int height)
    : ox_(origin_x), oy_(origin_y), width_(width), height_(height),
      px_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0.0f) {}

void Canvas::blend(int ix, int iy, Colour c, float coverage) {
    const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
    if (a <= 0.0f) return;
    float* p = &px_[(static_cast<std::size_t>(iy) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(ix)) * 4];
    p[0] = c.r * a + p[0] * (1 - a);
    p[1] = c.g * a + p[1] * (1 - a);
    p[2] = c.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
}

void Canvas::fill(float x0, float y0, float x1, float y1, const std::function<float(float, float)>& sd,
                  const std::function<Colour(float, float)>& paint) {
    // The shape's box, widened by one pixel for the soft edge, is moved into canvas pixel indexes
    // and clamped to the canvas.
    const int ix0 = std::max(static_cast<int>(std::floor(x0)) - 1 - ox_, 0);
    const int iy0 = std::max(static_cast<int>(std::floor(y0)) - 1 - oy_, 0);
    const int ix1 = std::min(static_cast<int>(std::ceil(x1)) + 1 - ox_, width_);
    const int iy1 = std::min(static_cast<int>(std::ceil(y1)) + 1 - oy_, height_);
    for (int iy = iy0; iy < iy1; ++iy)
        for (int ix = ix0; ix < ix1; ++ix) {
            const float sx = static_cast<float>(ix + ox_) + 0.5f, sy = static_cast<float>(iy + oy_) + 0.5f;
            // Coverage ramps across one pixel around the edge: distance −0.5 at the pixel centre
            // gives full coverage, 0 gives half, +0.5 and beyond none.
            const float cov = std::clamp(0.5f - sd(sx, sy), 0.0f, 1.0f);
            if (cov > 0.0f) blend(ix, iy, paint(sx, sy), cov);
        }
}

void Canvas::fill(float x0, float y0, float x1, float y1, const std::function<float(float, float)>& sd, Colour c) {
    fill(x0, y0, x1, y1, sd, [c](float, float) { return c; });
}

void Canvas::fill_soft(float x0, float y0, float x1, float y1, const std::function<float(float, float)>& sd,
                       float softness, Colour c) {
    // Inside the shape the wrapper returns −1 for full coverage; outside it returns 0.5 − t²,
    // which fill turns into coverage t². With softness 4 at distance 2, t = 0.5 and coverage 0.25;
    // at distance 4 or more coverage is 0.
    fill(x0 - softness, y0 - softness, x1 + softness, y1 + softness,
         [&](float x, float y) {
             const float d = sd(x, y);
             if (d <= 0) return -1.0f;
             const float t = std::clamp(1.0f - d / softness, 0.0f, 1.0f);
             return 0.5f - t * t;  // coverage t^2
         },
         c);
}

void Canvas::rounded_rect(float x0, float y0, float x1, float y1, float radius, Colour c) {
    fill(x0, y0, x1, y1, [=](float x, float y) { return sd_round_rect(x, y, x0, y0, x1, y1, radius); }, c);
}

void Canvas::circle(float cx, float cy, float r, Colour c) {
    fill(cx - r, cy - r, cx + r, cy + r, [=](float x, float y) { return sd_circle(x, y, cx, cy, r); }, c);
}

void Canvas::line(float ax, float ay, float bx, float by, float width, Colour c) {
    // The width is split into a half width each side of the segment, and the box is padded by the
    // same half width.
    const float h = width / 2;
    fill(std::min(ax, bx) - h, std::min(ay, by) - h, std::max(ax, bx) + h, std::max(ay, by) + h,
         [=](float x, float y) { return sd_segment(x, y, ax, ay, bx, by, h); }, c);
}

// Stored colours are premultiplied, so each is divided by alpha before rounding to 0..255: red
// 0.25 at alpha 0.5 becomes 0.5, then 128. Alpha 0 gives black.
vrk::gui::RgbaImage Canvas::to_image() const {
    vrk::gui::RgbaImage im{static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_),
                           std::vector<std::uint8_t>(px_.size())};
    for (std::size_t i = 0; i < px_.size(); i += 4) {
        const float a = px_[i + 3];
        for (int k = 0; k < 3; ++k) {
            const float v = a > 0 ? px_[i + static_cast<std::size_t>(k)] / a : 0.0f;
            im.pixels[i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        }
        im.pixels[i + 3] = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
    }
    return im;
}

namespace {

// Next code point of a UTF-8 text; malformed bytes give U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    // The lead byte sets how many continuation bytes follow; a stray continuation byte gives
    // U+FFFD. The mask keeps the lead's payload bits, 0x1F for one continuation byte, and each
    // continuation adds six bits.
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    char32_t cp = b0 & (0x3F >> extra);
    while (extra-- > 0) {
        if (i >= s.size()) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

}  // namespace

TextFace::TextFace(const std::string& path) {
    // On failure of either step no face is loaded; the destructor releases only the handles that
    // are non-null.
    if (FT_Init_FreeType(&lib_) != 0) return;
    if (FT_New_Face(lib_, path.c_str(), 0, &face_) != 0) face_ = nullptr;
}

TextFace::~TextFace() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (lib_ != nullptr) FT_Done_FreeType(lib_);
}

float TextFace::measure(std::string_view utf8, float size_px) {
    // FreeType takes the size in 26.6 fixed point at 72 dpi, so 12 px becomes 768 and one point
    // equals one pixel.
    FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(size_px * 64)), 72, 72);
    long pen = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // A glyph that fails to load adds no advance; the index has already moved past its bytes,
        // so the loop still ends.
        if (FT_Load_Char(face_, next_code_point(utf8, i), FT_LOAD_DEFAULT) != 0) continue;
        pen += face_->glyph->advance.x;
    }
    return static_cast<float>(pen) / 64.0f;
}

void TextFace::draw_centred(Canvas& canvas, std::string_view utf8, float cx, float cy, float size_px, Colour c) {
    const float w = measure(utf8, size_px);
    // The band taken as 0.72 of the ascender is centred on cy by placing the baseline half of it
    // below cy.
    const float cap = static_cast<float>(face_->size->metrics.ascender) / 64.0f * 0.72f;
    long pen = std::lround((cx - w / 2) * 64);
    const long baseline = std::lround(cy + cap / 2);
    for (std::size_t i = 0; i < utf8.size();) {
        if (FT_Load_Char(face_, next_code_point(utf8, i), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face_->glyph;
        // Adding 32 before shifting by 6 rounds the 26.6 pen to the nearest pixel; bitmap_left and
        // bitmap_top place the bitmap relative to pen and baseline.
        const int gx = static_cast<int>((pen + 32) >> 6) + g->bitmap_left;
        const int gy = static_cast<int>(baseline) - g->bitmap_top;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                const float cov = g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col] / 255.0f;
                if (cov <= 0) continue;
                const float x = static_cast<float>(gx + static_cast<int>(col)), y = static_cast<float>(gy + static_cast<int>(row));
                // Each glyph pixel is painted as a one-pixel square whose distance is −1 inside
                // and +1 outside, so only that pixel is hit, with alpha scaled by the glyph's
                // coverage.
                canvas.fill(x, y, x + 1, y + 1, [x, y](float px, float py) {
                    return (px >= x && px < x + 1 && py >= y && py < y + 1) ? -1.0f : 1.0f;
                }, Colour{c.r, c.g, c.b, c.a * cov});
            }
        // The advance is in 26.6 units, the same as pen, so the next glyph starts exactly where
        // FreeType places it.
        pen += g->advance.x;
    }
}

}  // namespace art

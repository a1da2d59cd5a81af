// Image resampling with the Lanczos filter of support 3.
#include "vrk-common/gui/lanczos.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vrk::gui {
namespace {

constexpr double SUPPORT = 3.0;

double sinc(double x) {
    // sinc(0) is defined as 1, which avoids computing 0/0.
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// The kernel is zero outside the open interval (-3, 3).
double lanczos3(double x) { return (x > -SUPPORT && x < SUPPORT) ? sinc(x) * sinc(x / SUPPORT) : 0.0; }

// The weights of one output position: the first input index and one weight per input index.
struct Taps {
    // Per output index, first is the first input index used and count is how many follow it. Their
    // weights start at index * stride in weights.
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;  // `stride` weights per output position
    std::size_t stride = 0;
};

// Output pixel i covers input [i * scale, (i + 1) * scale); its centre maps to (i + 0.5) * scale.
Taps make_taps(std::uint32_t in_size, std::uint32_t out_size) {
    const double scale = static_cast<double>(in_size) / out_size;
    // When shrinking, the kernel is stretched by the scale factor so it averages over the pixels
    // it covers. For example, 1000 to 250 gives scale 4, support 12 and stride 25. Enlarging keeps
    // widen = 1.
    const double widen = std::max(scale, 1.0);
    const double support = SUPPORT * widen;
    Taps t;
    // An odd stride of 2*ceil(support)+1 fits the widest possible window.
    t.stride = static_cast<std::size_t>(std::ceil(support)) * 2 + 1;
    t.first.resize(out_size);
    t.count.resize(out_size);
    t.weights.assign(t.stride * out_size, 0.0f);
    std::vector<double> w(t.stride);
    for (std::uint32_t i = 0; i < out_size; ++i) {
        // The centre is expressed in input coordinates, where input pixel k has its centre at k +
        // 0.5.
        const double centre = (i + 0.5) * scale;
        // The window [lo, hi) is clipped to the image, so positions near the edges get fewer taps.
        const auto lo = static_cast<std::int64_t>(std::max(std::floor(centre - support + 0.5), 0.0));
        const auto hi = std::min(static_cast<std::int64_t>(std::floor(centre + support + 0.5)),
                                 static_cast<std::int64_t>(in_size));
        // When hi is below lo, the tap count is 0. The count is also capped at stride so it always
        // fits the weight row.
        const std::size_t n = std::min(static_cast<std::size_t>(std::max<std::int64_t>(hi - lo, 0)), t.stride);
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            // Each input pixel centre's distance from the output centre is divided by widen before
            // the kernel is applied.
            w[k] = lanczos3((static_cast<double>(lo) + static_cast<double>(k) - centre + 0.5) / widen);
            sum += w[k];
        }
        t.first[i] = static_cast<std::uint32_t>(lo);
        t.count[i] = static_cast<std::uint32_t>(n);
        for (std::size_t k = 0; k < n; ++k)
            t.weights[i * t.stride + k] = static_cast<float>(sum != 0.0 ? w[k] / sum : 0.0);
    }
    return t;
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0f, 255.0f)); }

}  // namespace

RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
    RgbaImage out;
    out.width = width;
    out.height = height;
    // A zero width or height yields an image with its sizes set and no pixels.
    if (width == 0 || height == 0) return out;
    // An empty source yields a fully transparent black image of the requested size.
    if (source.empty()) {
        out.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        return out;
    }
    // When the size is unchanged, the source is returned as it is.
    if (width == source.width && height == source.height) return source;

    // Alpha-weighted colour in floats: R*A, G*A, B*A, A, all in 0..255 units.
    const std::size_t in_w = source.width;
    const Taps tx = make_taps(source.width, width);
    const Taps ty = make_taps(source.height, height);

    // Horizontal pass: source rows -> width columns.
    std::vector<float> mid(static_cast<std::size_t>(width) * source.height * 4);
    std::vector<float> row(in_w * 4);
    for (std::uint32_t y = 0; y < source.height; ++y) {
        const std::uint8_t* src = source.at(0, y);
        for (std::size_t x = 0; x < in_w; ++x) {
            // Colour is premultiplied by alpha so that the colours of transparent pixels do not
            // bleed into visible neighbours.
            const float a = src[x * 4 + 3];
            row[x * 4 + 0] = src[x * 4 + 0] * a / 255.0f;
            row[x * 4 + 1] = src[x * 4 + 1] * a / 255.0f;
            row[x * 4 + 2] = src[x * 4 + 2] * a / 255.0f;
            row[x * 4 + 3] = a;
        }
        float* dst = mid.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::uint32_t i = 0; i < width; ++i) {
            float acc[4] = {0, 0, 0, 0};
            const float* w = tx.weights.data() + i * tx.stride;
            // The taps of one output column read contiguous pixels starting at first.
            const float* p = row.data() + static_cast<std::size_t>(tx.first[i]) * 4;
            for (std::uint32_t k = 0; k < tx.count[i]; ++k)
                for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[k * 4 + c];
            for (int c = 0; c < 4; ++c) dst[i * 4 + c] = std::clamp(acc[c], 0.0f, 255.0f);  // ringing beyond the byte range is cut, as in the final bytes
        }
    }

    // Vertical pass: mid rows -> height rows, back to straight alpha.
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    std::vector<float> acc(static_cast<std::size_t>(width) * 4);
    // Each output row sums whole rows of the intermediate buffer, weighted by that row's taps.
    for (std::uint32_t j = 0; j < height; ++j) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* w = ty.weights.data() + j * ty.stride;
        for (std::uint32_t k = 0; k < ty.count[j]; ++k) {
            const float* src = mid.data() + (static_cast<std::size_t>(ty.first[j]) + k) * width * 4;
            for (std::size_t n = 0; n < acc.size(); ++n) acc[n] += w[k] * src[n];
        }
        std::uint8_t* dst = out.at(0, j);
        for (std::uint32_t i = 0; i < width; ++i) {
            // Colour is divided by alpha to return to straight alpha; for example, colour 63.75
            // with alpha 127.5 becomes 127.5, which rounds to 128. Alpha byte 0 writes black,
            // which avoids dividing by zero or tiny values.
            const float a = std::clamp(acc[i * 4 + 3], 0.0f, 255.0f);
            const std::uint8_t alpha = to_byte(a);
            for (int c = 0; c < 3; ++c)
                dst[i * 4 + c] = alpha == 0 ? 0 : to_byte(acc[i * 4 + c] * 255.0f / a);
            dst[i * 4 + 3] = alpha;
        }
    }
    return out;
}

}  // namespace vrk::gui

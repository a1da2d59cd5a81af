// Image resampling with the Lanczos filter of support 3.
//
// Separable: one horizontal pass, then one vertical pass, each output pixel a normalised weighted
// sum over the input pixels under the filter, the filter widened by the scale factor when
// shrinking. Colours are weighted by alpha (so transparent pixels lend no colour), sums are kept in
// floating point between the passes, and results are rounded to the nearest byte and clamped.
// A constant picture stays exactly constant; a picture resized to its own size is copied.
#pragma once

#include <cstdint>

#include "vrk-common/gui/rgba_image.hpp"

namespace vrk::gui {

// A zero target width or height gives an empty picture of that size.
RgbaImage resize_lanczos3(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

}  // namespace vrk::gui

// The characters baked into every font of the atlas.
//
// The toolkit's default range is Basic Latin and Latin-1 only, which would turn Slovak letters
// ("š", "ľ", "ť") into "?". These ranges add Latin Extended-A, general punctuation, currency,
// letter-like symbols, arrows, mathematical operators and the geometric shapes of the menus.
#pragma once

#include <imgui.h>

namespace vrk::gui {

inline constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
    0x0100, 0x017F,  // Latin Extended-A
    0x2010, 0x205E,  // General Punctuation
    0x20A0, 0x20BF,  // Currency Symbols
    0x2100, 0x214F,  // Letterlike Symbols
    0x2190, 0x21FF,  // Arrows
    0x2200, 0x22FF,  // Mathematical Operators
    0x25A0, 0x25FF,  // Geometric Shapes: ◀ ▶ ▾
    0x2713, 0x2717,  // check and cross marks
    0,
};

}  // namespace vrk::gui

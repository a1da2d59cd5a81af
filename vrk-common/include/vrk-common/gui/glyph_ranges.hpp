// The characters baked into every font of the atlas.
//
// The toolkit's default range is Basic Latin and Latin-1 only, which would turn Slovak letters
// ("š", "ľ", "ť") into "?". These ranges add Latin Extended-A, general punctuation and the few
// signs and menu triangles the editors use; every glyph is baked once per family and size, so the
// list stays short to keep the atlas small.
#pragma once

#include <imgui.h>

namespace vrk::gui {

inline constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
    0x0100, 0x017F,  // Latin Extended-A
    0x2010, 0x205E,  // General Punctuation
    0x20AC, 0x20AC,  // euro sign
    0x2122, 0x2122,  // trade mark sign
    0x2190, 0x2195,  // arrows
    0x2212, 0x2212,  // minus sign
    0x221E, 0x221E,  // infinity
    0x2248, 0x2248,  // almost equal
    0x2260, 0x2260,  // not equal
    0x2264, 0x2265,  // less or equal, greater or equal
    0x25B2, 0x25C4,  // triangles: ▲ ▶ ▼ ◀ ▾ ▸
    0x2713, 0x2717,  // check and cross marks
    0,
};

}  // namespace vrk::gui

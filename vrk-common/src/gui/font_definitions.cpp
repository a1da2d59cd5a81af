// Which font files a GUI context uses and how they form families.
#include "vrk-common/gui/font_definitions.hpp"

#include <algorithm>

#include "vrk-common/gui/embedded_fonts.hpp"

namespace vrk::gui {

// The base set has one data entry, dejavu-sans, which the proportional family uses alone. The
// monospace family starts with the toolkit's built-in font and falls back to dejavu-sans for
// glyphs that font lacks.
FontDefinitions FontDefinitions::defaults() {
    FontDefinitions d;
    d.set_data("dejavu-sans", FontData{dejavu_sans_bytes()});
    d.families.push_back({std::string(PROPORTIONAL), {"dejavu-sans"}});
    d.families.push_back({std::string(MONOSPACE), {std::string(BUILTIN_FONT), "dejavu-sans"}});
    return d;
}

// Names stay unique: an existing entry is overwritten in place, otherwise a new one is appended.
// Appending may move earlier entries and invalidate pointers returned by find_data.
void FontDefinitions::set_data(std::string name, FontData font) {
    for (auto& [n, f] : data)
        if (n == name) {
            f = font;
            return;
        }
    data.emplace_back(std::move(name), font);
}

const FontData* FontDefinitions::find_data(std::string_view name) const {
    for (const auto& [n, f] : data)
        if (n == name) return &f;
    return nullptr;
}

FontFamily* FontDefinitions::find_family(std::string_view name) {
    const auto it = std::find_if(families.begin(), families.end(), [&](const FontFamily& f) { return f.name == name; });
    return it == families.end() ? nullptr : &*it;
}

const FontFamily* FontDefinitions::find_family(std::string_view name) const {
    // The const_cast only reuses the lookup, which writes nothing.
    return const_cast<FontDefinitions*>(this)->find_family(name);
}

// Returns the named family, creating an empty one when it is missing; the push_back may invalidate
// references taken earlier.
FontFamily& FontDefinitions::family(std::string_view name) {
    if (FontFamily* f = find_family(name)) return *f;
    families.push_back({std::string(name), {}});
    return families.back();
}

}  // namespace vrk::gui

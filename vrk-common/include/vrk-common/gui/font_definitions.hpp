// Which font files a GUI context uses and how they form families.
//
// A family is an ordered list of font data entries: a character is drawn with the first entry that
// has it. "proportional" is the family of ordinary text, "monospace" the toolkit's fixed-width
// family. The entry "proggy-clean" stands for the toolkit's built-in bitmap font and has no bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrk::gui {

struct FontData {
    std::span<const std::uint8_t> bytes;  // not owned: the module's embedded bytes
    int face_index = 0;
    float scale = 1.0f;
    float offset_x = 0.0f, offset_y = 0.0f;
    bool operator==(const FontData& o) const {
        return bytes.data() == o.bytes.data() && bytes.size() == o.bytes.size() && face_index == o.face_index &&
               scale == o.scale && offset_x == o.offset_x && offset_y == o.offset_y;
    }
};

struct FontFamily {
    std::string name;
    std::vector<std::string> fonts;  // font data names, first choice first
    bool operator==(const FontFamily&) const = default;
};

struct FontDefinitions {
    std::vector<std::pair<std::string, FontData>> data;
    std::vector<FontFamily> families;

    // The toolkit's defaults: proportional = DejaVu Sans, monospace = the built-in bitmap font.
    static FontDefinitions defaults();

    // Adds or replaces a font data entry.
    void set_data(std::string name, FontData font);
    const FontData* find_data(std::string_view name) const;
    FontFamily* find_family(std::string_view name);
    const FontFamily* find_family(std::string_view name) const;
    FontFamily& family(std::string_view name);  // found or appended empty

    bool operator==(const FontDefinitions&) const = default;
};

inline constexpr std::string_view PROPORTIONAL = "proportional";
inline constexpr std::string_view MONOSPACE = "monospace";
inline constexpr std::string_view BUILTIN_FONT = "proggy-clean";

}  // namespace vrk::gui

// The product family's fonts.
#include "vrk-common/gui/fonts.hpp"

#include "vrk-common/gui/embedded_fonts.hpp"
#include "vrk-common/gui/gui_context.hpp"

namespace vrk::gui {

FontDefinitions family_font_definitions() {
    FontDefinitions d = FontDefinitions::defaults();
    d.set_data(std::string(ROUNDO), FontData{roundo_bytes()});
    d.set_data(std::string(TEKO), FontData{teko_bytes()});
    d.set_data(std::string(TEKO_SEMI), FontData{teko_semi_bytes()});
    // The list is copied before Roundo is prepended, so the Teko families fall back only to
    // dejavu-sans. Proportional becomes Roundo then dejavu-sans, and Teko becomes Teko then
    // dejavu-sans.
    const std::vector<std::string> defaults = d.family(PROPORTIONAL).fonts;
    d.family(PROPORTIONAL).fonts.insert(d.family(PROPORTIONAL).fonts.begin(), std::string(ROUNDO));
    for (const std::string_view name : {TEKO, TEKO_SEMI}) {
        FontFamily& f = d.family(name);
        f.fonts = {std::string(name)};
        f.fonts.insert(f.fonts.end(), defaults.begin(), defaults.end());
    }
    return d;
}

// This only queues the definitions; the fonts are rebuilt at the next begin_frame.
void install_fonts(GuiContext& context) { context.set_fonts(family_font_definitions()); }

}  // namespace vrk::gui

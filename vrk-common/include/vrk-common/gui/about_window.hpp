// The About card: brand, title and version, heading, description, four facts, copyright, CLOSE.
//
// Drawn once per frame after the panel and the menu. It closes itself through CLOSE or a click of
// any button outside it (a drag is no click); the caller opens it by setting `open` only after
// about_window has run in the frame of the request, so that click is never taken as one outside.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>

namespace vrk::gui {

class GuiContext;

// The vendor's data shown on the card.
inline constexpr std::string_view VENDOR_WEB_TEXT = "kuv.example";
inline constexpr std::string_view VENDOR_WEB_URL = "https://kuv.example/";
inline constexpr std::string_view VENDOR_CONTACT = "podpora@kuv.example";
inline constexpr std::string_view VENDOR_COPYRIGHT = "© 2026 KUV. Všetky práva vyhradené.";

// The toolkit's name (and identity) of the window.
inline constexpr std::string_view ABOUT_WINDOW_NAME = "kuv-about";

void about_window(GuiContext& context, bool& open, std::string_view title, std::string_view version,
                  std::string_view heading, std::string_view description);

// The window's top-left corner for an editor window of `display` points: 270 points left of the
// centre, 6 below the top. The toolkit snaps window positions to whole points when it places them.
ImVec2 about_corner(ImVec2 display);

// Upper case for Latin text (ASCII, Latin-1 and Latin Extended-A); other characters are kept.
std::string to_upper_latin(std::string_view utf8);

}  // namespace vrk::gui

// The window shell's per-frame input state turned into the GUI context's input events.
#include "vrk-h47-editor/frame_events.hpp"


namespace vrk_h47::editor {
namespace {

// Field order follows vrk::gui::Modifiers: shift, ctrl, alt, super.
vrk::gui::Modifiers modifiers_of(const wsh::Modifiers& m) { return {m.shift, m.ctrl, m.alt, m.super}; }

// Decodes UTF-8 that the shell has already checked; a broken sequence ends the text.
std::vector<char32_t> code_points(const std::string& s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is
        // 4, and anything else is 0, which stops decoding. Example: 0xC3 0xA9 gives n = 2 and cp =
        // (0x03 << 6) | 0x29 = 0xE9.
        const int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A sequence cut off by the end of the string stops decoding, and the code points already
        // decoded are kept.
        if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) break;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3Fu);
        out.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace

// Only editing keys and the lowercase keysyms of six shortcut letters are mapped; every other
// keysym yields no key.
std::optional<ImGuiKey> toolkit_key(std::uint32_t keysym) {
    switch (keysym) {
    case 0xff08: return ImGuiKey_Backspace;
    case 0xff09: return ImGuiKey_Tab;
    case 0xff0d: return ImGuiKey_Enter;
    case 0xff8d: return ImGuiKey_KeyPadEnter;
    case 0xff1b: return ImGuiKey_Escape;
    case 0xffff: return ImGuiKey_Delete;
    case 0xff50: return ImGuiKey_Home;
    case 0xff51: return ImGuiKey_LeftArrow;
    case 0xff52: return ImGuiKey_UpArrow;
    case 0xff53: return ImGuiKey_RightArrow;
    case 0xff54: return ImGuiKey_DownArrow;
    case 0xff57: return ImGuiKey_End;
    case 'a': return ImGuiKey_A;
    case 'c': return ImGuiKey_C;
    case 'v': return ImGuiKey_V;
    case 'x': return ImGuiKey_X;
    case 'y': return ImGuiKey_Y;
    case 'z': return ImGuiKey_Z;
    default: return std::nullopt;
    }
}

// Events come in this order: pointer, buttons, wheel, keys, text. Only changes against the stored
// pointer and buttons produce events.
std::vector<vrk::gui::InputEvent> EventTranslator::events(const wsh::FrameInput& frame, float points_per_pixel) {
    using Kind = vrk::gui::InputEvent::Kind;
    std::vector<vrk::gui::InputEvent> out;
    const vrk::gui::Modifiers mods = modifiers_of(frame.modifiers);
    auto push = [&](Kind kind) -> vrk::gui::InputEvent& {
        out.push_back({});
        out.back().kind = kind;
        out.back().modifiers = mods;
        return out.back();
    };
    if (frame.pointer) {
        const ImVec2 at(frame.pointer->x * points_per_pixel, frame.pointer->y * points_per_pixel);
        // An unchanged position emits nothing, so a still pointer sends no moves.
        if (!pointer || pointer->x != at.x || pointer->y != at.y) {
            auto& e = push(Kind::PointerMoved);
            e.x = at.x;
            e.y = at.y;
            pointer = at;
        }
    } else if (pointer) {
        push(Kind::PointerLeft);
        pointer.reset();
    }
    constexpr wsh::MouseButton order[] = {wsh::MouseButton::left, wsh::MouseButton::right, wsh::MouseButton::middle};
    for (int b = 0; b < 3; ++b) {
        const bool down = frame.button_down(order[b]);
        // Buttons use indices 0 primary, 1 secondary, 2 middle. A state held since the last frame
        // emits nothing.
        if (down == buttons[static_cast<std::size_t>(b)]) continue;
        auto& e = push(Kind::Button);
        e.button = b;
        e.down = down;
        buttons[static_cast<std::size_t>(b)] = down;
    }
    if (frame.wheel_y != 0.0f) {
        auto& e = push(Kind::Wheel);
        // Example: wheel_y = 1.5 becomes a wheel event of 60 points.
        e.y = frame.wheel_y * 40.0f;  // one notch is 40 points
    }
    for (const wsh::KeyChange& k : frame.keys) {
        const auto key = toolkit_key(k.keysym);
        // Keys without a toolkit key are dropped. A key event takes the modifiers of its own
        // change rather than the frame's.
        if (!key) continue;
        auto& e = push(Kind::Key);
        e.key = *key;
        e.down = k.down;
        e.modifiers = modifiers_of(k.modifiers);
    }
    for (char32_t c : code_points(frame.text)) push(Kind::Text).text = c;
    return out;
}

}  // namespace vrk_h47::editor

// Named keys, the layout map and key locations for the Win32 shell.
#include "key_translation.hpp"

#include <array>

namespace keyhook {

// Returns a name only for keys that type no character. An empty result tells the caller to look
// the key up through the keyboard layout instead.
std::string named_key(unsigned vk) {
    // Function keys form one contiguous virtual-key range, so the number is the offset plus one:
    // VK_F5 gives "F" + (4 + 1), which is "F5".
    if (vk >= VK_F1 && vk <= VK_F24) return "F" + std::to_string(vk - VK_F1 + 1);
    switch (vk) {
        case VK_BACK: return "Backspace";
        case VK_TAB: return "Tab";
        case VK_CLEAR: return "Clear";
        case VK_RETURN: return "Enter";
        // Generic and sided virtual keys share one name. The side is reported separately by
        // key_location.
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT: return "Shift";
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL: return "Control";
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU: return "Alt";
        case VK_PAUSE: return "Pause";
        case VK_CAPITAL: return "CapsLock";
        case VK_ESCAPE: return "Escape";
        case VK_PRIOR: return "PageUp";
        case VK_NEXT: return "PageDown";
        case VK_END: return "End";
        case VK_HOME: return "Home";
        case VK_LEFT: return "ArrowLeft";
        case VK_UP: return "ArrowUp";
        case VK_RIGHT: return "ArrowRight";
        case VK_DOWN: return "ArrowDown";
        case VK_SNAPSHOT: return "PrintScreen";
        case VK_INSERT: return "Insert";
        case VK_DELETE: return "Delete";
        case VK_LWIN:
        case VK_RWIN: return "Meta";
        case VK_APPS: return "ContextMenu";
        case VK_NUMLOCK: return "NumLock";
        case VK_SCROLL: return "ScrollLock";
        default: return {};
    }
}

std::string utf16_to_utf8(const wchar_t* text, int length) {
    if (length <= 0) return {};
    // The first call, with a null buffer, only measures the UTF-8 size in bytes. The second call
    // fills a string of exactly that size.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    // A failed measurement returns zero, which yields an empty string rather than a negative size.
    std::string out(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string layout_character(unsigned vk, unsigned scan_code, HKL layout) {
    // A fresh key-state array holds only Shift, Caps Lock and AltGr. A Ctrl or Alt held for a
    // shortcut therefore does not change the character, and AltGr is expressed as Control plus
    // Alt.
    std::array<BYTE, 256> keys{};
    if (GetKeyState(VK_SHIFT) < 0) keys[VK_SHIFT] = 0x80;
    // Caps Lock is a toggle: the low bit of GetKeyState carries the lock state, while a negative
    // value means the key is held.
    if (GetKeyState(VK_CAPITAL) & 1) keys[VK_CAPITAL] = 0x01;
    if (GetKeyState(VK_RMENU) < 0) {  // AltGr
        keys[VK_CONTROL] = 0x80;
        keys[VK_MENU] = 0x80;
    }
    std::array<wchar_t, 8> out{};
    // Only the low byte of the scan code is passed. A zero or negative count (a dead key) gives an
    // empty string.
    const int n = ToUnicodeEx(vk, scan_code & 0xFFu, keys.data(), out.data(), static_cast<int>(out.size()), 4, layout);
    if (n <= 0) return {};
    return utf16_to_utf8(out.data(), n);
}

KeyLocation key_location(unsigned vk, bool extended) {
    // Navigation keys exist twice. The extended flag marks the dedicated block; without it the key
    // came from the numpad with Num Lock off.
    if (vk == VK_CLEAR || (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE)
        return extended ? KeyLocation::standard : KeyLocation::numpad;
    // Enter is the reverse case: the numpad Enter is the extended one.
    if (vk == VK_RETURN) return extended ? KeyLocation::numpad : KeyLocation::standard;
    if (vk == VK_LWIN || vk == VK_LSHIFT || vk == VK_LCONTROL || vk == VK_LMENU) return KeyLocation::left;
    if (vk == VK_RWIN || vk == VK_RSHIFT || vk == VK_RCONTROL || vk == VK_RMENU) return KeyLocation::right;
    if ((vk >= VK_NUMPAD0 && vk <= VK_ADD) || (vk >= VK_SUBTRACT && vk <= VK_DIVIDE) || vk == 194)
        return KeyLocation::numpad;
    return KeyLocation::standard;
}

KeyModifiers current_modifiers() {
    // A negative GetKeyState value means the key is held. Win has no generic key, so either side
    // counts.
    return KeyModifiers{.shift = GetKeyState(VK_SHIFT) < 0,
                        .ctrl = GetKeyState(VK_CONTROL) < 0,
                        .alt = GetKeyState(VK_MENU) < 0,
                        .win = GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0};
}

}  // namespace keyhook

// Keyboard translation of the Win32 shell: named keys, the layout map, locations, modifiers.
#pragma once

#include <windows.h>

#include <string>

#include "keyhook/child_window.hpp"

namespace keyhook {

// "Enter", "Shift", "ArrowLeft", "F5" ..., or empty for a key that types a character.
std::string named_key(unsigned virtual_key);
// The character the keyboard layout gives for the key with the current Shift and AltGr state.
std::string layout_character(unsigned virtual_key, unsigned scan_code, HKL layout);
KeyLocation key_location(unsigned virtual_key, bool extended);
KeyModifiers current_modifiers();
std::string utf16_to_utf8(const wchar_t* text, int length);

}  // namespace keyhook

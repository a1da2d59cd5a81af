// Makes foreign bytes (a clipboard, an input method) safe to hand to a text field.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wsh {

// Valid UTF-8 of at most `max_bytes` bytes: each malformed sequence (bad lead or
// continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short) becomes
// U+FFFD, NUL bytes are dropped, and the text is cut at a character boundary.
std::string sanitize_utf8(std::string_view bytes, std::size_t max_bytes);

// Same, and also drops the control characters below U+0020 and U+007F (typed text).
std::string printable_utf8(std::string_view bytes, std::size_t max_bytes);

}  // namespace wsh

// Strict UTF-8 checking and decoding of texts that reach the solver.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace solver {

// Offset of the first byte that does not start a well-formed UTF-8 sequence
// (overlong forms, surrogates and values above U+10FFFF are ill-formed), or
// nothing when the whole text is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text) noexcept;

// Decodes the scalar value at `pos` of a text already known to be valid and
// advances `pos` past it.
char32_t decode_utf8_at(std::string_view text, std::size_t& pos) noexcept;

}  // namespace solver

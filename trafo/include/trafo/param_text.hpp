// Reading the transformer's key = value parameter texts.
//
// A text is read line by line: a carriage return before the line feed is
// dropped, everything from the first '#' is a comment, and the first '='
// splits a trimmed key from a trimmed decimal value. Lines without '=' or
// without a readable value are skipped; a later line replaces an earlier one
// with the same key.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace trafo {

using TrafoParamMap = std::map<std::string, double, std::less<>>;

// All readable key = value lines of `text`.
TrafoParamMap read_param_text(std::string_view text);

// The value of `key`, or the error "params.txt: chýba `<key>`".
std::expected<double, std::string> trafo_param(const TrafoParamMap& params, std::string_view key);

}  // namespace trafo

// Strict standard base64 (RFC 4648, "+" and "/"): padding required and canonical, no blanks or
// line breaks, and the unused bits of the last symbol zero.
#pragma once

#include <string>
#include <string_view>

#include "plumbing/result.hpp"

namespace kvq::base64 {

// The decoded bytes; a problem on any deviation from the canonical form, its log describing the
// first one found.
Result<std::string> decode(std::string_view text);

std::string encode(std::string_view bytes);

}  // namespace kvq::base64

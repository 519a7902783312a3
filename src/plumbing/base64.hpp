// Strict standard base64 (RFC 4648, "+" and "/"): padding required and canonical, no blanks or
// line breaks, and the unused bits of the last symbol zero.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvq::base64 {

// The decoded bytes; nothing on any deviation from the canonical form, with `error` describing
// the first one found.
std::optional<std::string> decode(std::string_view text, std::string& error);

std::string encode(std::string_view bytes);

}  // namespace kvq::base64

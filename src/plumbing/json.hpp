// JSON document type and the text forms the program writes: the compact form and quoted paths.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "plumbing/result.hpp"

namespace kvq {

// Objects are std::map based, so members stay sorted by the bytes of their keys.
using Json = nlohmann::json;

// No whitespace, sorted members, minimal escaping (\b \t \n \f \r, other controls as \u00xx),
// "/" and non-ASCII unchanged. Invalid UTF-8 inside strings becomes U+FFFD.
std::string compact(const Json& value);

// Documents nested deeper than this are refused: writing and comparing them recurse per level.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses one JSON value. Any text the reader refuses (syntax, numbers out of range, nesting
// deeper than kMaxJsonDepth) gives a problem whose log names the reason and where it lies but
// holds no part of the text: the texts read here carry credentials.
Result<Json> parse_json(std::string_view text);

// A path or text in double quotes, with quote, backslash and control characters escaped
// (\t \r \n, others as \u{hex}), as it appears in log lines.
std::string quoted(std::string_view text);

// The member `key` of an object; null when `value` is not an object or lacks the member.
Json member(const Json& value, const char* key);

// The compact JSON text of `value` with every double quote removed: a string gives its
// characters (other escapes stay), null gives "null", a number its digits.
std::string unquoted_text(const Json& value);

}  // namespace kvq

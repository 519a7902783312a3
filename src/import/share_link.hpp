// The share-link grammar: parts cut out of the raw link text by fixed separators (no URL
// parsing), the cleaning of host, port and user part, and the link as it may be logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plumbing/result.hpp"

namespace kvq::xray {

// The text after the first `separator`, up to its next occurrence or the end; none when absent.
std::optional<std::string_view> piece_after(std::string_view text, std::string_view separator);

// The text up to the first `separator`, or the whole text when it does not occur.
std::string_view text_before(std::string_view text, std::string_view separator);

struct LinkParts {
    std::string name;  // as cut out; percent-decoded only for the server entry
    std::string host;  // as cut out
    std::string scheme;
    std::string port_text;  // as cut out
    std::string user;       // as cut out
    std::string type;       // " " when the link has no "&type=" item
    std::string path;       // " " when the link has no "&path=" item; "%2F" already made "/"
};

// Where the user part ends: at the last "@" before the query ("?") or the name ("#") that
// follow the first "@", so that a password holding "@" stays whole, as in a URL's authority.
// npos without an "@".
std::size_t user_part_end(std::string_view link);

// Cuts the parts out of `link`; on a link that lacks "#", "@", ":" after the "@" or "://"
// before it, returns a problem whose log says which.
Result<LinkParts> extract_parts(std::string_view link);

// The value of a query key such as "sni=": the piece after it, up to the next "&".
std::optional<std::string> query_value(std::string_view link, std::string_view key);

// Removes every line feed, then trims Unicode white space at both ends.
std::string clean(std::string_view text);

// An optional sign, then ASCII digits only, within the signed 32-bit range.
std::optional<std::int32_t> parse_port(std::string_view text);

// "%" with two hex digits becomes that byte; the bytes are then read as UTF-8 with U+FFFD
// for each invalid sequence.
std::string percent_decode_name(std::string_view name);

// Every "%2F" (upper case only) replaced by "/".
std::string replace_encoded_slashes(std::string_view text);

// The link with its user part (between the first "://" and user_part_end) left out, so that
// passwords and user ids never reach the log. Without that shape, everything that could hold
// a credential is left out.
std::string redact_link(std::string_view link);

}  // namespace kvq::xray

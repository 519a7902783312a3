// UTF-8 text helpers shared by the parsers: decoding and validation, lossy repair, Unicode
// white-space trimming and plain substring replacement.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvq {

// Length (1 to 4) of the well-formed UTF-8 sequence at `text[at]`, with its code point in
// `code_point`; 0 when the bytes there are not one (overlongs and surrogates included).
std::size_t utf8_sequence_at(std::string_view text, std::size_t at, char32_t& code_point);

bool is_valid_utf8(std::string_view text);

// Bytes as UTF-8 text: the longest start of every ill-formed sequence becomes one U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without Unicode white space at either end; ill-formed bytes end the trimming.
std::string_view trim_white_space(std::string_view text);

// Every occurrence of `from` replaced by `to`, in one pass over the original text.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace kvq

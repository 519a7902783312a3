// The texts of a note as the desktop's notification server is handed them. A note can carry
// text from outside (the service's version, a subscription's server names, another program's
// name in a problem): it is shown as text, never read as markup or control sequences, and never
// at any length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "notify/notifier.hpp"

namespace kvq::notify {

inline constexpr std::size_t kMaxSummaryChars = 120;
inline constexpr std::size_t kMaxBodyChars = 1000;

struct ShownTexts {
    std::string summary;
    std::string body;         // for a server that shows bodies as plain text
    std::string body_markup;  // the same body for a server that reads markup in it
};

ShownTexts shown_texts(const Note& note);

// `text` as UTF-8 (ill-formed bytes as U+FFFD) without control characters (C0, DEL, C1), at most
// `max_chars` characters: a longer one is cut on a character boundary and ends in "…".
std::string plain_text(std::string_view text, std::size_t max_chars);

// `text` with &, <, >, " and ' written as entities.
std::string markup_escaped(std::string_view text);

}  // namespace kvq::notify

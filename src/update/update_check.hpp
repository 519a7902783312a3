// The update check: asks the service for the newest program version and compares it with ours.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plumbing/events.hpp"

#include "program_version.hpp"

namespace kvq::update {

// This program's version (cmake/version.cmake), as the settings window shows it.
inline constexpr std::string_view kCurrentVersion = kProgramVersion;

// The version the service names when it is newer than kCurrentVersion; nothing on any failure,
// and nothing when the answer is not a version text (named_version).
std::optional<std::string> newer_version();

// The version an answer of the service names: a version text of at most 32 characters, digits
// in pieces between single dots, as the service sends it ("0.2.4"), with at most one line end
// after it, which the version named leaves out. Anything else (a suffix such as "-beta", blanks,
// markup, control characters, a longer text) names none.
std::optional<std::string> named_version(std::string_view answer);

// True when the service names a version newer than kCurrentVersion; false on any failure.
bool check_update_required();

// The same, and a newer version is also news: an `update` event {"version"} on `events` for
// whoever listens (the desktop's notifications).
bool check_update_required(const events::Channel& events);

// Compares dotted versions number by number up to the shorter one's length; a piece that is not
// an unsigned 32-bit decimal (optional "+", digits only) counts as 0. Text is used untrimmed.
bool is_newer_version(std::string_view current, std::string_view newest);

}  // namespace kvq::update

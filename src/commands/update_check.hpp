// The update check: asks the service for the newest program version and compares it with ours.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/context.hpp"

#include "program_version.hpp"

namespace kvq::commands {

// This program's version (cmake/version.cmake), as the settings window shows it.
inline constexpr std::string_view kCurrentVersion = kProgramVersion;

// The version the service names when it is newer than kCurrentVersion; nothing on any failure.
std::optional<std::string> newer_version();

// True when the service names a version newer than kCurrentVersion; false on any failure.
bool check_update_required();

// The same, and a newer version is also news: an `update` event {"version"} for whoever listens
// (the desktop's notifications).
bool check_update_required(AppContext& context);

// Compares dotted versions number by number up to the shorter one's length; a piece that is not
// an unsigned 32-bit decimal (optional "+", digits only) counts as 0. Text is used untrimmed.
bool is_newer_version(std::string_view current, std::string_view newest);

}  // namespace kvq::commands

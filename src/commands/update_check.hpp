// The update check: asks the service for the newest program version and compares it with ours.
#pragma once

#include <string_view>

#include "program_version.hpp"

namespace kvq::commands {

// This program's version (cmake/version.cmake), as the settings window shows it.
inline constexpr std::string_view kCurrentVersion = kProgramVersion;

// True when the service names a version newer than kCurrentVersion; false on any failure.
bool check_update_required();

// Compares dotted versions number by number up to the shorter one's length; a piece that is not
// an unsigned 32-bit decimal (optional "+", digits only) counts as 0. Text is used untrimmed.
bool is_newer_version(std::string_view current, std::string_view newest);

}  // namespace kvq::commands

// Start at login: an XDG autostart entry ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart)
// whose Exec starts the desktop program, `kvq` in our own folder, with the one argument
// kStartedAtLoginArgument, so the program knows it was started at login. A missing entry, one
// hidden (Hidden=true, or switched off by GNOME's X-GNOME-Autostart-enabled=false), or one that
// starts anything else is off.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "plumbing/result.hpp"

namespace kvq::autorun {

inline constexpr const char* kStartedAtLoginArgument = "--started-at-login";

// Where the entry goes; nothing when neither XDG_CONFIG_HOME nor HOME gives a folder.
std::optional<std::filesystem::path> login_entry_path();

// The desktop program the entry starts: `kvq` in this executable's folder (this very program,
// or the one installed in its place when it was replaced while running). A problem with the
// reason in its log when there is no such program.
Result<std::filesystem::path> desktop_program();

// Whether the entry is there, not hidden, and starts the desktop program as it is now.
bool starts_at_login();

// Writes the entry or removes it. A problem, with the reason in its log, when that failed (a path
// the entry cannot hold faithfully, too).
Result<void> set_start_at_login(bool on);

// At start: an entry that is on but starts something else (the program moved, an older form) is
// written afresh for the program as it is now.
void renew_login_entry();

// The entry's text for `program`, or a problem with the reason in its log when its path cannot
// be written so that a launcher runs exactly that file.
Result<std::string> login_entry_text(const std::filesystem::path& program);

// Whether this process was started by the entry (its argument list, without the program).
bool started_at_login(int argc, const char* const argv[]);

}  // namespace kvq::autorun

// Start at login: an XDG autostart entry ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart)
// that starts this very executable with KVQ_AUTOSTART=1 in its environment, so the program
// knows it was started at login (it has no command-line options). A missing entry, or one
// hidden (Hidden=true, or switched off by GNOME's X-GNOME-Autostart-enabled=false), is off.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kvq::autorun {

inline constexpr const char* kStartedAtLoginVariable = "KVQ_AUTOSTART";

// Where the entry goes; nothing when neither XDG_CONFIG_HOME nor HOME gives a folder.
std::optional<std::filesystem::path> login_entry_path();

// Whether the entry starts the program at login.
bool starts_at_login();

// Writes the entry (Exec: this executable's absolute path) or removes it. False, with the
// reason in `error`, when that failed.
bool set_start_at_login(bool on, std::string& error);

// The entry's text for `executable`.
std::string login_entry_text(const std::filesystem::path& executable);

// Whether this process was started by the entry.
bool started_at_login();

}  // namespace kvq::autorun

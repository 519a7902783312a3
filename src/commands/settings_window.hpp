// The open_settings command and the hooks through which the desktop shell creates or re-shows
// the settings window. Without a shell (the headless runner) the command fails.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commands/command.hpp"

namespace kvq::commands {

struct SettingsWindowShell {
    // Each returns nothing on success, else the shell's error text.
    std::function<std::optional<std::string>()> create;
    std::function<std::optional<std::string>()> show_existing;
};

void set_settings_window_shell(SettingsWindowShell shell);

// Creates the settings window, or shows it again when it already exists (closing only hides it).
Outcome open_settings();

}  // namespace kvq::commands

// Start-up: the data folder, its servers folder, the day log and the process-wide state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kvq {

// The per-user data folder from XDG_DATA_HOME (when absolute), else HOME or the user database.
std::optional<std::filesystem::path> resolve_data_dir();

// "YYYY-MM-DD.log" for the local date now.
std::string day_log_name();

struct SetupError {
    std::string message;  // printed on standard error
};

// Runs start-up; returns an error instead of ending the process so callers decide how to stop.
std::optional<SetupError> setup();

// Runs start-up and ends the process with status 1 on a fatal failure.
void setup_or_exit();

}  // namespace kvq

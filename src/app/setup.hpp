// Start-up: the data folder, its servers folder, the day log, and the application context.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/context.hpp"

namespace kvq {

// The per-user data folder from XDG_DATA_HOME (when absolute), else HOME or the user database.
std::optional<std::filesystem::path> resolve_data_dir();

// "YYYY-MM-DD.log" for the local date now.
std::string day_log_name();

struct SetupError {
    std::string message;  // printed on standard error
};

// Runs start-up and builds the context; on failure sets `error` and returns nothing, so callers
// decide how to stop.
std::unique_ptr<AppContext> setup(SetupError& error);

// Runs start-up and ends the process with status 1 on a fatal failure.
std::unique_ptr<AppContext> setup_or_exit();

}  // namespace kvq

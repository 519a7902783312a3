#include "commands/settings_window.hpp"

#include <mutex>

#include "core/logger.hpp"

namespace kvq::commands {
namespace {

std::mutex shell_mutex;
SettingsWindowShell installed_shell;

SettingsWindowShell current_shell() {
    std::lock_guard lock(shell_mutex);
    return installed_shell;
}

Outcome refuse(const std::string& separator, const std::string& reason) {
    log::error("Failed to Create Window" + separator + reason);
    return failure("Failed to create Window");
}

}  // namespace

void set_settings_window_shell(SettingsWindowShell shell) {
    std::lock_guard lock(shell_mutex);
    installed_shell = std::move(shell);
}

Outcome open_settings() {
    const SettingsWindowShell shell = current_shell();
    if (!shell.create)
        return refuse(" ", "no window shell in this process");
    std::optional<std::string> error = shell.create();
    if (!error)
        return answer(nullptr);
    if (error->find("exists") == std::string::npos)
        return refuse(" ", *error);
    if (auto show_error = shell.show_existing ? shell.show_existing() : "no window shell") {
        return refuse(": ", *show_error);
    }
    return answer(nullptr);
}

}  // namespace kvq::commands

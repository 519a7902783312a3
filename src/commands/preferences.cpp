/*
 * Reads and changes the user's stored choices for the window: most of the work is done by
 * stored_choice on config.json, with a log line around it.
 */
#include "commands/preferences.hpp"

#include "config/config.hpp"
#include "config/first_run.hpp"
#include "config/stored_choice.hpp"
#include "import/subscription.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"

namespace kvq::commands {
namespace {

// Both switches store a mode, not a flag: off means Xray.
void set_clash(bool on) {
    log::info(on ? log_texts::commands::kEnableClash : log_texts::commands::kDisableClash);
    stored_choice::set_mode(on ? CoreMode::Clash : CoreMode::Xray);
    log::info(log_texts::commands::kClashModeWritten);
}

}  // namespace

bool is_clash() {
    // The mode is read from the configuration at each call; no copy is kept here.
    return stored_choice::mode(*Config::read_shared()) == CoreMode::Clash;
}
void enable_clash() {
    set_clash(true);
}
void disable_clash() {
    set_clash(false);
}

// The answer is fixed: enable_tun and disable_tun only log, so neither changes it.
bool is_tun() {
    return false;
}
void enable_tun() {
    log::info(log_texts::commands::kEnableTun);
}
void disable_tun() {
    log::info(log_texts::commands::kDisableTun);
}
bool check_permissions() {
    return true;
}

bool get_new() {
    log::info(log_texts::commands::kGettingNew);
    // Called once and kept, since both the log line and the answer need the same result.
    const bool was_new = take_first_run();
    log::info(was_new ? log_texts::commands::kWasNew : log_texts::commands::kWasNotNew);
    return was_new;
}

std::optional<std::string> get_sub() {
    return xray::stored_sub();
}

std::string get_selected_server() {
    log::info(log_texts::commands::kGettingSelectedServer);
    return stored_choice::selection_text(*Config::read_shared());
}

void set_selected_server(const std::string& server) {
    // Logs that a selection is made, not which server it is.
    log::info(log_texts::commands::kSettingSelectedServer);
    stored_choice::set_selected_server(server);
}

}  // namespace kvq::commands

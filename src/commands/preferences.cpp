#include "commands/preferences.hpp"

#include "config/config.hpp"
#include "config/stored_choice.hpp"
#include "core/log_texts.hpp"
#include "core/logger.hpp"

namespace kvq::commands {
namespace {

void set_clash(bool on) {
    log::info(on ? log_texts::commands::kEnableClash : log_texts::commands::kDisableClash);
    Config::update([on](Json& document) { document["is_clash"] = on; });
    log::info(log_texts::commands::kClashModeWritten);
}

}  // namespace

bool is_clash() {
    return stored_choice::mode(*Config::read_shared()) == CoreMode::Clash;
}
void enable_clash() {
    set_clash(true);
}
void disable_clash() {
    set_clash(false);
}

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
    bool was_new = false;
    Config::update([&was_new](Json& document) {
        was_new = member(document, "new") == Json(true);
        document["new"] = false;
    });
    log::info(was_new ? log_texts::commands::kWasNew : log_texts::commands::kWasNotNew);
    return was_new;
}

std::optional<std::string> get_sub() {
    const Json sub = member(*Config::read_shared(), "sub");
    const std::string text = compact(sub);
    if (sub.is_string() && text.size() >= 6)
        return sub.get<std::string>();
    log::error(log_texts::commands::kStoredSubInvalid + text);
    return std::nullopt;
}

std::string get_selected_server() {
    log::info(log_texts::commands::kGettingSelectedServer);
    return unquoted_text(member(*Config::read_shared(), "selected_server"));
}

void set_selected_server(const std::string& server) {
    log::info(log_texts::commands::kSettingSelectedServer);
    Config::update([&server](Json& document) { document["selected_server"] = server; });
}

}  // namespace kvq::commands

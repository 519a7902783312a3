#include "commands/import_commands.hpp"

#include <mutex>

#include "app/state.hpp"
#include "config/config.hpp"
#include "core/json.hpp"
#include "core/logger.hpp"
#include "utils/remove_servers.hpp"
#include "xray/import_link.hpp"
#include "xray/share_link.hpp"
#include "xray/subscription.hpp"
#include "xray/xray.hpp"

namespace kvq::commands {
namespace {

bool import_subscription(const std::string& sub) {
    std::lock_guard lock(XRAY.mutex);
    return xray::add_sub(XRAY.value.path(), APP_DIR.mutex, sub);
}

void store_sub(const std::string& sub) {
    Config::update([&sub](Json& document) {
        document["sub"] = sub;
        log::info("Updated sub");
    });
}

}  // namespace

bool add_server(const std::string& link) {
    log::info("Adding server xray: " + xray::redact_link(link));
    bool imported = false;
    {
        std::lock_guard lock(XRAY.mutex);
        imported = xray::add_server(XRAY.value.path(), link);
    }
    log::info(imported ? "Added server: Ok(\n    true,\n)" : "Added server: Err(\n    false,\n)");
    return imported;
}

bool add_sub(const std::string& sub) {
    log::info("Adding sub: ");
    if (!import_subscription(sub))
        return false;
    std::string stored = sub;
    std::erase(stored, '"');
    store_sub(stored);
    return true;
}

bool update_sub() {
    log::info("Updating sub");
    utils::remove_servers_folder(APP_DIR);
    std::string sub;
    Config::update([&sub](Json& document) {
        sub = unquoted_text(member(document, "sub"));
        document["servers"] = Json::array();
    });
    log::info("Sub in config: ");
    if (sub.size() < 6) {
        log::error("Tried to get an invalid sub");
        return false;
    }
    log::info("Adding sub");
    store_sub(sub);
    return import_subscription(sub);
}

}  // namespace kvq::commands

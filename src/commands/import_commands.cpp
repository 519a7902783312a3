#include "commands/import_commands.hpp"

#include <algorithm>
#include <mutex>

#include "app/state.hpp"
#include "config/config.hpp"
#include "core/json.hpp"
#include "core/logger.hpp"
#include "xray/import_link.hpp"
#include "xray/share_link.hpp"
#include "xray/subscription.hpp"
#include "xray/xray.hpp"

namespace kvq::commands {
namespace {

std::string without_quotes(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

bool import_subscription(const std::string& sub) {
    std::lock_guard lock(XRAY.mutex);
    return xray::add_sub(XRAY.value.path(), sub);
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
    store_sub(without_quotes(sub));
    return true;
}

bool update_sub() {
    log::info("Updating sub");
    {
        std::lock_guard lock(APP_DIR.mutex);
        std::error_code ignored;
        // Before start-up the path is empty, and "servers" would name a folder of the cwd.
        if (!APP_DIR.value.empty())
            std::filesystem::remove_all(APP_DIR.value / "servers", ignored);
    }
    std::string sub;
    Config::update([&sub](Json& document) {
        const auto stored = document.find("sub");
        sub = without_quotes(compact(stored == document.end() ? Json(nullptr) : *stored));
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

#include "autorun/connect_at_start.hpp"

#include "config/config.hpp"
#include "connection/tray_actions.hpp"
#include "core/logger.hpp"
#include "system_proxy/desktop_support.hpp"

namespace kvq::autorun {
namespace {

constexpr const char* kConnectAtStartKey = "connect_at_start";
// What the page sends `start` for the automatic choice; the core then picks by itself.
constexpr const char* kAutomaticChoice = "LoadBalance";

}  // namespace

bool connects_at_start() {
    return member(*Config::read_shared(), kConnectAtStartKey) == Json(true);
}

void set_connect_at_start(bool on) {
    Config::update([on](Json& document) { document[kConnectAtStartKey] = on; });
    log::info(on ? "Connect at start switched on" : "Connect at start switched off");
}

std::optional<std::string> begin_connect_at_start(AppContext& context) {
    const auto config = Config::read_shared();
    if (member(*config, kConnectAtStartKey) != Json(true))
        return std::nullopt;
    const bool automatic = member(*config, "is_clash") == Json(true);
    const std::string server =
        automatic ? kAutomaticChoice : unquoted_text(member(*config, "selected_server"));
    if (server.empty() || server == "null") {
        log::info("Connect at start: no server has been picked yet");
        return std::nullopt;
    }
    context.connection.announce_start(server);
    return server;
}

bool connect_at_start(AppContext& context, const std::string& server) {
    log::info("Connecting at start");
    if (!context.connection.start(server))
        return false;
    if (!system_proxy::is_supported()) {
        log::info("Connect at start: this desktop's proxy must be set by hand");
    } else if (auto refused = context.connection.set_proxy()) {
        // The window tells it as it tells a tray Connect that met the same.
        const connection::TrayConnectOutcome result{connection::TrayConnect::ProxyRefused,
                                                    std::move(*refused)};
        context.events.emit("tray", *connection::tray_news(result, Json()));
    }
    return true;
}

}  // namespace kvq::autorun

/*
 * Stores the switch for connecting at start and carries out the connect in two steps.
 * begin_connect_at_start takes the setting and the server from one snapshot of the configuration
 * and announces the start. The server it returns then goes to connect_at_start, which connects,
 * logs and sends news of a refused proxy to the page.
 */
#include "autorun/connect_at_start.hpp"

#include "config/config.hpp"
#include "connection/stored_connect.hpp"
#include "connection/tray_actions.hpp"
#include "plumbing/logger.hpp"

namespace kvq::autorun {
namespace {

constexpr const char* kConnectAtStartKey = "connect_at_start";

}  // namespace

bool connects_at_start() {
    // Only a JSON true counts as on; the string "true" or the number 1 does not.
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
    const auto server = connection::stored_target(*config);
    if (!server) {
        log::info("Connect at start: no server has been picked yet");
        return std::nullopt;
    }
    context.connection.announce_start(*server);
    return server;
}

bool connect_at_start(AppContext& context, const std::string& server) {
    log::info("Connecting at start");
    const auto result = connection::connect_target(context.connection, server);
    if (result.outcome == connection::ConnectOutcome::ManualProxy)
        log::info("Connect at start: this desktop's proxy must be set by hand");
    // The window tells a refused proxy as it tells a tray Connect that met the same.
    if (result.outcome == connection::ConnectOutcome::ProxyRefused)
        context.events.emit("tray", *connection::tray_news(result, Json()));
    // A proxy left to the user or refused still counts as success.
    return result.outcome != connection::ConnectOutcome::StartFailed;
}

}  // namespace kvq::autorun

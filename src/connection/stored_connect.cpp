/*
 * Turns the stored choice into a target, then starts it and sets the desktop's proxy.
 */
#include "connection/stored_connect.hpp"

#include "config/stored_choice.hpp"
#include "system_proxy/desktop_support.hpp"

namespace kvq::connection {

std::optional<std::string> stored_target(const Json& config) {
    // The mode decides first, so a server still stored in Clash mode is ignored.
    if (stored_choice::mode(config) == CoreMode::Clash)
        return kAutomaticChoice;
    return stored_choice::selected_server(config);
}

ConnectResult connect_target(Connection& connection, const std::string& target) {
    if (!connection.start(target))
        return {ConnectOutcome::StartFailed, {}};
    if (!system_proxy::is_supported())
        return {ConnectOutcome::ManualProxy, {}};
    // A refusal leaves the core running, unlike a failed start.
    if (const Result<void> set = connection.set_proxy(); !set)
        return {ConnectOutcome::ProxyRefused, set.problem().sentence};
    return {ConnectOutcome::Started, {}};
}

}  // namespace kvq::connection

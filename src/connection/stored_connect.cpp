#include "connection/stored_connect.hpp"

#include "config/stored_choice.hpp"
#include "system_proxy/desktop_support.hpp"

namespace kvq::connection {

std::optional<std::string> stored_target(const Json& config) {
    if (stored_choice::mode(config) == CoreMode::Clash)
        return kAutomaticChoice;
    return stored_choice::selected_server(config);
}

ConnectResult connect_target(Connection& connection, const std::string& target) {
    if (!connection.start(target))
        return {ConnectOutcome::StartFailed, {}};
    if (!system_proxy::is_supported())
        return {ConnectOutcome::ManualProxy, {}};
    if (auto refused = connection.set_proxy())
        return {ConnectOutcome::ProxyRefused, std::move(*refused)};
    return {ConnectOutcome::Started, {}};
}

}  // namespace kvq::connection

// Connecting the stored choice, as the home screen's power button does: the selected server, or
// the automatic choice when Clash mode is stored; then the desktop's proxy where the desktop
// allows it. The tray's Connect and connect at start both connect this way.
#pragma once

#include <optional>
#include <string>

#include "connection/connection.hpp"
#include "plumbing/json.hpp"

namespace kvq::connection {

// What `start` takes for the automatic choice: the core then picks a server by itself.
inline constexpr const char* kAutomaticChoice = "LoadBalance";

enum class ConnectOutcome {
    Started,       // serving, and the desktop's proxy points at it
    ManualProxy,   // serving; this desktop's proxy must be set by hand
    ProxyRefused,  // serving; the desktop's proxy could not be set (`problem` says what to do)
    StartFailed,   // the core does not serve; the state's "problem" says why
    NoServer,      // no server was ever picked: the user must pick one
};

struct ConnectResult {
    ConnectOutcome outcome;
    std::string problem;  // for ProxyRefused
};

// What connecting `config`'s stored choice starts: the automatic choice in Clash mode, else the
// selected server; nothing when no server was ever picked.
std::optional<std::string> stored_target(const Json& config);

// Starts `target` (as stored_target names it), then sets the desktop's proxy where the desktop
// allows it (system_proxy::is_supported). Blocks while the core starts, or until a start under way
// has ended (whose connection, when it is the same, is the answer). Never NoServer.
ConnectResult connect_target(Connection& connection, const std::string& target);

}  // namespace kvq::connection

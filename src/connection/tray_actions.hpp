// What the tray shows of the connection and does to it, without the window: a one-line
// summary, and connecting or disconnecting through the one owner the way the home screen does
// (start, then set_proxy where the desktop allows it; stop, then unset_proxy).
#pragma once

#include <string>

#include "connection/connection.hpp"
#include "core/json.hpp"

namespace kvq::connection {

// The name the automatic choice goes by outside the server list.
inline constexpr const char* kAutomaticName = "Auto select";

// "Connected: NAME", "Connecting: NAME", "Server does not answer: NAME" or "Not connected",
// for a state as Connection::state() describes it. NAME is the server's name as config.json
// lists it (its domain when unlisted), or the automatic choice's.
std::string status_line(const Json& state, const Json& config);

enum class TrayConnect {
    Started,      // serving, and the desktop's proxy points at it
    ManualProxy,  // serving; this desktop's proxy must be set by hand
    StartFailed,  // the core does not serve; the state's "problem" says why
    NoServer,     // no server was ever picked: the user must pick one
    AlreadyOn,    // a core serves already
};

// Connects the server config.json has selected, or the automatic choice when it stores Clash
// mode. Blocks while the core starts.
TrayConnect connect_selected(Connection& connection, bool proxy_supported);

// Stops the core and puts the user's proxy back.
void disconnect(Connection& connection);

}  // namespace kvq::connection

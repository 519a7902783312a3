// Connecting and disconnecting: start and stop the proxy core of the current mode (Xray or Clash)
// and point the system proxy at it; and the connection's state as the back end knows it.
#pragma once

#include <string>

#include "core/json.hpp"

namespace kvq::commands {

// Starts xray on `server` (Xray mode) or mihomo on clash.yaml (Clash mode); true only when the
// core serves on its ports. The reason for a false answer is in get_connection's "problem".
// A core already running is not stopped.
bool start(const std::string& server);

// Stops mihomo (Clash mode only), then xray.
void stop();

// Points the system proxy at the ports of the mode stored in config.json; not while the core of
// the last start has exited by itself since (the desktop would point at nothing).
void set_proxy();

// {"serving", "mode", "server", "problem"}: see app/connection_state.hpp.
Json get_connection();

}  // namespace kvq::commands

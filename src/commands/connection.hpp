// Connecting and disconnecting: start and stop the proxy core of the current mode (Xray or Clash)
// and point the system proxy at it.
#pragma once

#include <string>

namespace kvq::commands {

// Starts xray on `server` (Xray mode) or mihomo on clash.yaml (Clash mode); true when a core was
// started. A core already running is not stopped.
bool start(const std::string& server);

// Stops mihomo (Clash mode only), then xray.
void stop();

// Points the system proxy at the ports of the mode stored in config.json.
void set_proxy();

}  // namespace kvq::commands

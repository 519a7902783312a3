// The desktop's system proxy: points the GNOME proxy settings (gsettings) and, on KDE Plasma,
// Plasma's own (kioslaverc) at the running core's loopback ports, and puts the user's own settings
// back afterwards.
#pragma once

#include <filesystem>

#include "core/proxy_ports.hpp"

namespace kvq::system_proxy {

// Where the user's own proxy settings are saved while ours are in place (in the data folder).
// Until it is set nothing is saved, and putting back means switching the mode to 'none'.
void set_saved_proxy_file(const std::filesystem::path& file);

// Saves the user's settings (unless they already point at us: a saved copy is never replaced
// by ours), arms the guardian with them, then writes HTTP, HTTPS and SOCKS at 127.0.0.1 with the
// ports of `mode` and the mode "manual" last. A gsettings that cannot be started is logged.
void set_proxy(CoreMode mode);

// Puts the saved settings back, but only what still points at our ports: a proxy the user has
// set since stays theirs. Without a saved copy, a mode pointing at us becomes 'none'.
void unset_proxy();

// As unset_proxy, for start-up: logs what it found only when the settings still pointed at us.
void restore_stale_proxy();

}  // namespace kvq::system_proxy

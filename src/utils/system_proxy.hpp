// The desktop's system proxy: points the GNOME proxy settings at the running core's loopback
// ports, and switches them off, through the desktop's gsettings tool.
#pragma once

namespace kvq::utils {

// Which core's loopback ports the proxy entries name.
enum class CoreMode { Xray, Clash };

// HTTP, HTTPS and SOCKS at 127.0.0.1 with the ports of `mode`, each followed by the proxy mode
// "manual". A gsettings that cannot be started is logged, never fatal.
void set_proxy(CoreMode mode);

// Switches the proxy mode to 'none'; hosts and ports stay as they are.
void unset_proxy();

}  // namespace kvq::utils

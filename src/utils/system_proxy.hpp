// The desktop's system proxy: points the GNOME proxy settings at the running core's loopback
// ports, and switches them off, through the desktop's gsettings tool.
#pragma once

namespace kvq::utils {

// HTTP, HTTPS and SOCKS at 127.0.0.1 with the ports of the current mode (Xray or Clash), each
// followed by the mode "manual". A gsettings that cannot be started is logged, never fatal.
void set_proxy();

// Switches the proxy mode to 'none'; hosts and ports stay as they are.
void unset_proxy();

}  // namespace kvq::utils

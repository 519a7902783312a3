// Reading back the desktop's proxy settings (GNOME, through gsettings) to tell whether they still
// point at our loopback ports, so a proxy left behind by a dead run can be switched off without
// ever touching one the user set since.
#pragma once

#include <optional>

namespace kvq::utils {

// The desktop's proxy settings (GNOME); its children are "<schema>.http", ".https", ".socks".
inline constexpr const char* kProxySchema = "org.gnome.system.proxy";

struct ProxyPorts {
    int http = 0;  // also the HTTPS proxy's port
    int socks = 0;
    bool operator==(const ProxyPorts&) const = default;
};

inline constexpr ProxyPorts kXrayProxyPorts{61001, 61000};
inline constexpr ProxyPorts kClashProxyPorts{61000, 61000};

// The ports of the manual proxy when the mode is 'manual' and the HTTP, HTTPS and SOCKS hosts
// are all 127.0.0.1 with one HTTP/HTTPS port; nothing otherwise or when gsettings cannot answer.
std::optional<ProxyPorts> manual_loopback_proxy();

// Whether the desktop's proxy is manual and points at exactly `ports` on 127.0.0.1.
bool proxy_points_at(ProxyPorts ports);

}  // namespace kvq::utils

// The two proxy cores and the loopback ports they listen on: the one place these numbers are
// written. The server files, clash.yaml, the desktop's proxy settings and the serving check
// all take them from here.
#pragma once

#include <string_view>
#include <vector>

namespace kvq {

// Xray mode runs xray on one server's file; Clash mode (the automatic choice) runs mihomo.
enum class CoreMode { Xray, Clash };

inline constexpr const char* kLoopbackHost = "127.0.0.1";
inline constexpr int kSocksPort = 61000;  // xray's SOCKS inbound
inline constexpr int kHttpPort = 61001;   // xray's HTTP inbound
inline constexpr int kMixedPort = 61000;  // mihomo's one HTTP and SOCKS port

// What the desktop's proxy entries name: HTTP (and HTTPS) and SOCKS.
struct ProxyPorts {
    int http = 0;
    int socks = 0;
    bool operator==(const ProxyPorts&) const = default;
};

constexpr ProxyPorts proxy_ports(CoreMode mode) {
    return mode == CoreMode::Clash ? ProxyPorts{kMixedPort, kMixedPort}
                                   : ProxyPorts{kHttpPort, kSocksPort};
}

// The ports the mode's core must hold before it counts as serving.
inline std::vector<int> listening_ports(CoreMode mode) {
    return mode == CoreMode::Clash ? std::vector<int>{kMixedPort}
                                   : std::vector<int>{kSocksPort, kHttpPort};
}

inline std::string_view mode_name(CoreMode mode) {
    return mode == CoreMode::Clash ? "clash" : "xray";
}

}  // namespace kvq

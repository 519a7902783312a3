// What the core needs beside a server file while all programs go through the VPN: two more
// inbounds on loopback, in a running file generated from the server file (which stays as it is).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plumbing/json.hpp"
#include "plumbing/result.hpp"

namespace kvq::system_wide {

// The core's extra loopback ports: connections the helper's table redirects (keeping their
// original destination), and DNS queries, answered by `resolver` through the tunnel.
inline constexpr int kRedirectPort = 61010;
inline constexpr int kDnsPort = 61011;
inline constexpr const char* kDefaultResolver = "1.1.1.1";

// The IPv4 address to pin for the server host:port (`port` 0 when the file names none), or
// nothing; answering_ipv4_of asks the system's resolver, before the mode is on.
using ResolveIpv4 = std::function<std::optional<std::string>(const std::string& host, int port)>;

// The running file's text: the server file's document with a `dokodemo-door` inbound that
// follows redirects on 127.0.0.1:kRedirectPort and one for DNS (TCP and UDP) to resolver:53 on
// 127.0.0.1:kDnsPort appended to its inbounds, in the compact form. The server's host is
// replaced by an address from `resolve_server` (its name stays the TLS server name and the
// WebSocket host), so the core never looks it up while the mode is on: where systemd-resolved
// answers, that lookup would be sent into the core's own DNS inbound. A problem saying why when
// the server file is not an object whose "inbounds" is an array, the host has no IPv4 address,
// or `resolver` is not an IPv4 address.
Result<std::string> xray_running_config(std::string_view server_file, const std::string& resolver,
                                        const ResolveIpv4& resolve_server);

// A server file's proxy outbound: the one tagged "proxy", else the first; nothing when the
// document has no outbound object.
Json* proxy_outbound(Json& document);

// The text is a dotted IPv4 address, as a resolver must be.
bool is_ipv4_address(const std::string& text);

}  // namespace kvq::system_wide

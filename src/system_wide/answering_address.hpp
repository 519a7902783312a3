// Which of a server's addresses the core is pinned to while all programs go through it: the core
// then cannot try the next address itself, so the one pinned must answer. The addresses are tried
// as the core would try them, in the resolver's order, each a little after the one before, so a
// dead first address costs a moment and not a connection.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvq::system_wide {

struct Pacing {
    // The next address is tried this long after the one before, or as soon as that one fails.
    std::chrono::milliseconds stagger{250};
    // How long one address may take to accept a connection.
    std::chrono::milliseconds per_address{2000};
};

// At most this many of a name's addresses are tried.
inline constexpr std::size_t kMostAddressesTried = 8;

// Makes a non-blocking TCP socket of the family, or -1 (SocketFactory::open_tcp, for sockets of
// the core's cgroup); empty: the program's own.
using OpenSocket = std::function<int(int family)>;

// The index of the endpoint whose TCP connection was accepted first, each tried in turn as
// `pacing` says (the first kMostAddressesTried of them); nothing when none accepted in time.
std::optional<std::size_t> first_accepting(const std::vector<sockaddr_in>& endpoints,
                                           const Pacing& pacing = {},
                                           const OpenSocket& open_socket = {});

// The host's IPv4 addresses in the system resolver's order, each once.
std::vector<std::string> system_ipv4_addresses(const std::string& host);

// The address to pin for host:port: its only address; else the first that accepts a connection
// on `port`; else (none did in time, or `port` is not a port) the first, as before. Nothing when
// the host has no IPv4 address. While the helper's table may stand (a switch on the same ports),
// the connections are made from the core's cgroup through `open_socket`: the program's own
// would be redirected into the core or refused.
std::optional<std::string> answering_ipv4_of(const std::string& host, int port,
                                             const OpenSocket& open_socket = {});

}  // namespace kvq::system_wide

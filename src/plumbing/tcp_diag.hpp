// The kernel's list of TCP sockets through NETLINK_SOCK_DIAG (what `ss` reads): each socket's
// state, local address and port, inode and cookie, and on request its byte counters. Cheaper
// than /proc/net/tcp, and a list of listening sockets alone skips the connections. No privilege
// is needed; only sockets of this network namespace are seen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "plumbing/result.hpp"

namespace kvq::tcp_diag {

struct TcpSocket {
    int family = 0;                                // AF_INET or AF_INET6
    std::array<std::uint8_t, 16> local_address{};  // the first 4 bytes for AF_INET
    int local_port = 0;
    int state = 0;  // the kernel's TCP state (10 is listening)
    unsigned long inode = 0;
    std::uint64_t cookie = 0;  // the kernel's id of the socket, never reused while it runs
    // With counters asked for: what it received from its peer and what its peer acknowledged of
    // what it sent (a FIN counts as one byte in each).
    bool has_counters = false;
    std::uint64_t received = 0;
    std::uint64_t acked = 0;
};

using Visit = std::function<void(const TcpSocket&)>;

inline constexpr std::uint32_t kListening = 1u << 10;
inline constexpr std::uint32_t kAllButListening = 0xfff & ~kListening;

// Every TCP socket (IPv4 and IPv6) in one of the `states` (a mask of 1 << state), to `visit`.
Result<void> each_socket(std::uint32_t states, bool with_counters, const Visit& visit);

// The sockets in `messages` (sock_diag answers or broadcasts, one or more netlink messages back
// to back), to `visit`; messages of other kinds are skipped.
void read_messages(std::string_view messages, const Visit& visit);

// Where the local port stands in a sock_diag message (for a kernel filter on it).
std::uint32_t local_port_offset();

}  // namespace kvq::tcp_diag

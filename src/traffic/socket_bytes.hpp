// The kernel's byte counters of the TCP sockets on given local ports (the proxy core's accepted
// connections on its inbound ports), through NETLINK_SOCK_DIAG (plumbing/tcp_diag): those open
// now, and the final counters of those that closed, which the kernel broadcasts as each one is
// destroyed. No privilege is needed for either; only sockets of this network namespace are seen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "plumbing/result.hpp"

namespace kvq::traffic {

// One socket's counters, from the local side: what it received from its peer and what its peer
// acknowledged of what it sent.
struct SocketBytes {
    std::uint64_t cookie = 0;  // the kernel's id of the socket, never reused while it runs
    std::uint64_t received = 0;
    std::uint64_t acked = 0;
    bool operator==(const SocketBytes&) const = default;
};

// The TCP sockets (IPv4 and IPv6, every state but listening) on one of the local `ports` now.
Result<std::vector<SocketBytes>> open_sockets(std::span<const int> ports);

// The sockets on one of the local `ports` destroyed since the last take (or since it was made),
// with their counters at that moment.
class ClosedSockets {
  public:
    // Listens to the kernel's broadcasts; a filter in the kernel passes only those of `ports`.
    static Result<ClosedSockets> listen(std::vector<int> ports);
    ClosedSockets(ClosedSockets&& other) noexcept;
    ClosedSockets& operator=(ClosedSockets&& other) noexcept;
    ~ClosedSockets();

    struct Taken {
        std::vector<SocketBytes> sockets;
        bool overflowed = false;  // the kernel dropped news the buffer had no room for
    };
    // Never blocks.
    Taken take();

  private:
    ClosedSockets(int fd, std::vector<int> ports) : fd_(fd), ports_(std::move(ports)) {}
    int fd_ = -1;
    std::vector<int> ports_;
};

}  // namespace kvq::traffic

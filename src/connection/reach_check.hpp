// The end-to-end check of a serving core: a request through the core's own proxy port to the
// service's version address. Any HTTP answer means the traffic flows through the server. When the
// service does not answer, a second request through the same port, to an address that answers
// any client, tells a dead tunnel (no answer there either) from a service that is down (every
// server would fail alike, so the server is not to blame). Neither request goes any other way.
#pragma once

#include <chrono>
#include <string>

#include "cores/proxy_ports.hpp"

namespace kvq::connection {

inline constexpr std::chrono::seconds kReachTimeout{5};

struct ReachResult {
    bool reachable = false;
    std::string failure;  // why not, when not (never the address)
};

// Where the check's requests go: each address only through `proxy`.
struct ReachAddresses {
    std::string proxy;    // "http://127.0.0.1:61001"
    std::string service;  // asked first
    std::string tunnel;   // asked only when the service does not answer
};

// The core's proxy port for `mode`, the service's version address and the tunnel check address
// of the build.
ReachAddresses reach_addresses(CoreMode mode);

// Blocks for up to `timeout` per request (two at most).
ReachResult check_reach(const ReachAddresses& addresses,
                        std::chrono::milliseconds timeout = kReachTimeout);

inline ReachResult check_reach(CoreMode mode, std::chrono::milliseconds timeout = kReachTimeout) {
    return check_reach(reach_addresses(mode), timeout);
}

}  // namespace kvq::connection

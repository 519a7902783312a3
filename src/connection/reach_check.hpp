// The end-to-end check of a serving core: one request through the core's own proxy port to the
// service's version address. Any HTTP answer from the service means the traffic flows through
// the server; the request never goes out any other way.
#pragma once

#include <chrono>
#include <string>

#include "core/proxy_ports.hpp"

namespace kvq::connection {

inline constexpr std::chrono::seconds kReachTimeout{5};

struct ReachResult {
    bool reachable = false;
    std::string failure;  // why not, when not (never the address)
};

// Blocks for up to `timeout`.
ReachResult check_reach(CoreMode mode, std::chrono::milliseconds timeout = kReachTimeout);

}  // namespace kvq::connection

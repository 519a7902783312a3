// Delay probes: how long a plain TCP connection to a server takes, for many servers at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "servers/host_lookup.hpp"

namespace kvq::servers {

struct ProbeTarget {
    std::string domain;
    std::uint16_t port = 0;
};

// Whole milliseconds until the connection stood (at least 1, at most 32767), or -1 when the name
// did not resolve, every address failed or the time limit came first.
using Speed = std::int16_t;
using ProbeResult = std::function<void(std::size_t index, Speed speed)>;

// Makes the probes' sockets where they must not be made by this process: a new non-blocking TCP
// socket of the family (AF_INET, AF_INET6), or -1 with errno set.
using OpenSocket = std::function<int(int family)>;

// Probes every target at once on one event loop run by the calling thread, each limited to
// `timeout_seconds` in total (name resolution and every address tried in turn). Calls
// `on_result` once per target, on the calling thread, in the order the probes finish, and
// returns when all have. A timeout of 0 or less allows no time: every probe fails at once. The
// information-entry domain is never resolved or contacted. Sockets come from `open_socket` when
// given.
void probe_servers(const std::vector<ProbeTarget>& targets, std::int32_t timeout_seconds,
                   const ProbeResult& on_result, HostLookup& lookup = system_host_lookup(),
                   const OpenSocket& open_socket = {});

// One probe, as above.
Speed ping_test_server(const std::string& domain, std::uint16_t port, std::int32_t timeout_seconds);

}  // namespace kvq::servers

// Name resolution through the system resolver, off the caller's thread: a pool of lookup threads
// that grows with demand, so slow or unresolvable names do not hold up the others.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/ip/address.hpp>

namespace kvq::servers {

using Addresses = std::vector<asio::ip::address>;
using LookupDone = std::function<void(Addresses)>;

class HostLookup {
  public:
    virtual ~HostLookup() = default;
    // Resolves `host` and calls `done` once, on some other thread, with the addresses in the
    // resolver's order (empty when the name does not resolve). A request still waiting for a
    // thread when `deadline` passes is answered empty without a lookup.
    virtual void resolve(const std::string& host, std::chrono::steady_clock::time_point deadline,
                         LookupDone done) = 0;
};

// One blocking getaddrinfo call (TCP, any address family).
Addresses lookup_addresses(const std::string& host);

using BlockingLookup = std::function<Addresses(const std::string& host)>;

// A pool of threads running `lookup`, one more whenever all are busy (up to a high ceiling);
// idle threads end after a while. Requests for a name already being looked up join that lookup
// instead of starting another. Destroying the pool waits for lookups in progress.
std::unique_ptr<HostLookup> make_lookup_pool(BlockingLookup lookup);

// The process-wide pool over `lookup_addresses`; it lives until the process ends.
HostLookup& system_host_lookup();

}  // namespace kvq::servers

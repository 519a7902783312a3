// The server list for the home screen: the imported servers as records, with or without a
// measured delay.
#pragma once

#include <cstdint>

#include "app/context.hpp"
#include "core/json.hpp"

namespace kvq::commands {

// Every server entry of the configuration as a record with speed 0.
Json get_servers();

// The same records with each server's delay measured at once, limited to `timeout` seconds
// (0 or less: no time, every test fails); records come in the order the tests finish. While all
// programs go through the VPN, the probes' sockets are made in the core's cgroup, so they reach
// the servers directly rather than standing at once on the redirect.
Json test_servers(AppContext& context, std::int32_t timeout);

}  // namespace kvq::commands

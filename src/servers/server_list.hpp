// The server list for the home screen: the imported servers as records, with or without a
// measured delay.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "plumbing/json.hpp"
#include "servers/server.hpp"

namespace kvq::servers {

// The records of every usable entry of `servers`, in configuration order, without the
// information entries of links added by hand; nothing (and an error line) when the
// configuration has no `servers` array.
std::vector<Server> configured_servers();

// Every server entry of the configuration as a record with speed 0.
Json server_list();

// The same records with each server's delay measured at once, limited to `timeout` seconds
// (0 or less: no time, every test fails); records come in the order the tests finish. While all
// programs go through the VPN (`core_cgroup` is the core's cgroup), the probes' sockets are made
// in that cgroup, so they reach the servers directly rather than standing at once on the
// redirect.
Json tested_server_list(std::int32_t timeout,
                        const std::optional<std::filesystem::path>& core_cgroup);

}  // namespace kvq::servers

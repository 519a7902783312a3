// The server list's commands: the list for the home screen, with or without measured delays
// (servers/server_list.hpp).
#pragma once

#include <cstdint>

#include "app/context.hpp"
#include "plumbing/json.hpp"
#include "plumbing/result.hpp"

namespace kvq::commands {

Json get_servers();

// While all programs go through the VPN, the tests make their sockets in the core's cgroup. The
// delays are kept for known_delays_list, and the event "server_delays" says they changed.
Json test_servers(AppContext& context, std::int32_t timeout);

// The server list with the delays last measured of each server (TCP and real), for a view that
// does not measure them itself (the tray's servers).
Json known_delays_list();

// Measures every server's real delay through one extra core (real_delay/real_delay_test.hpp),
// answering with the server list once all are measured; progress and results come as events.
Result<Json> test_real_delays(AppContext& context);

}  // namespace kvq::commands

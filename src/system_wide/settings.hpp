// The user's choices for the system-wide mode, kept in config.json: whether connecting sends all
// their programs through the VPN ("system_wide"), where other UDP goes ("system_wide_udp") and
// which resolver DNS reaches through the tunnel ("system_wide_resolver"), and whether
// systemd-resolved's lookups, every user's, go through it too ("system_wide_resolved", off
// unless turned on; each connect then asks for the administrator's consent), and whether the
// user's programs are refused any direct connection while the core does not serve
// ("system_wide_kill_switch", off unless turned on). Read at each connect.
#pragma once

#include <string>

#include "system_wide/system_wide.hpp"

namespace kvq::system_wide {

struct Settings {
    bool on = false;
    Choice choice;
    bool kill_switch = false;  // only with `on`: nothing goes out directly while the core is down
};

Settings settings();

void set_on(bool on);

void set_resolved(bool carry);

void set_kill_switch(bool on);

// "block" or "direct"; a problem with the user's sentence for anything else.
Result<void> set_udp(const std::string& udp);

// An IPv4 address; a problem with the user's sentence for anything else.
Result<void> set_resolver(const std::string& resolver);

}  // namespace kvq::system_wide

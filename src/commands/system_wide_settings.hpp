// What the settings window shows and changes of the system-wide mode: the switch, where other
// UDP goes, the resolver, and whether the mode can be had here at all.
#pragma once

#include <string>

#include "commands/command.hpp"
#include "plumbing/json.hpp"

namespace kvq::commands {

// {"on", "udp": "block"|"direct", "resolver", "resolved": whether systemd-resolved's lookups go
//  too, "available", "unavailable_reason": text|null}
Json get_system_wide();

Outcome set_system_wide_udp(const std::string& udp);
Outcome set_system_wide_resolver(const std::string& resolver);

}  // namespace kvq::commands

// What the settings window shows and changes of the program's own routines: start at login,
// connect at start, and the automatic subscription refresh (when it last succeeded, how often).
#pragma once

#include "app/context.hpp"
#include "commands/command.hpp"
#include "plumbing/json.hpp"

namespace kvq::commands {

// {"start_at_login", "connect_at_start", "sub_updated_at": seconds since the epoch|null,
//  "sub_update_hours": hours}
Json get_autorun(AppContext& context);

// Writes or removes the login entry; answers the switch's real state afterwards, or the reason
// as the error value when the entry could not be changed.
Outcome set_start_at_login(bool on);

}  // namespace kvq::commands

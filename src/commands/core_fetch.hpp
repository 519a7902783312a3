// Getting, updating and swapping back the proxy cores in the data folder's `cores`, for the Info
// tab. A fetch reports its progress as "core_fetch" events.
#pragma once

#include <string>

#include "app/context.hpp"
#include "commands/command.hpp"

namespace kvq::commands {

// Fetches through the running core's HTTP port when connected, directly otherwise. The answer
// says whether the core is in use now (the new file is used from the next connect).
Outcome get_core(AppContext& context, const std::string& name);
bool cancel_core_fetch(const std::string& name);
Outcome use_previous_core(AppContext& context, const std::string& name);
Json check_core_updates(AppContext& context);

}  // namespace kvq::commands

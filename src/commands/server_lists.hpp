// Maintenance of what the importers leave behind, and the day log for the Logs view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/context.hpp"

namespace kvq::commands {

void clear(AppContext& context);
std::vector<std::string> get_manual_servers();
// Removes the link at `index`; an index past the end (or no list) leaves the file unchanged.
void delete_manual_server(std::uint64_t index);
// Today's log; an empty text when it cannot be read (the reason is logged).
std::string get_logs(AppContext& context);

}  // namespace kvq::commands

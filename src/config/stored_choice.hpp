// What config.json keeps of the user's choice of connection: the mode (`is_clash`: only the
// JSON literal true selects Clash mode; anything else, or nothing, is Xray mode) and the
// selected server (`selected_server`: a server's name as `start` takes it). Every room reads
// them here.
#pragma once

#include <optional>
#include <string>

#include "cores/proxy_ports.hpp"
#include "plumbing/json.hpp"

namespace kvq::stored_choice {

// The stored `is_clash` value as it stands; null when it is missing.
Json clash_flag(const Json& config);

// The mode a stored `is_clash` value selects.
CoreMode mode_of_flag(const Json& clash_flag);

CoreMode mode(const Json& config);
void set_mode(CoreMode mode);

// The selected server; nothing when none was ever picked (missing, empty or not a text).
std::optional<std::string> selected_server(const Json& config);

// The stored selection as the page is told it: any stored value as JSON text without its
// double quotes (nothing stored reads "null").
std::string selection_text(const Json& config);

void set_selected_server(const std::string& server);

}  // namespace kvq::stored_choice

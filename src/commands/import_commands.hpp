// The import commands: one share link typed by the user, a new subscription, and re-importing
// the stored subscription.
#pragma once

#include <string>

#include "app/context.hpp"

namespace kvq::commands {

// True when the link was imported; false (answered as an error value) when it was rejected.
bool add_server(AppContext& context, const std::string& link);

// True when the subscription was imported; false (answered as an error value) otherwise.
// add_sub appends to the servers there are.
bool add_sub(AppContext& context, const std::string& sub);
// Replace the subscription's servers (the new text's, or the stored text fetched again) only
// once the new list was fetched and holds an importable server; a failure changes nothing. The
// user's manual servers are kept.
bool replace_sub(AppContext& context, const std::string& sub);
bool update_sub(AppContext& context);

}  // namespace kvq::commands

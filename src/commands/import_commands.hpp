// The import commands: one share link typed by the user, a new subscription, and re-importing
// the stored subscription.
#pragma once

#include <string>

namespace kvq::commands {

// True when the link was imported; false (answered as an error value) when it was rejected.
bool add_server(const std::string& link);

// True when the subscription was imported; false (answered as an error value) otherwise.
bool add_sub(const std::string& sub);
bool update_sub();

}  // namespace kvq::commands

// Telling the user once that their config.json could not be used and where it was kept.
#pragma once

#include "plumbing/json.hpp"

namespace kvq::commands {

// The path of the config.json moved aside since the last call, or null.
Json take_config_notice();

}  // namespace kvq::commands

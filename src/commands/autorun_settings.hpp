// What the settings window shows and changes of the program's own routines: the automatic
// subscription refresh (when it last succeeded, its interval).
#pragma once

#include "app/context.hpp"
#include "core/json.hpp"

namespace kvq::commands {

// {"sub_updated_at": seconds since the epoch|null, "sub_update_hours": hours}
Json get_autorun(AppContext& context);

}  // namespace kvq::commands

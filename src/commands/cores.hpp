// get_cores: where each proxy core was found and which version it is, for the settings window.
#pragma once

#include "app/context.hpp"
#include "plumbing/json.hpp"

namespace kvq::commands {

// One object per core, xray first: {"name", "path": file|null, "version": line|null,
// "looked_in": [folders], "skipped": [{"path", "reason"}] (cores not run: others could change
// them)}.
Json get_cores(AppContext& context);

}  // namespace kvq::commands
